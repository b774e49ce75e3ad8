// Every box takes only what its field can store: characters of the book's code page, and no
// more of them than the field holds. Driven as a user types and pastes.

#include "dialogs/editform.h"
#include "dialogs/optionsform.h"
#include "dialogs/storabletext.h"
#include "storage/bookmodule.h"
#include "testsupport.h"

#include <QClipboard>
#include <QLineEdit>
#include <QToolTip>
#include <QtTest>

namespace {

QString textOf(QWidget *box)
{
    if (auto *line = qobject_cast<QLineEdit *>(box))
        return line->text();
    return static_cast<PostalTextBox *>(box)->storedText();
}

void typeCharacter(QWidget *box, const QString &character)
{
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, character, Qt::NoModifier);
}

void paste(QWidget *box, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

} // namespace

class TestStorableText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void boxesRefuseWhatCannotBeStored_data();
    void boxesRefuseWhatCannotBeStored();
    void addressWithALoneBreakStaysEditable();

private:
    QWidget *boxNamed(const QString &name);

    BookModule m_book;
    FakeMessageBoxes m_messages;
    std::unique_ptr<EditForm> m_add;
    std::unique_ptr<OptionsForm> m_options;
};

void TestStorableText::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestStorableText::init()
{
    // Captions never configured, so their boxes start empty.
    m_book.Header = BookHeader();
    m_book.Header.ShowPostal = 1;
    m_book.Header.ShowTelephone = 1;
    m_add = std::make_unique<EditForm>(m_book, m_messages);
    m_options = std::make_unique<OptionsForm>(m_book, m_messages, QPoint());
    for (QWidget *window : {static_cast<QWidget *>(m_add.get()), static_cast<QWidget *>(m_options.get())}) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
}

void TestStorableText::cleanup()
{
    QToolTip::hideText();
    m_add.reset();
    m_options.reset();
}

QWidget *TestStorableText::boxNamed(const QString &name)
{
    if (name.startsWith("UserDef"))
        return m_options->findChild<QWidget *>(name);
    return m_add->findChild<QWidget *>(name);
}

void TestStorableText::boxesRefuseWhatCannotBeStored_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("limit");
    // The names each fill the 240 characters of the full name but for ", ".
    const QList<std::pair<QString, int>> boxes = {{"LastNameText", 238}, {"FirstNameText", 238},
                                                  {"PostalText", 240},   {"DynamicText0", 120},
                                                  {"UserDef1Text", 60}};
    for (const auto &[name, limit] : boxes)
        QTest::newRow(qPrintable(name)) << name << limit;
}

void TestStorableText::boxesRefuseWhatCannotBeStored()
{
    QFETCH(QString, box);
    QFETCH(int, limit);
    QWidget *widget = boxNamed(box);
    QVERIFY(widget);
    widget->activateWindow();
    widget->setFocus();

    // Western European text goes in, typed or pasted.
    typeCharacter(widget, QString::fromUtf8("\u00e9"));
    paste(widget, QString::fromUtf8("M\u00fcller \u20ac5"));
    const QString accepted = QString::fromUtf8("\u00e9M\u00fcller \u20ac5");
    QCOMPARE(textOf(widget), accepted);
    QVERIFY(!QToolTip::isVisible());

    // A character the code page lacks is refused where it is typed, and the tip says which.
    typeCharacter(widget, QString::fromUtf8("\u0141"));
    QCOMPARE(textOf(widget), accepted);
    QVERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QString::fromUtf8("\u0141")) && QToolTip::text().contains("U+0141"),
             qPrintable(QToolTip::text()));
    QToolTip::hideText();

    // A paste with one such character is refused whole rather than stored with a '?'.
    paste(widget, QString::fromUtf8("\u0141ukasz"));
    QCOMPARE(textOf(widget), accepted);
    QVERIFY(QToolTip::text().contains(QString::fromUtf8("\u0141")));
    QToolTip::hideText();

    // More than the field holds is refused with the field's size, however long the paste:
    // the boxes look at no more than what they could hold, so the window stays responsive.
    for (const qsizetype size : {qsizetype(limit - accepted.size() + 1), qsizetype(1'000'000)}) {
        paste(widget, QString(size, QLatin1Char('x')));
        QCOMPARE(textOf(widget), accepted);
        QVERIFY2(QToolTip::text().contains(QString::number(limit)), qPrintable(QToolTip::text()));
        QToolTip::hideText();
    }
    // What still fits goes in.
    paste(widget, QString(limit - accepted.size(), QLatin1Char('x')));
    QCOMPARE(textOf(widget).size(), limit);
}

void TestStorableText::addressWithALoneBreakStaysEditable()
{
    // An address read from a book may hold a CR or an LF on its own; the box shows each as a
    // picture of its byte, in the windows' own font, and that must not stop the user editing
    // the rest.
    auto *postal = static_cast<PostalTextBox *>(boxNamed("PostalText"));
    postal->activateWindow();
    postal->setFocus();
    postal->setStoredText("1 Main St\rTown\nShire");
    postal->moveCursor(QTextCursor::End);
    QTest::keyClicks(postal, "xyz");
    QTest::keyClick(postal, Qt::Key_Return);
    paste(postal, "Land");
    QCOMPARE(postal->storedText(), QString("1 Main St\rTown\nShirexyz\r\nLand"));
    QVERIFY(!QToolTip::isVisible());

    // The pictures themselves, typed or pasted, are characters the book cannot hold.
    for (const QChar picture : {PostalTextBox::LoneCr, PostalTextBox::LoneLf}) {
        typeCharacter(postal, picture);
        QVERIFY(QToolTip::text().contains(picture));
        QToolTip::hideText();
        paste(postal, QString("a") + picture);
        QCOMPARE(postal->storedText(), QString("1 Main St\rTown\nShirexyz\r\nLand"));
        QToolTip::hideText();
    }
}

QTEST_MAIN(TestStorableText)
#include "tst_storabletext.moc"
