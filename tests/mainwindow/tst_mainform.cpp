/*
 * Drives the main window as a user meets it and checks what the user would see: the caption, which
 * commands are enabled, the sorted list, the stored window position, the File menu's recent books
 * and the Help guide. Each test builds a BookModule and a MainForm on the platform of a
 * TestDesktop, and the checks read what that desktop recorded: messages shown, settings text,
 * documents opened and end requests. init gives every test a new TestDesktop, so no setting or
 * recorded message carries over from one test to the next. Books are either copied fixtures or
 * hand-built bytes written into the desktop's directory.
 */
#include "dialogs/changeform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "testsupport.h"
#include "ui/twips.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace {

// Bytes of a hand-built book of the given persons, for tests that need names no fixture has; the
// header flags are the same default set the person tests use.
QByteArray bookOf(const QList<HandBuilt::Person> &persons)
{
    HandBuilt::Header h;
    h.flags = {1, 1, 0, 0, 0, 0};
    return HandBuilt::book(h, persons);
}

// The File menu's recent books, as the user reads them, in their order.
QStringList recentItems(const MainForm &form)
{
    QStringList texts;
    const QList<QAction *> items = form.findChild<QMenu *>("FileMenuItem")->actions();
    for (const QAction *item : items) {
        // The separator above Exit is named RecentBooksSeparator, which also starts with
        // "RecentBook", so the separator check is what keeps it out of the list.
        if (item->objectName().startsWith(QLatin1String("RecentBook")) && !item->isSeparator())
            texts.append(item->text());
    }
    return texts;
}

// A name may belong to a widget, such as the list or a push button, or to a menu action; the
// widget is looked up first, and a name that is neither trips the assertion.
bool enabled(const MainForm &form, const char *name)
{
    if (auto *widget = form.findChild<QWidget *>(QLatin1String(name)))
        return widget->isEnabled();
    auto *action = form.findChild<QAction *>(QLatin1String(name));
    Q_ASSERT(action);
    return action->isEnabled();
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void threeStates_data();
    void threeStates();
    void listsBookSortedAndSelectsFirst();
    void sortsWithoutRegardToCaseInAFixedOrder();
    void missingBookIsCreatedWithZeroLength();
    void unopenableBookIsReportedAndLeavesNoBook();
    void placesItselfFromSettings_data();
    void placesItselfFromSettings();
    void closingStoresPositionAndExitDoesNot();
    void editAndRemoveByKeys();
    void recentBooksAcrossARestart();
    void helpOpensTheInstalledGuide_data();
    void helpOpensTheInstalledGuide();

private:
    // Made afresh by init for every test; forms and books are locals of each test.
    std::unique_ptr<TestDesktop> m_desktop;
};

void TestMainForm::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// A new desktop per test, so a window position or recent-book list stored by one test never places
// or fills the next test's window.
void TestMainForm::init()
{
    m_desktop = std::make_unique<TestDesktop>();
}

void TestMainForm::threeStates_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("bookControls");
    QTest::addColumn<bool>("personControls");
    // An empty fixture means no path at all; the other two rows differ in whether the named file
    // exists beforehand.
    QTest::newRow("no book") << QString() << "Tollimer" << false << false;
    QTest::newRow("empty book") << "missing.tlm" << "Tollimer (MISSING.TLM)" << true << false;
    QTest::newRow("book with persons") << "three.tlm" << "Tollimer (THREE.TLM)" << true << true;
}

void TestMainForm::threeStates()
{
    QFETCH(QString, fixture);
    QFETCH(QString, caption);
    QFETCH(bool, bookControls);
    QFETCH(bool, personControls);

    QString path;
    // Only three.tlm is copied from the fixtures; missing.tlm is never written, so the window
    // starts on a path with no file behind it and, as missingBookIsCreatedWithZeroLength shows,
    // creates it empty.
    if (fixture == "three.tlm")
        path = copyFixture(m_desktop->dir, fixture);
    else if (!fixture.isEmpty())
        path = m_desktop->dir.filePath(fixture);
    BookModule book;
    MainForm form(book, m_desktop->platform(), path);

    // The caption carries the book's file name in capitals, e.g. missing.tlm gives "Tollimer
    // (MISSING.TLM)"; without a book it is the bare program name.
    QCOMPARE(form.windowTitle(), caption);
    // Each name is also the failure message, so a failing row says which control was wrong; these
    // commands need no book and stay enabled in all three states.
    for (const char *name : {"NewMenuItem", "OpenMenuItem", "ExitMenuItem", "AboutMenuItem"})
        QVERIFY2(enabled(form, name), name);
    // Add and Configure need a book but no person, so they follow bookControls, which is true for
    // an empty book too.
    for (const char *name : {"AddButton", "AddMenuItem", "ConfigureButton"})
        QVERIFY2(enabled(form, name) == bookControls, name);
    // The list itself is disabled when it has nothing to show; View, Edit and Remove need a
    // selected person.
    for (const char *name : {"MainListbox", "ViewButton", "RemoveButton", "ViewMenuItem",
                             "EditMenuItem", "RemoveMenuItem"})
        QVERIFY2(enabled(form, name) == personControls, name);
    // A book with persons opens with its first item selected; the other two states select nothing,
    // giving -1.
    QCOMPARE(form.listbox()->selectedIndex(), personControls ? 0 : -1);
    QVERIFY(m_desktop->messages.shown.isEmpty());
}

void TestMainForm::listsBookSortedAndSelectsFirst()
{
    BookModule book;
    MainForm form(book, m_desktop->platform(), copyFixture(m_desktop->dir, "three.tlm"));
    QCOMPARE(form.listbox()->items(), QStringList({"Adams, Zed", "Brown, Bob", "Smith, Anna"}));
    QCOMPARE(form.listbox()->selectedText(), QString("Adams, Zed"));
    // The refresh read every slot through the shared buffer and left the last one there.
    QCOMPARE(book.CurrentPerson.key(), QString("Brown, Bob"));
}

// In slot order the names are smith, Zed, Smith, adams, Smith. Different names sort without regard
// to case (adams, Smith, Zed), while the three keys equal but for case come out capitals first,
// "Smith, Anna", "Smith, anna", "smith, anna", which is not their slot order 3, 5, 1.
void TestMainForm::sortsWithoutRegardToCaseInAFixedOrder()
{
    const QString path = m_desktop->dir.filePath("case.tlm");
    writeFile(path, bookOf({{"smith", "anna"}, {"Zed", "a"}, {"Smith", "Anna"}, {"adams", "b"},
                            {"Smith", "anna"}}));
    BookModule book;
    MainForm form(book, m_desktop->platform(), path);
    QCOMPARE(form.listbox()->items(),
             QStringList({"adams, b", "Smith, Anna", "Smith, anna", "smith, anna", "Zed, a"}));
}

// A path in an existing directory with no file behind it: the window creates the file with zero
// bytes and lists no one.
void TestMainForm::missingBookIsCreatedWithZeroLength()
{
    const QString path = m_desktop->dir.filePath("Friends.tlm");
    BookModule book;
    MainForm form(book, m_desktop->platform(), path);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
    QCOMPARE(form.windowTitle(), QString("Tollimer (FRIENDS.TLM)"));
    QCOMPARE(form.listbox()->count(), 0);
}

void TestMainForm::unopenableBookIsReportedAndLeavesNoBook()
{
    // The directories do not exist, so the file can be neither opened nor created; the one
    // Critical message names the path with the system's error text, and the window falls back to
    // the no-book state while Open stays available.
    const QString path = m_desktop->dir.filePath("no/such/dir/Friends.tlm");
    BookModule book;
    MainForm form(book, m_desktop->platform(), path);
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    const auto &shown = m_desktop->messages.shown.constFirst();
    QVERIFY2(shown.text.contains(path) && shown.text.contains("No such file or directory"),
             qPrintable(shown.text));
    QCOMPARE(shown.style, MessageBoxes::Critical);
    QCOMPARE(form.windowTitle(), QString("Tollimer"));
    QVERIFY(book.BookPath.isEmpty());
    QVERIFY(!enabled(form, "AddButton"));
    QVERIFY(enabled(form, "OpenMenuItem"));
}

void TestMainForm::placesItselfFromSettings_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("placed");
    // Positions are in the units Twips::toPixels turns into pixels; both a first start and a
    // stored y of 400000, on no screen, place the window at (25, 25), while (3000, 1500) is used
    // as stored.
    QTest::newRow("first start") << QPoint() << QPoint(25, 25);
    QTest::newRow("stored") << QPoint(3000, 1500) << QPoint(3000, 1500);
    QTest::newRow("lost off every screen") << QPoint(3000, 400000) << QPoint(25, 25);
}

void TestMainForm::placesItselfFromSettings()
{
    QFETCH(QPoint, stored);
    QFETCH(QPoint, placed);
    // QPoint() is null, so the first-start row leaves the settings without any position.
    if (!stored.isNull())
        m_desktop->settings.storeWindowPosition(stored);
    BookModule book;
    MainForm form(book, m_desktop->platform(), QString());
    QCOMPARE(form.pos(), Twips::toPixels(placed));
}

void TestMainForm::closingStoresPositionAndExitDoesNot()
{
    // The first form lives in this block only, so its close and destruction are over before the
    // settings text is read.
    BookModule book;
    {
        MainForm form(book, m_desktop->platform(), QString());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.move(Twips::toPixels(QPoint(3000, 1500)));
        // close() returning true means the window accepted the close; the position it had then is
        // what the settings must hold.
        QVERIFY(form.close());
    }
    const QString stored = m_desktop->settingsText();
    QVERIFY2(stored.contains("Window_x=3000") && stored.contains("Window_y=1500"), qPrintable(stored));

    // A second window on the same settings places itself where the first one was closed.
    MainForm form(book, m_desktop->platform(), QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.pos(), Twips::toPixels(QPoint(3000, 1500)));
    // Moving and then choosing Exit asks the platform to end exactly once, yet leaves the settings
    // text byte for byte as the close wrote it, so Exit stores no position.
    form.move(Twips::toPixels(QPoint(600, 900)));
    form.findChild<QAction *>("ExitMenuItem")->trigger();
    QCOMPARE(m_desktop->endRequests, 1);
    QCOMPARE(m_desktop->settingsText(), stored);
}

// F2 edits the selected person, as Person › Edit shows; Delete in the list removes them as the
// Remove button does, and Undo takes that back.
void TestMainForm::editAndRemoveByKeys()
{
    const QString path = copyFixture(m_desktop->dir, "three.tlm");
    BookModule book;
    std::unique_ptr<MainForm> form;
    m_desktop->startMainForm(book, path, form);
    const QByteArray before = readFile(path);
    form->listbox()->setFocus();
    // Index 1 is "Brown, Bob" in the fixture's sorted list Adams, Brown, Smith.
    form->listbox()->select(1);
    QCOMPARE(form->findChild<QAction *>("EditMenuItem")->shortcut(), QKeySequence(Qt::Key_F2));

    QString edited;
    // F2 opens the ChangeForm for the selected person; Escape closes it, and the book must keep
    // every byte.
    runDialog<ChangeForm>([&] { QTest::keyClick(form->listbox(), Qt::Key_F2); },
                          [&](ChangeForm *change) {
                              edited = change->LastNameText()->text();
                              QTest::keyClick(change, Qt::Key_Escape);
                          });
    QCOMPARE(edited, QString("Brown"));
    QCOMPARE(readFile(path), before);
    // The desktop gives the window back its activation; the focus is where it was.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_COMPARE(QApplication::focusWidget(), form->listbox());

    // Delete twice removes two: the list keeps the focus through its refresh.
    QTest::keyClick(form->listbox(), Qt::Key_Delete);
    QCOMPARE(form->listbox()->items(), QStringList({"Adams, Zed", "Smith, Anna"}));
    QCOMPARE(QApplication::focusWidget(), form->listbox());
    // The first Delete left the selection at index 1, which now names Smith, so this one removes
    // Smith.
    QTest::keyClick(form->listbox(), Qt::Key_Delete);
    QCOMPARE(form->listbox()->items(), QStringList({"Adams, Zed"}));
    // The first Ctrl+Z takes back the later removal, Smith's; the Undo item then names the earlier
    // one, and the second Ctrl+Z restores the file as it was before both.
    QTest::keyClick(form->listbox(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->findChild<QAction *>("UndoMenuItem")->text(), QString("&Undo Remove Brown, Bob"));
    QTest::keyClick(form->listbox(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(readFile(path), before);
    QVERIFY(m_desktop->messages.shown.isEmpty());
}

// The books opened last are in the File menu above Exit after the program starts again (a
// second window on the same settings file): newest first, four at most, each opened as Open
// does. A book deleted since is told, dropped and not made again.
void TestMainForm::recentBooksAcrossARestart()
{
    // "C & D.TLM" checks that an ampersand in a book's name is doubled in the menu text, since Qt
    // reads a single & there as a shortcut marker.
    const QStringList names = {"A.TLM", "B.TLM", "C & D.TLM", "E.TLM", "F.TLM"};
    for (const QString &name : names) {
        copyFixture(m_desktop->dir, "three.tlm");
        // copyFixture always writes three.tlm, so each copy is renamed before the next one would
        // overwrite it; all five books hold the fixture's three persons.
        QVERIFY(QFile::rename(m_desktop->dir.filePath("three.tlm"), m_desktop->dir.filePath(name)));
    }
    {
        BookModule book;
        MainForm form(book, m_desktop->platform(), m_desktop->dir.filePath(names.first()));
        // A is opened at the start, then B, C & D, E and F through Open, each path fed to the file
        // dialog through openAnswers.
        for (const QString &name : names.mid(1)) {
            m_desktop->files.openAnswers = {m_desktop->dir.filePath(name)};
            form.findChild<QAction *>("OpenMenuItem")->trigger();
        }
        QCOMPARE(form.windowTitle(), QString("Tollimer (F.TLM)"));
    }

    // A second StartupSettings read from the same settings.ini, as after a restart; the platform
    // is the old one with only its settings replaced.
    StartupSettings again(m_desktop->dir.filePath("settings.ini"));
    Platform platform = m_desktop->platform();
    Platform restarted{platform.messages, platform.files, again, platform.documents, platform.end};
    BookModule book;
    MainForm form(book, restarted, QString());
    // The start without a book is as designed; the list is only offered.
    QCOMPARE(form.windowTitle(), QString("Tollimer"));
    QVERIFY(!enabled(form, "AddButton"));
    // Opened A, B, C & D, E, F: newest first that is F, E, C & D, B, A, cut to four so A drops
    // out; the texts are numbered &1 to &4 and the ampersand in "C & D" appears doubled.
    QCOMPARE(recentItems(form), QStringList({"&1 F.TLM", "&2 E.TLM", "&3 C && D.TLM", "&4 B.TLM"}));
    const QList<QAction *> file = form.findChild<QMenu *>("FileMenuItem")->actions();
    // The separator sits second to last, right above Exit, with the recent books above it.
    QCOMPARE(file.at(file.size() - 2)->objectName(), QString("RecentBooksSeparator"));
    QCOMPARE(file.constLast()->objectName(), QString("ExitMenuItem"));
    // The tooltip carries the full path, while the menu text shows only the file name.
    QCOMPARE(form.findChild<QAction *>("RecentBook3MenuItem")->toolTip(), m_desktop->dir.filePath("C & D.TLM"));

    // RecentBook3 is C & D; opening it works as Open does and moves it to the front, pushing F, E
    // and B down a place.
    form.findChild<QAction *>("RecentBook3MenuItem")->trigger();
    QCOMPARE(form.windowTitle(), QString("Tollimer (C & D.TLM)"));
    QCOMPARE(form.listbox()->items(), QStringList({"Adams, Zed", "Brown, Bob", "Smith, Anna"}));
    QVERIFY(enabled(form, "AddButton"));
    QCOMPARE(recentItems(form), QStringList({"&1 C && D.TLM", "&2 F.TLM", "&3 E.TLM", "&4 B.TLM"}));

    // E.TLM is now third on the list, so RecentBook3 now names the deleted book.
    QVERIFY(QFile::remove(m_desktop->dir.filePath("E.TLM")));
    form.findChild<QAction *>("RecentBook3MenuItem")->trigger();
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QCOMPARE(m_desktop->messages.shown.constFirst().text,
             "\"" + m_desktop->dir.filePath("E.TLM") + "\" no longer exists, so it was taken off the list of recent books.");
    // The failed open must not create the file again, and the window stays on C & D.
    QVERIFY(!QFileInfo::exists(m_desktop->dir.filePath("E.TLM")));
    QCOMPARE(form.windowTitle(), QString("Tollimer (C & D.TLM)"));
    QCOMPARE(recentItems(form), QStringList({"&1 C && D.TLM", "&2 F.TLM", "&3 B.TLM"}));
    // The settings read through `again` also hold three books now.
    QCOMPARE(again.recentBooks().size(), 3);
}

void TestMainForm::helpOpensTheInstalledGuide_data()
{
    // Both rows must open the same one guide.
    QTest::addColumn<bool>("byKey");
    QTest::newRow("F1") << true;
    QTest::newRow("Help menu") << false;
}

// Help › Tollimer Help (F1), also without a book, shows the guide that the build put where the
// installation puts it beside the program; nothing is launched in the test.
void TestMainForm::helpOpensTheInstalledGuide()
{
    QFETCH(bool, byKey);
    BookModule book;
    std::unique_ptr<MainForm> form;
    // Started without a book, since Help needs none.
    m_desktop->startMainForm(book, QString(), form);
    if (byKey)
        QTest::keyClick(form.get(), Qt::Key_F1);
    else
        form->findChild<QAction *>("HelpContentsMenuItem")->trigger();
    QVERIFY(m_desktop->messages.shown.isEmpty());
    // The desktop records each URL it is asked to open: exactly one, with no message shown.
    QCOMPARE(m_desktop->documents.opened.size(), 1);
    const QUrl guide = m_desktop->documents.opened.constFirst();
    QVERIFY(guide.isLocalFile());
    // The guide is found relative to the program's own directory, under ../share/tollimer/help;
    // comparing absolute paths lets the two spellings of that path match.
    QCOMPARE(QFileInfo(guide.toLocalFile()).absoluteFilePath(),
             QFileInfo(QCoreApplication::applicationDirPath() + "/../share/tollimer/help/tollimer-help.html").absoluteFilePath());
    const QByteArray html = readFile(guide.toLocalFile());
    // The title and the mention of Recently Removed show the file is the built guide; on failure
    // its first 400 bytes are printed.
    QVERIFY2(html.contains("<title>Tollimer Help</title>"), html.left(400).constData());
    QVERIFY(html.contains("Recently Removed"));
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
