// Person › Find Duplicates and Merge driven as a user drives them: the menu item, the list of
// groups, Merge... by its access key, a choice by the arrow keys, OK; the book's bytes read back
// and compared with the tool's merge of the same book.

#include "bookbytes.h"
#include "dialogs/duplicatesform.h"
#include "dialogs/mergeform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "testsupport.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

class TestDuplicateCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mergeChosenByKeysIsOneChangeThatUndoTakesBack();
    void cancelledMergeChangesNothing();

private:
    // Three persons, of whom Smith, Anna and Smith, A. are likely one by their names.
    [[nodiscard]] QByteArray book() const;
    QAction *menuItem(const char *name) { return m_form->findChild<QAction *>(name); }

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<BookModule> m_book;
    std::unique_ptr<MainForm> m_form;
    QTemporaryDir m_dir;
};

QByteArray TestDuplicateCommands::book() const
{
    const QString path = copyFixture(m_dir, QStringLiteral("three.tlm"));
    QFile::remove(path + QStringLiteral("-history"));
    BookModule module;
    module.BookPath = path;
    if (module.LoadHeader())
        return {};
    PersonRecord initial = personRecord("Smith", "A.", "555-0199");
    initial.Email = fixedWidth(QStringLiteral("a.smith@example.org"), BookFormat::Email.size);
    if (module.AddPerson(initial).kind != BookOutcome::Done)
        return {};
    const QByteArray bytes = readFile(path);
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-history"));
    return bytes;
}

void TestDuplicateCommands::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestDuplicateCommands::init()
{
    m_desktop = std::make_unique<TestDesktop>();
    m_book = std::make_unique<BookModule>();
}

void TestDuplicateCommands::cleanup()
{
    m_form.reset();
    m_book.reset();
    m_desktop.reset();
}

void TestDuplicateCommands::mergeChosenByKeysIsOneChangeThatUndoTakesBack()
{
    const QByteArray before = book();
    QVERIFY(!before.isEmpty());
    const QString path = m_desktop->firstBook(before);
    m_desktop->startMainForm(*m_book, path, m_form);
    QVERIFY(menuItem("FindDuplicatesMenuItem")->isEnabled());
    runDialog<DuplicatesForm>([this] { menuItem("FindDuplicatesMenuItem")->trigger(); }, [](DuplicatesForm *found) {
        auto *list = found->findChild<QListWidget *>("DuplicatesList");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QString("Smith, A.; Smith, Anna (names alike)"));
        runDialog<MergeForm>([found] { QTest::keyClick(found, Qt::Key_M, Qt::AltModifier); }, [](MergeForm *merge) {
            // The first in the list's order is proposed where they differ; the user takes the
            // other's names, from the keyboard.
            auto *email = merge->findChild<QRadioButton *>("MergeEmail_0");
            QVERIFY(email && email->isChecked());
            QCOMPARE(email->accessibleName(), QString("e-mail: a.smith@example.org, from Smith, A."));
            auto *initial = merge->findChild<QRadioButton *>("MergeFullName_0");
            QVERIFY(initial && initial->isChecked());
            initial->setFocus();
            QTest::keyClick(initial, Qt::Key_Down);
            QVERIFY(merge->findChild<QRadioButton *>("MergeFullName_1")->isChecked());
            QTest::keyClick(merge, Qt::Key_Return);
        });
        QCOMPARE(list->count(), 0);
        QTest::keyClick(found, Qt::Key_Escape);
    });
    QCOMPARE(m_form->listbox()->items(), QStringList({"Adams, Zed", "Brown, Bob", "Smith, Anna"}));
    QCOMPARE(m_form->listbox()->selectedText(), QString("Smith, Anna"));

    // The same merge by the tool gives the same bytes.
    const QString other = m_dir.filePath("Other.TLM");
    writeFile(other, before);
    BookModule tool;
    tool.BookPath = other;
    QVERIFY(!tool.LoadHeader());
    PersonRecord anna;
    PersonRecord initial;
    int slot = 0;
    QVERIFY(!tool.LocatePerson("Smith, Anna", anna, slot) && slot > 0);
    QVERIFY(!tool.LocatePerson("Smith, A.", initial, slot) && slot > 0);
    PersonRecord merged = anna;
    merged.Email = initial.Email;
    merged.Telephone = initial.Telephone;
    QCOMPARE(tool.MergePersons({"Smith, A.", "Smith, Anna"}, merged).kind, BookOutcome::Done);
    QCOMPARE(readFile(path), readFile(other));

    // Undo takes the whole merge back, to the byte.
    menuItem("UndoMenuItem")->trigger();
    QCOMPARE(readFile(path), before);
}

void TestDuplicateCommands::cancelledMergeChangesNothing()
{
    const QByteArray before = book();
    const QString path = m_desktop->firstBook(before);
    m_desktop->startMainForm(*m_book, path, m_form);
    runDialog<DuplicatesForm>([this] { menuItem("FindDuplicatesMenuItem")->trigger(); }, [](DuplicatesForm *found) {
        runDialog<MergeForm>([found] { QTest::keyClick(found, Qt::Key_M, Qt::AltModifier); },
                             [](MergeForm *merge) { QTest::keyClick(merge, Qt::Key_Escape); });
        QCOMPARE(found->findChild<QListWidget *>("DuplicatesList")->count(), 1);
        QTest::keyClick(found, Qt::Key_Escape);
    });
    QCOMPARE(readFile(path), before);
}

QTEST_MAIN(TestDuplicateCommands)
#include "tst_duplicatecommands.moc"
