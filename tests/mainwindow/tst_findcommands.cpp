// Person › Find driven as a user drives it: Ctrl+F, typing, Enter, F3 and Find Next on the real
// widgets, the list's selection and the dialog's note read back.

#include "dialogs/findform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "searchtable.h"
#include "storage/bookmodule.h"
#include "testsupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestFindCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void enterSelectsTheNextHolder_data();
    void enterSelectsTheNextHolder();
    void aHiddenFieldNeverMatches_data();
    void aHiddenFieldNeverMatches();
    void f3AndFindNextGoRoundTheList();
    void aSoleHolderIsSaidToBeTheOnlyOne();
    void f3InTheWindowGoesOnWithTheLastText();
    void findIsThereOnlyWithPersons();
    void anUnreadableBookIsReportedAndTheSelectionStays();

private:
    // Starts the window on `bytes` with `from` selected, opens Find with Ctrl+F and hands the
    // dialog to `use`.
    void find(const QByteArray &bytes, const QString &from, const std::function<void(FindForm *)> &use);
    [[nodiscard]] QString selected() const { return m_form->listbox()->selectedText(); }

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<BookModule> m_book;
    std::unique_ptr<MainForm> m_form;
};

namespace {

QLineEdit *textBox(FindForm *form)
{
    return form->findChild<QLineEdit *>("FindText");
}

// Goes to the box by its caption's access key and types into it as a user does, after
// emptying it.
void type(FindForm *form, const QString &text)
{
    QTest::keyClick(form, Qt::Key_F, Qt::AltModifier);
    QLineEdit *box = textBox(form);
    QVERIFY(box && box->hasFocus());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Backspace);
    // A letter beyond ASCII comes as a Greek keyboard sends it: a key with its text.
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(box, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace

void TestFindCommands::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestFindCommands::init()
{
    m_desktop = std::make_unique<TestDesktop>();
    m_book = std::make_unique<BookModule>();
}

void TestFindCommands::cleanup()
{
    m_form.reset();
    m_book.reset();
    m_desktop.reset();
}

void TestFindCommands::find(const QByteArray &bytes, const QString &from, const std::function<void(FindForm *)> &use)
{
    m_desktop->startMainForm(*m_book, m_desktop->firstBook(bytes), m_form);
    QCOMPARE(m_form->listbox()->items(), SearchTable::keys());
    QVERIFY(m_form->listbox()->selectKey(from));
    runDialog<FindForm>([this] { QTest::keyClick(m_form.get(), Qt::Key_F, Qt::ControlModifier); }, use);
}

void TestFindCommands::enterSelectsTheNextHolder_data()
{
    SearchTable::addColumns();
    SearchTable::addRows();
}

void TestFindCommands::enterSelectsTheNextHolder()
{
    QFETCH(QString, text);
    QFETCH(QString, from);
    QFETCH(QString, found);
    QFETCH(bool, wrapped);
    const QByteArray bytes = SearchTable::book();
    find(bytes, from, [&](FindForm *form) {
        type(form, text);
        QTest::keyClick(textBox(form), Qt::Key_Return);
        QCOMPARE(selected(), found);
        QString note;
        if (wrapped)
            note = "Passed the end of the list; went on from the top.";
        else if (found == from)
            note = QString("No person holds \"%1\".").arg(text);
        QCOMPARE(form->note(), note);
        QCOMPARE(form->findChild<QLabel *>("FindNote")->text(), note);
        QVERIFY(form->isVisible());
        // Escape closes the dialog; the selection stays where the search put it.
        QTest::keyClick(textBox(form), Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    });
    QCOMPARE(selected(), found);
    QCOMPARE(readFile(m_desktop->dir.filePath("FIRST.TLM")), bytes);
    QVERIFY(m_desktop->messages.shown.isEmpty());
}

void TestFindCommands::aHiddenFieldNeverMatches_data()
{
    QTest::addColumn<int>("hidden");  // the field the book hides, where Smith holds the text
    QTest::addColumn<int>("shown");   // a field the book shows, where Brown holds it
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("smith");
    QTest::addColumn<QByteArray>("brown");
    const auto row = [](FieldId hidden, FieldId shown, const char *text, const char *smith, const char *brown) {
        QTest::newRow(fieldOf(hidden).name) << int(hidden) << int(shown) << QString(text) << QByteArray(smith) << QByteArray(brown);
    };
    row(FieldId::Postal, FieldId::Email, "quince", "Quince Lane 4", "quince@example.org");
    row(FieldId::Email, FieldId::Postal, "quince", "quince@example.org", "Quince Lane 4");
    row(FieldId::Telephone, FieldId::UserDef1, "5550123", "+1 555 0123", "5550123");
    row(FieldId::UserDef1, FieldId::Postal, "quince", "Quince", "Quince Lane 4");
    row(FieldId::UserDef2, FieldId::Postal, "quince", "Quince", "Quince Lane 4");
    row(FieldId::UserDef3, FieldId::Postal, "quince", "Quince", "Quince Lane 4");
}

// Brown holds the text where the book shows it, Smith only where it hides it: Enter finds
// Brown, and Enter again says nobody else holds it.
void TestFindCommands::aHiddenFieldNeverMatches()
{
    QFETCH(int, hidden);
    QFETCH(int, shown);
    QFETCH(QString, text);
    QFETCH(QByteArray, smith);
    QFETCH(QByteArray, brown);
    const auto with = [](HandBuilt::Person person, FieldId field, const QByteArray &value) {
        QByteArray *const values[] = {&person.postal, &person.email, &person.telephone, &person.user1, &person.user2, &person.user3};
        const int optional[] = {int(FieldId::Postal), int(FieldId::Email), int(FieldId::Telephone), int(FieldId::UserDef1),
                                int(FieldId::UserDef2), int(FieldId::UserDef3)};
        for (int i = 0; i < 6; ++i) {
            if (optional[i] == int(field))
                *values[i] = value;
        }
        return person;
    };
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 1, 1, 1};
    // The header's flags stand in the order postal, e-mail, telephone, user 1 to 3, as the ids do.
    h.flags[hidden - int(FieldId::Postal)] = 0;
    const QByteArray bytes = HandBuilt::book(h, {with({.last = "Smith", .first = "Anna"}, FieldId(hidden), smith),
                                                 {.last = "Adams", .first = "Zed"},
                                                 with({.last = "Brown", .first = "Bob"}, FieldId(shown), brown)});
    m_desktop->startMainForm(*m_book, m_desktop->firstBook(bytes), m_form);
    QVERIFY(m_form->listbox()->selectKey("Adams, Zed"));
    runDialog<FindForm>([this] { QTest::keyClick(m_form.get(), Qt::Key_F, Qt::ControlModifier); }, [&](FindForm *form) {
        type(form, text);
        QTest::keyClick(textBox(form), Qt::Key_Return);
        QCOMPARE(selected(), QString("Brown, Bob"));
        QTest::keyClick(textBox(form), Qt::Key_Return);
        QCOMPARE(selected(), QString("Brown, Bob"));
        QCOMPARE(form->note(), QString("No other person holds \"%1\".").arg(text));
    });
}

void TestFindCommands::f3AndFindNextGoRoundTheList()
{
    const QString wrapNote = "Passed the end of the list; went on from the top.";
    find(SearchTable::book(), SearchTable::keys()[3], [&](FindForm *form) {
        QVERIFY(!form->findChild<QPushButton *>("FindNextButton")->isEnabled());
        type(form, "EXAMPLE.org");
        // Enter: the first holder after Smith is past the end, Adams.
        QTest::keyClick(textBox(form), Qt::Key_Enter);
        QCOMPARE(selected(), QString("Adams, Zed"));
        QCOMPARE(form->note(), wrapNote);
        // F3 goes on, and the note goes once the search no longer wraps.
        QTest::keyClick(textBox(form), Qt::Key_F3);
        QCOMPARE(selected(), QString("M\u00fcller, J\u00fcrgen"));
        QCOMPARE(form->note(), QString());
        // Find Next by its access key, from wherever the focus is.
        QTest::keyClick(form, Qt::Key_N, Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(selected(), QString("Smith, Anna"), 30000);
        keepActive(form);
        QVERIFY(form->isActiveWindow());
        QTest::keyClick(form->focusWidget(), Qt::Key_F3);
        QCOMPARE(selected(), QString("Adams, Zed"));
        QCOMPARE(form->note(), wrapNote);
        // A changed text starts after the one selected now.
        type(form, "555-01");
        QCOMPARE(form->note(), QString());
        QTest::keyClick(textBox(form), Qt::Key_Return);
        QCOMPARE(selected(), QString("Zorn, \u00c9va"));
        QTest::keyClick(textBox(form), Qt::Key_Return);
        QCOMPARE(selected(), QString("Adams, Zed"));
        QCOMPARE(form->note(), wrapNote);
        QTest::mouseClick(form->findChild<QPushButton *>("CloseButton"), Qt::LeftButton);
        QVERIFY(!form->isVisible());
    });
    QCOMPARE(selected(), QString("Adams, Zed"));
}

void TestFindCommands::aSoleHolderIsSaidToBeTheOnlyOne()
{
    find(SearchTable::book(), SearchTable::keys()[0], [&](FindForm *form) {
        type(form, "grunn");
        QTest::keyClick(textBox(form), Qt::Key_Return);
        QCOMPARE(selected(), QString("Smith, Anna"));
        QCOMPARE(form->note(), QString());
        QTest::keyClick(textBox(form), Qt::Key_F3);
        QCOMPARE(selected(), QString("Smith, Anna"));
        QCOMPARE(form->note(), QString("No other person holds \"grunn\"."));
    });
}

// Once Find is closed, F3 in the window goes on with what it looked for last, with the
// dialog's notes as messages; before any search it opens Find. Find offers the last text again.
void TestFindCommands::f3InTheWindowGoesOnWithTheLastText()
{
    m_desktop->startMainForm(*m_book, m_desktop->firstBook(SearchTable::book()), m_form);
    QVERIFY(m_form->listbox()->selectKey(SearchTable::keys()[3]));
    runDialog<FindForm>([this] { QTest::keyClick(m_form.get(), Qt::Key_F3); }, [&](FindForm *form) {
        type(form, "EXAMPLE.org");
        QTest::keyClick(textBox(form), Qt::Key_Return);
        QTest::keyClick(textBox(form), Qt::Key_Escape);
    });
    QCOMPARE(selected(), QString("Adams, Zed"));
    QVERIFY(m_desktop->messages.shown.isEmpty());
    // Back at the window, as the user is once the dialog has closed.
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));

    QTest::keyClick(m_form.get(), Qt::Key_F3);
    QCOMPARE(selected(), QString("M\u00fcller, J\u00fcrgen"));
    QTest::keyClick(m_form.get(), Qt::Key_F3);
    QCOMPARE(selected(), QString("Smith, Anna"));
    QVERIFY(m_desktop->messages.shown.isEmpty());
    QTest::keyClick(m_form.get(), Qt::Key_F3);
    QCOMPARE(selected(), QString("Adams, Zed"));
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QCOMPARE(m_desktop->messages.shown.constLast().text, QString("Passed the end of the list; went on from the top."));

    runDialog<FindForm>([this] { QTest::keyClick(m_form.get(), Qt::Key_F, Qt::ControlModifier); },
                        [&](FindForm *form) {
                            QCOMPARE(textBox(form)->text(), QString("EXAMPLE.org"));
                            QCOMPARE(textBox(form)->selectedText(), QString("EXAMPLE.org"));
                            QVERIFY(form->findChild<QPushButton *>("FindNextButton")->isEnabled());
                            type(form, "nobody at all");
                            QTest::keyClick(textBox(form), Qt::Key_Return);
                        });
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTest::keyClick(m_form.get(), Qt::Key_F3);
    QCOMPARE(selected(), QString("Adams, Zed"));
    QCOMPARE(m_desktop->messages.shown.size(), 2);
    QCOMPARE(m_desktop->messages.shown.constLast().text, QString("No person holds \"nobody at all\"."));
}

void TestFindCommands::findIsThereOnlyWithPersons()
{
    auto item = [this] { return m_form->findChild<QAction *>("FindMenuItem"); };
    m_desktop->startMainForm(*m_book, m_desktop->firstBook(HandBuilt::book(HandBuilt::Header{}, {})), m_form);
    QVERIFY(!item()->isEnabled());
    ModalAnswer none([](QWidget *modal) { modal->close(); });
    QTest::keyClick(m_form.get(), Qt::Key_F, Qt::ControlModifier);
    QTest::qWait(50);
    QVERIFY(!none.appeared());
    m_form.reset();
    m_desktop->startMainForm(*m_book, m_desktop->firstBook(SearchTable::book()), m_form);
    QVERIFY(item()->isEnabled());
    QCOMPARE(item()->text(), QString("&Find..."));
    QCOMPARE(item()->shortcut(), QKeySequence("Ctrl+F"));
}

void TestFindCommands::anUnreadableBookIsReportedAndTheSelectionStays()
{
    auto files = std::make_unique<FailingFiles>();
    FailingFiles *failing = files.get();
    m_book = std::make_unique<BookModule>(std::move(files));
    find(SearchTable::book(), SearchTable::keys()[1], [&](FindForm *form) {
        failing->failReads = true;
        type(form, "smith");
        QTest::keyClick(textBox(form), Qt::Key_Return);
        QCOMPARE(selected(), SearchTable::keys()[1]);
        QCOMPARE(form->note(), QString("The book could not be read."));
        QCOMPARE(m_desktop->messages.shown.size(), 1);
        QVERIFY2(m_desktop->messages.shown[0].text.contains(m_desktop->dir.filePath("FIRST.TLM")),
                 qPrintable(m_desktop->messages.shown[0].text));
        // Once the book reads again, so does the search.
        failing->failReads = false;
        QTest::keyClick(textBox(form), Qt::Key_Return);
        QCOMPARE(selected(), SearchTable::keys()[3]);
    });
}

QTEST_MAIN(TestFindCommands)
#include "tst_findcommands.moc"
