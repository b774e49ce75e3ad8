/*
 * Drives the person commands of the main window (Add, View, Edit, Remove, Undo and Redo, Recently
 * Removed and Clear History) by clicks, keys and menu actions, and checks the book file byte by
 * byte against hand-built expectations. Every test calls open(), which writes a hand-built book to
 * BOOK.TLM in a new TestDesktop's directory, builds a BookModule, over a FailingFiles layer where
 * a test passes one, and shows an active MainForm on it; cleanup then destroys the form, the book
 * and the desktop in that order. Dialogs are answered inside runDialog or by a ModalAnswer armed
 * beforehand, and every message box the window shows is recorded in m_desktop->messages. Many
 * tests change the file behind the window's back, by writing it, by a separate writer program, by
 * an exclusive flock or by renaming it, to check that nothing is written blind and that the list
 * then shows the book as it now is.
 */
#include "dialogs/changeform.h"
#include "dialogs/editform.h"
#include "dialogs/optionsform.h"
#include "dialogs/recentlyremovedform.h"
#include "dialogs/viewpersonform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "testsupport.h"
#include "ui/twips.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QApplication>
#include <QLineEdit>
#include "dialogs/storabletext.h"
#include <QPushButton>
#include <QProcess>
#include <QTreeWidget>
#include <QtTest>

#include <sys/file.h>

using HandBuilt::Person;

namespace {

// Header flags that bookOf uses unless a test gives its own; each of the six entries turns one
// optional field's row in the dialogs on (1) or off (0).
const QList<int> PostalAndEmail = {1, 1, 0, 0, 0, 0};

// No test passes this count, so bookOf can tell an omitted count from any real one, including the
// -3 and 32767 that tests do pass.
constexpr int AsMany = std::numeric_limits<int>::min();

// Builds the header from the count (the number of persons unless given), the flags and three
// captions, then one slot per person in list order, so persons[i] lands in slot i + 1; a count
// given apart from the persons makes a book that claims more or fewer persons than it holds.
QByteArray bookOf(const QList<Person> &persons, const QList<int> &flags = PostalAndEmail,
                  int count = AsMany)
{
    HandBuilt::Header h;
    h.count = count == AsMany ? int(persons.size()) : count;
    h.flags = flags;
    h.captions[0] = "Birthday";
    h.captions[1] = "Nickname";
    h.captions[2] = "Relation";
    QList<QByteArray> records;
    for (const Person &p : persons)
        records.append(HandBuilt::slot(p));
    return HandBuilt::book(HandBuilt::header(h), records);
}

// Slots are numbered from 1: slot k starts at 194 + (k - 1) * 1325 and the 1320 bytes from there
// are returned, e.g. slot 3 is bytes 2844 to 4163. Past the end of the file QByteArray::mid gives
// a shorter or empty array, so a comparison with a slot that was never written fails.
QByteArray slotBytes(const QByteArray &book, int k)
{
    return book.mid(194 + (k - 1) * 1325, 1320);
}

// Four persons whose list order differs from their slot order.
const QList<Person> Four = {{"Cole", "C", "", "c@x"}, {"Abel", "A", "", "a@x"},
                            {"Dunn", "D", "", "d@x"}, {"Bell", "B", "", "b@x"}};

} // namespace

class TestPersonCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void addToEmptyBookWritesSlotOne();
    void addStoresNamesAsTyped();
    void addRefusesDuplicateKeys_data();
    void addRefusesDuplicateKeys();
    void addReadsShownRowsAndBlanksHiddenFields();
    void addCancelChangesNothing();
    void addToFullBookIsRefused();
    void addToNegativeCountStartsAtSlotOne();
    void failedAddChangesNothingInMemory();
    void addByKeyboardAlone();
    void addressThatFitsInCharactersButNotInBytesIsRefused();
    void greekNameTypedAndPastedGiveOneKey();

    void viewFromEveryStart_data();
    void viewFromEveryStart();
    void vanishedPersonIsReported_data();
    void vanishedPersonIsReported();
    void addRefusedForAChangedBookOffersTheTypingAgain();
    void editOfAPersonRemovedElsewhereListsTheBookAsItIs();

    void editWritesBackIntoItsOwnSlot_data();
    void editWritesBackIntoItsOwnSlot();
    void editOkWithoutChangeDropsLeadingSpaces();
    void unchangedEditOkKeepsEveryByte();
    void editClosedWithoutOkWritesNothing_data();
    void editClosedWithoutOkWritesNothing();
    void editOkAfterKeyVanishedWritesNothing();
    void editNeverChangesTheKey();
    void editSelectsLastItemWhenListShrank();
    void editByKeyboard();

    void removeMovesLastSlotAndSelectsNeighbour_data();
    void removeMovesLastSlotAndSelectsNeighbour();
    void removeOnlyPerson();
    void undoAndRedoByKeys_data();
    void undoAndRedoByKeys();
    void recentlyRemovedPutsBack_data();
    void recentlyRemovedPutsBack();
    void clearHistoryByMenu_data();
    void clearHistoryByMenu();
    void selectionStaysOnAPersonAndNothingActsOnNothing();

    void editOverAnotherWindowsEditOffersTheChangesAgain();
    void failedRereadKeepsTheLastGoodList();
    void lockHeldByAStoppedProgramIsReportedOnce();
    void vanishedBookIsReportedAndNotMadeAgain_data();
    void vanishedBookIsReportedAndNotMadeAgain();

    void bookChangedByAnotherProgramIsShownAsItIs_data();
    void bookChangedByAnotherProgramIsShownAsItIs();

private:
    // A null `bytes` leaves BOOK.TLM unwritten; `file`, when given, becomes the BookModule's file
    // layer, so a test can keep a raw pointer to it and make it fail later.
    void open(const QByteArray &bytes, std::unique_ptr<FileLayer> file = nullptr);
    QPushButton *button(const char *name) const { return m_form->findChild<QPushButton *>(name); }
    QAction *menuItem(const char *name) const { return m_form->findChild<QAction *>(name); }
    QByteArray fileBytes() const { return readFile(m_path); }

    // Reset by cleanup from the form down: the form acts on *m_book, as the in-memory counts the
    // tests read from m_book show.
    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<BookModule> m_book;
    std::unique_ptr<MainForm> m_form;
    QString m_path;
};

void TestPersonCommands::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestPersonCommands::cleanup()
{
    // The form goes first as it works on *m_book; the desktop, holding the directory and the
    // recorded messages, goes last.
    m_form.reset();
    m_book.reset();
    m_desktop.reset();
}

void TestPersonCommands::open(const QByteArray &bytes, std::unique_ptr<FileLayer> file)
{
    // Each call makes a new desktop and directory, so tests that call open more than once start
    // clean each time.
    m_desktop = std::make_unique<TestDesktop>();
    m_path = m_desktop->dir.filePath("BOOK.TLM");
    // A null array writes nothing, so the window starts on a path with no file and creates it.
    if (!bytes.isNull())
        writeFile(m_path, bytes);
    m_book = file ? std::make_unique<BookModule>(std::move(file)) : std::make_unique<BookModule>();
    m_form = std::make_unique<MainForm>(*m_book, m_desktop->platform(), m_path);
    m_desktop->settings.storeWindowPosition({1500, 1200});
    m_form->show();
    m_form->activateWindow();
    // The window must be active before a test sends it keys or reads where the focus is.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

// A Greek name typed letter by letter in Add gets the key that the same name pasted gets, and
// that an import gives it: the pasted one is refused as the same person.
void TestPersonCommands::greekNameTypedAndPastedGiveOneKey()
{
    open(bookOf({}));
    const QString last = QStringLiteral("\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2");
    const QString first = QStringLiteral("\u0393\u03b9\u03ce\u03c1\u03b3\u03bf\u03c2");
    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); }, [&](EditForm *add) {
        // A key at a time, each with its letter, as a Greek keyboard sends them.
        for (const auto &[box, name] : {std::pair{add->LastNameText(), last}, std::pair{add->FirstNameText(), first}}) {
            for (const QChar c : name)
                QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QTest::mouseClick(add->OkButton(), Qt::LeftButton);
    });
    // The key holds the last name in a Latin spelling and the first name as
    // StorableText::latinSpelling gives it, so a Greek name is stored under a key of Latin-1
    // characters.
    const QString key = QStringLiteral("Papad\u00f3poulos, ") + StorableText::latinSpelling(first);
    QCOMPARE(m_form->listbox()->items(), QStringList{key});
    // The slot begins with the key's Latin-1 bytes, one byte for each character.
    QCOMPARE(slotBytes(fileBytes(), 1).left(key.size()), key.toLatin1());

    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); }, [&](EditForm *add) {
        for (const auto &[box, name] : {std::pair{add->LastNameText(), last}, std::pair{add->FirstNameText(), first}}) {
            // This time each name goes in by the clipboard and Ctrl+V, the other way text reaches
            // the box.
            QGuiApplication::clipboard()->setText(name);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        }
        // Pasting already turns each box's text into its Latin spelling, so the two boxes read
        // back as the very key the typed name got.
        QCOMPARE(add->LastNameText()->text() + QStringLiteral(", ") + add->FirstNameText()->text(), key);
        QTest::mouseClick(add->OkButton(), Qt::LeftButton);
    });
    // The second OK is refused as a duplicate with a single "Sorry" message, and the list keeps
    // one person.
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QCOMPARE(m_desktop->messages.shown.first().title, QStringLiteral("Sorry"));
    QCOMPARE(m_form->listbox()->items(), QStringList{key});
}

void TestPersonCommands::addToEmptyBookWritesSlotOne()
{
    open(QByteArray()); // a missing file: the start creates it empty
    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                        [](EditForm *add) {
                            QTest::keyClicks(add->LastNameText(), "Smith");
                            QTest::keyClicks(add->FirstNameText(), "Anna");
                            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                        });
    // The header of a never-configured book stays zero apart from the count.
    HandBuilt::Header h;
    h.count = 1;
    h.flags = {0, 0, 0, 0, 0, 0};
    // The whole file is compared, so nothing may follow the single slot.
    QByteArray expected = HandBuilt::header(h) + HandBuilt::slot({"Smith", "Anna"});
    QCOMPARE(fileBytes(), expected);
    QCOMPARE(m_form->listbox()->items(), QStringList{"Smith, Anna"});
    // The new person is the only item, selected, and View becomes available.
    QCOMPARE(m_form->listbox()->selectedIndex(), 0);
    QVERIFY(button("ViewButton")->isEnabled());
}

void TestPersonCommands::addStoresNamesAsTyped()
{
    open(bookOf({{"Zed", "Z"}}));
    // 130 characters, more than the last name's field holds, to see where the name is cut and
    // where it is kept whole.
    const QByteArray longName(130, 'L');
    // Added one after the other through the Add menu item, into slots 2 and 3 after Zed in slot 1.
    for (const auto &[last, first] : {std::pair<QByteArray, QByteArray>{longName, "Al"},
                                      {"  Brown", "Bob  "}}) {
        runDialog<EditForm>([this] { menuItem("AddMenuItem")->trigger(); },
                            [&](EditForm *add) {
                                add->LastNameText()->setText(QString::fromLatin1(last));
                                add->FirstNameText()->setText(QString::fromLatin1(first));
                                QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                            });
    }
    const QByteArray bytes = fileBytes();
    const QByteArray two = slotBytes(bytes, 2);
    QCOMPARE(two.left(134), longName + ", Al");  // the full name keeps all 130 characters
    QCOMPARE(two.mid(240, 120), QByteArray(120, 'L')); // the last name is cut to its field
    const QByteArray three = slotBytes(bytes, 3);
    // Leading and trailing spaces are stored as typed, in the full name at the slot's start as in
    // the last-name field at offset 240, and the full name's field is padded with spaces after
    // them.
    QCOMPARE(three.left(16), QByteArray("  Brown, Bob    "));
    QCOMPARE(three.mid(240, 8), QByteArray("  Brown "));
    // The list shows the name without the leading spaces the slot keeps.
    QVERIFY(m_form->listbox()->items().contains("Brown, Bob"));
    // The count is in the file's first two bytes, low byte first: three persons give 03 00.
    QCOMPARE(bytes.left(2), QByteArray("\x03\x00", 2));
    // 194 + 2 * 1325 + 1320 = 4164: the file ends right after the third slot's 1320 bytes.
    QCOMPARE(bytes.size(), 194 + 2 * 1325 + 1320);
}

void TestPersonCommands::addRefusesDuplicateKeys_data()
{
    // Each row types a last and a first name into Add over a book that holds "Smith, Anna" and
    // "Adams, Zed".
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("refused");
    QTest::newRow("same names") << "Smith" << "Anna" << true;
    // Keys are compared with their case, so "smith, anna" is a new person.
    QTest::newRow("other case") << "smith" << "anna" << false;
    // Leading spaces are dropped before the comparison, so "  Smith" meets "Smith, Anna".
    QTest::newRow("leading spaces") << "  Smith" << "Anna" << true;
    // A trailing space stays in the key, "Smith , Anna", which differs.
    QTest::newRow("trailing space on the last name") << "Smith " << "Anna" << false;
    // Two empty names make a key no one in the book has yet.
    QTest::newRow("both empty, first time") << "" << "" << false;
}

void TestPersonCommands::addRefusesDuplicateKeys()
{
    QFETCH(QString, last);
    QFETCH(QString, first);
    QFETCH(bool, refused);
    open(bookOf({{"Smith", "Anna"}, {"Adams", "Zed"}}));
    const QByteArray before = fileBytes();
    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                        [&](EditForm *add) {
                            add->LastNameText()->setText(last);
                            add->FirstNameText()->setText(first);
                            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                        });
    if (refused) {
        // A refusal leaves the file untouched and says so once, in a Critical box titled "Sorry".
        QCOMPARE(fileBytes(), before);
        QCOMPARE(m_desktop->messages.shown.size(), 1);
        QCOMPARE(m_desktop->messages.shown[0].text, QString("You cannot have duplicate entries in the Tollimer!"));
        QCOMPARE(m_desktop->messages.shown[0].title, QString("Sorry"));
        QCOMPARE(m_desktop->messages.shown[0].style, MessageBoxes::Critical);
    } else {
        QVERIFY(m_desktop->messages.shown.isEmpty());
        // An accepted add raises the in-memory count from 2 to 3.
        QCOMPARE(m_book->Header.PersonCount, qint16(3));
    }
    // Either way the first item ends up selected.
    QCOMPARE(m_form->listbox()->selectedIndex(), 0);
}

void TestPersonCommands::addReadsShownRowsAndBlanksHiddenFields()
{
    // Telephone and user-defined 2 shown: rows 0 and 1. The view before the add leaves another
    // person's values in the shared buffer; none of them may reach the new slot.
    open(bookOf({{"Smith", "Anna", "1 Road", "anna@x", "555-1", "May", "Annie", "Sister"}},
                {0, 0, 1, 0, 1, 0}));
    runDialog<ViewPersonForm>([this] { QTest::mouseClick(button("ViewButton"), Qt::LeftButton); },
                              [](ViewPersonForm *view) { view->accept(); });
    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                        [](EditForm *add) {
                            // Only the two shown fields get rows, so DynamicText(0) is the
                            // telephone and DynamicText(1) user-defined 2.
                            QCOMPARE(add->rowCount(), 2);
                            QTest::keyClicks(add->LastNameText(), "Jones");
                            QTest::keyClicks(add->FirstNameText(), "Jo");
                            QTest::keyClicks(add->DynamicText(0), "555-2");
                            QTest::keyClicks(add->DynamicText(1), "JJ");
                            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                        });
    // None of Anna's postal, e-mail or other user values may appear: every field not typed into is
    // blank in the new slot.
    QCOMPARE(slotBytes(fileBytes(), 2), HandBuilt::slot({"Jones", "Jo", "", "", "555-2", "", "JJ", ""}));
}

void TestPersonCommands::addCancelChangesNothing()
{
    open(bookOf(Four));
    // A selection other than the first, so that the check below can tell a rebuilt list from an
    // untouched one.
    m_form->listbox()->select(2);
    const QByteArray before = fileBytes();
    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                        [](EditForm *add) {
                            QTest::keyClicks(add->LastNameText(), "Typed");
                            QTest::mouseClick(add->CancelButton(), Qt::LeftButton);
                        });
    QCOMPARE(fileBytes(), before);
    // The count in memory stays 4, as the file does.
    QCOMPARE(m_book->Header.PersonCount, qint16(4));
    // The list is rebuilt all the same, with its first item selected.
    QCOMPARE(m_form->listbox()->selectedIndex(), 0);
}

void TestPersonCommands::addToFullBookIsRefused()
{
    // A header that claims the most persons a book can hold; the slots read as zeros.
    open(bookOf({{"Smith", "Anna"}}, PostalAndEmail, 32767));
    // Opening it told once that the file holds fewer persons than its count says.
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY(m_desktop->messages.shown[0].text.contains("says it holds 32767 persons"));
    // Cleared so that the checks below count only what the Add says.
    m_desktop->messages.shown.clear();
    const QByteArray before = fileBytes();
    QTest::mouseClick(button("AddButton"), Qt::LeftButton);
    // No dialog opens at all: Add is refused before anything can be typed, with a message
    // containing "full", and neither the file nor the in-memory count changes.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY(m_desktop->messages.shown[0].text.contains("full"));
    QCOMPARE(fileBytes(), before);
    QCOMPARE(m_book->Header.PersonCount, qint16(32767));
}

void TestPersonCommands::addToNegativeCountStartsAtSlotOne()
{
    // A count of -3 lists no one, although slot 1 holds "Old, One".
    open(bookOf({{"Old", "One"}}, PostalAndEmail, -3));
    QCOMPARE(m_form->listbox()->count(), 0);
    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                        [](EditForm *add) {
                            QTest::keyClicks(add->LastNameText(), "New");
                            QTest::keyClicks(add->FirstNameText(), "Person");
                            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                        });
    const QByteArray bytes = fileBytes();
    // The add writes count 1 and overwrites slot 1, so the new person is the only item; its full
    // name is space-padded after the text.
    QCOMPARE(bytes.left(2), QByteArray("\x01\x00", 2));
    QCOMPARE(slotBytes(bytes, 1).left(12), QByteArray("New, Person "));
    QCOMPARE(m_form->listbox()->items(), QStringList{"New, Person"});
}

void TestPersonCommands::failedAddChangesNothingInMemory()
{
    for (int writes : {0, 1}) { // the slot fails, or the slot goes through and the header fails
        // The raw pointer is kept so the failure can be set after open; the object itself now
        // belongs to the book.
        auto file = std::make_unique<FailingFiles>();
        FailingFiles *medium = file.get();
        open(bookOf({{"Smith", "Anna"}}), std::move(file));
        // Set only after the window has opened the book, so the writes counted here are the Add's
        // own.
        medium->writesBeforeFailure = writes;
        runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                            [](EditForm *add) {
                                QTest::keyClicks(add->LastNameText(), "Jones");
                                QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                            });
        // In both cases the count stays 1 in memory and on disk, one message names the file with
        // the failing layer's error text, and the list still holds only Smith.
        QCOMPARE(m_book->Header.PersonCount, qint16(1));
        QCOMPARE(fileBytes().left(2), QByteArray("\x01\x00", 2));
        QCOMPARE(m_desktop->messages.shown.size(), 1);
        QVERIFY(m_desktop->messages.shown[0].text.contains("BOOK.TLM"));
        QVERIFY(m_desktop->messages.shown[0].text.contains("No space left on device"));
        QCOMPARE(m_form->listbox()->items(), QStringList{"Smith, Anna"});
    }
}

void TestPersonCommands::addByKeyboardAlone()
{
    // Flags {1,1,1,0,0,0} give the postal box and two one-line rows, the order the Tab checks walk
    // through.
    open(bookOf({{"Smith", "Anna"}}, {1, 1, 1, 0, 0, 0}));
    // Alt+A on the main window opens Add, with the focus in the last-name box.
    runDialog<EditForm>([this] { QTest::keyClick(m_form.get(), Qt::Key_A, Qt::AltModifier); },
                        [](EditForm *add) {
                            QCOMPARE(QApplication::focusWidget(), add->LastNameText());
                            QTest::keyClicks(QApplication::focusWidget(), "Jones");
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                            QCOMPARE(QApplication::focusWidget(), add->FirstNameText());
                            QTest::keyClicks(QApplication::focusWidget(), "Jo");
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                            QCOMPARE(QApplication::focusWidget(), add->PostalText());
                            // Enter starts a new line here instead of pressing OK.
                            QTest::keyClicks(QApplication::focusWidget(), "1 Road");
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                            QTest::keyClicks(QApplication::focusWidget(), "Town");
                            QVERIFY(add->isVisible());
                            // While the multi-line postal box has the focus, OK is not the default
                            // button, so Enter stays in the box.
                            QVERIFY(!add->OkButton()->isDefault());
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                            QCOMPARE(QApplication::focusWidget(), add->DynamicText(0)); // telephone
                            // Leaving the postal box makes OK the default button again.
                            QVERIFY(add->OkButton()->isDefault());
                            QTest::keyClicks(QApplication::focusWidget(), "555");
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                            QCOMPARE(QApplication::focusWidget(), add->DynamicText(1)); // e-mail
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                            // After the last field comes OK, then Cancel; the two Shift+Tabs from
                            // Cancel go back to the e-mail row.
                            QCOMPARE(QApplication::focusWidget(), add->OkButton());
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                            QCOMPARE(QApplication::focusWidget(), add->CancelButton());
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
                            // Enter in a one-line box presses OK.
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                            QVERIFY(!add->isVisible());
                        });
    QCOMPARE(slotBytes(fileBytes(), 2),
             HandBuilt::slot({"Jones", "Jo", "1 Road\r\nTown", "", "555", "", "", ""}));

    // Escape cancels.
    const QByteArray before = fileBytes();
    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                        [](EditForm *add) {
                            QTest::keyClicks(add->LastNameText(), "Nobody");
                            QTest::keyClick(add->LastNameText(), Qt::Key_Escape);
                            QVERIFY(!add->isVisible());
                        });
    QCOMPARE(fileBytes(), before);
}

void TestPersonCommands::viewFromEveryStart_data()
{
    // Each row opens View a different way on the same selected person.
    QTest::addColumn<QString>("start");
    QTest::newRow("button") << "button";
    QTest::newRow("Enter in the list") << "enter";
    QTest::newRow("keypad Enter in the list") << "keypad enter";
    QTest::newRow("menu item") << "menu";
    QTest::newRow("double-click") << "double-click";
}

void TestPersonCommands::viewFromEveryStart()
{
    QFETCH(QString, start);
    // Flags {1,1,1,0,0,0} give two one-line rows, so DynamicText(1) below holds the e-mail.
    open(bookOf(Four, {1, 1, 1, 0, 0, 0}));
    m_form->listbox()->select(2); // "Cole, C", in slot 1
    const QByteArray before = fileBytes();
    // The dialog must sit 175 units right of and below the main window's outer top-left corner, in
    // the units Twips::toPixels turns into pixels.
    const QPoint expected = Twips::toPixels(WindowPlacement::outerTopLeft(m_form.get()) + QPoint(175, 175));
    runDialog<ViewPersonForm>(
        [&] {
            SortedListBox *list = m_form->listbox();
            if (start == "button")
                QTest::mouseClick(button("ViewButton"), Qt::LeftButton);
            else if (start == "enter")
                QTest::keyClick(list, Qt::Key_Return);
            else if (start == "keypad enter")
                QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
            else if (start == "menu")
                menuItem("ViewMenuItem")->trigger();
            else {
                // A real double-click: a click, then the second press that makes it double.
                const QPoint at = list->visualRect(list->model()->index(2, 0)).center();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            }
        },
        [&](ViewPersonForm *view) {
            // Cole is in slot 1 but third in the list, so seeing Cole proves the list index was
            // mapped to the right slot.
            QCOMPARE(view->LastNameText()->text(), QString("Cole"));
            QCOMPARE(view->DynamicText(1)->text(), QString("c@x"));
            QCOMPARE(view->pos(), expected);
            // No busy cursor is left up while the dialog waits for the user.
            QCOMPARE(QApplication::overrideCursor(), nullptr);
            // Enter closes View; the selection and the file must stay as they were.
            QTest::keyClick(view, Qt::Key_Return);
        });
    QCOMPARE(m_form->listbox()->selectedIndex(), 2);
    QCOMPARE(fileBytes(), before);
}

void TestPersonCommands::vanishedPersonIsReported_data()
{
    // Each row names a control (a button or a menu action), the message expected, and whether the
    // list is read again afterwards.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("refreshed");
    QTest::newRow("view") << "ViewButton" << "Error, could not find selection!!!" << false;
    // Edit leaves no gone person in the list to try again.
    QTest::newRow("edit") << "EditMenuItem" << "Error!!! Could not locate record!" << true;
    QTest::newRow("remove") << "RemoveButton" << "Error!!! Could not locate record!" << false;
}

void TestPersonCommands::vanishedPersonIsReported()
{
    QFETCH(QString, command);
    QFETCH(QString, message);
    QFETCH(bool, refreshed);
    open(bookOf(Four));
    m_form->listbox()->select(1); // "Bell, B"
    // Another program renames the person behind the list's back.
    QList<Person> changed = Four;
    // Four[3] is slot 4, Bell: the file now has "Bolt, B" while the list still shows "Bell, B" at
    // index 1.
    changed[3] = {"Bolt", "B"};
    writeFile(m_path, bookOf(changed));
    const QByteArray before = fileBytes();
    bool cursorWasBack = false;
    // Runs as each message appears and records whether the busy cursor had been taken down by
    // then.
    m_desktop->messages.onShow = [&] { cursorWasBack = QApplication::overrideCursor() == nullptr; };

    // A button of that name is tried first; the Edit row names a menu action, which has no button.
    if (auto *b = button(qPrintable(command)))
        QTest::mouseClick(b, Qt::LeftButton);
    else
        menuItem(qPrintable(command))->trigger();

    // Exactly one Plain message titled "Tollimer", no write, and the count stays 4.
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QCOMPARE(m_desktop->messages.shown[0].text, message);
    QCOMPARE(m_desktop->messages.shown[0].style, MessageBoxes::Plain);
    QCOMPARE(m_desktop->messages.shown[0].title, QString("Tollimer"));
    QVERIFY(cursorWasBack);
    QCOMPARE(fileBytes(), before);
    QCOMPARE(m_book->Header.PersonCount, qint16(4));
    QCOMPARE(m_form->listbox()->items().contains("Bell, B"), !refreshed);
    QCOMPARE(m_form->listbox()->items().contains("Bolt, B"), refreshed);
}

// Another program removed Cole: the last slot (Bell) moved into Cole's and the count went down,
// leaving Bell's old bytes behind the count. The refreshed list is the book's, Bell once.
void TestPersonCommands::editOfAPersonRemovedElsewhereListsTheBookAsItIs()
{
    open(bookOf(Four));
    m_form->listbox()->select(2); // "Cole, C"
    QByteArray removed = bookOf({Four[3], Four[1], Four[2], Four[3]});
    removed[0] = 3;
    writeFile(m_path, removed);

    menuItem("EditMenuItem")->trigger();

    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QCOMPARE(m_desktop->messages.shown[0].text, QString("Error!!! Could not locate record!"));
    QCOMPARE(fileBytes(), removed);
    // The count in memory follows the file to 3.
    QCOMPARE(m_book->Header.PersonCount, qint16(3));
    QCOMPARE(m_form->listbox()->items(), QStringList({"Abel, A", "Bell, B", "Dunn, D"}));
}

// An Add that another program's change of the book stopped loses nothing the user typed: it is
// offered again, laid out for the book as it now is, and its OK adds the person.
void TestPersonCommands::addRefusedForAChangedBookOffersTheTypingAgain()
{
    open(bookOf(Four));
    QList<Person> grown = Four;
    grown.append({"Evans", "Eve", "", "e@x"});
    // The file now holds five persons while the window still lists four.
    writeFile(m_path, bookOf(grown));

    std::unique_ptr<ModalAnswer> offeredAgain;
    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                        [&](EditForm *add) {
                            QTest::keyClicks(add->LastNameText(), "New");
                            QTest::keyClicks(add->FirstNameText(), "Nina");
                            QTest::keyClicks(add->PostalText(), "1 Road");
                            // Armed before OK is pressed, so it is ready for the dialog the
                            // refusal opens again.
                            offeredAgain = std::make_unique<ModalAnswer>([this](QWidget *modal) {
                                auto *again = qobject_cast<EditForm *>(modal);
                                QVERIFY(again);
                                // Meanwhile the list shows the other program's person.
                                QVERIFY(m_form->listbox()->items().contains("Evans, Eve"));
                                QCOMPARE(again->LastNameText()->text(), QString("New"));
                                QCOMPARE(again->FirstNameText()->text(), QString("Nina"));
                                QCOMPARE(again->PostalText()->toPlainText(), QString("1 Road"));
                                QTest::mouseClick(again->OkButton(), Qt::LeftButton);
                            });
                            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                        });
    // The second dialog may come after runDialog has returned, so the test waits up to 30 seconds
    // for it to have been answered.
    QTRY_VERIFY2_WITH_TIMEOUT(offeredAgain->appeared(), "the typing was not offered again", 30000);

    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY(m_desktop->messages.shown[0].text.contains("changed by another program"));
    // Four, the other program's Evans and New make 6: in memory, in the list and in the file's
    // count; the refusal is the only message.
    QCOMPARE(m_book->Header.PersonCount, qint16(6));
    QCOMPARE(m_form->listbox()->count(), 6);
    QVERIFY(m_form->listbox()->items().contains("New, Nina"));
    QCOMPARE(fileBytes().left(2), QByteArray("\x06\x00", 2));
}

void TestPersonCommands::editWritesBackIntoItsOwnSlot_data()
{
    // listIndex is the person's place in the sorted list, slot where its record sits.
    QTest::addColumn<int>("listIndex");
    QTest::addColumn<int>("slot");
    // Cole is third in the list and in slot 1; Bell is second and in the last slot, 4.
    QTest::newRow("slot 1") << 2 << 1;   // Cole
    QTest::newRow("last slot") << 1 << 4; // Bell
}

void TestPersonCommands::editWritesBackIntoItsOwnSlot()
{
    QFETCH(int, listIndex);
    QFETCH(int, slot);
    // Only the telephone is shown; e-mail, postal and the user fields are hidden and kept.
    QList<Person> persons = Four;
    // Leading spaces in postal and telephone, and a value in user field 3, show what an OK keeps
    // and what it trims.
    for (Person &p : persons) {
        p.postal = "  1 Road";
        p.telephone = "  555-0";
        p.user3 = "kept";
    }
    open(bookOf(persons, {0, 0, 1, 0, 0, 0}));
    m_form->listbox()->select(listIndex);
    const QByteArray before = fileBytes();
    runDialog<ChangeForm>([this] { menuItem("EditMenuItem")->trigger(); },
                          [](ChangeForm *edit) {
                              // The box shows the telephone without its leading spaces.
                              QCOMPARE(edit->DynamicText(0)->text(), QString("555-0"));
                              // Typed with a trailing space; the slot must hold "555-9" without
                              // it, while the hidden postal keeps its two leading spaces.
                              edit->DynamicText(0)->setText("555-9 ");
                              QTest::mouseClick(edit->OkButton(), Qt::LeftButton);
                          });
    const QByteArray after = fileBytes();
    Person edited = persons[slot - 1];
    edited.telephone = "555-9";
    QCOMPARE(slotBytes(after, slot), HandBuilt::slot(edited));
    // Every other slot must keep its bytes from before the edit.
    for (int k = 1; k <= 4; ++k) {
        if (k != slot)
            QCOMPARE(slotBytes(after, k), slotBytes(before, k));
    }
    // The 194 bytes before slot 1 are left as they were.
    QCOMPARE(after.left(194), before.left(194));
    // The edited person stays selected.
    QCOMPARE(m_form->listbox()->selectedIndex(), listIndex);
}

void TestPersonCommands::editOkWithoutChangeDropsLeadingSpaces()
{
    QList<Person> persons = Four;
    // Dunn, in slot 3, gets leading spaces in the postal and e-mail, which the default flags show,
    // and in the last field, which they hide.
    persons[2] = {"Dunn", "D", "  1 Road\r\nTown", "  d@x", "", "", "", "  hidden"};
    open(bookOf(persons));
    m_form->listbox()->select(3); // Dunn, in slot 3
    const QByteArray before = fileBytes();
    runDialog<ChangeForm>([this] { menuItem("EditMenuItem")->trigger(); },
                          [](ChangeForm *edit) {
                              // Clicking into the e-mail box and pressing Enter is an OK without
                              // any change.
                              QTest::mouseClick(edit->DynamicText(0), Qt::LeftButton);
                              QTest::keyClick(edit->DynamicText(0), Qt::Key_Return);
                          });
    const QByteArray after = fileBytes();
    // The shown postal and e-mail lose their leading spaces; the hidden field keeps "  hidden".
    QCOMPARE(slotBytes(after, 3), HandBuilt::slot({"Dunn", "D", "1 Road\r\nTown", "d@x", "", "", "", "  hidden"}));
    // Everything before slot 3 and from slot 4 on is unchanged.
    QCOMPARE(after.left(194 + 2 * 1325), before.left(194 + 2 * 1325));
    QCOMPARE(after.mid(194 + 3 * 1325), before.mid(194 + 3 * 1325));
    QCOMPARE(m_form->listbox()->selectedIndex(), 3);
}

void TestPersonCommands::unchangedEditOkKeepsEveryByte()
{
    // Three persons whose fields, between them, hold every byte from 0x01 to 0xFF: each
    // field is a window onto the bytes 0x01..0xFF repeated, so no value starts with a space.
    QByteArray cycle;
    // The 255 values 0x01 to 0xFF, repeated four times to 1020 bytes, so every window the fields
    // take stays inside.
    for (int b = 1; b < 256; ++b)
        cycle += char(b);
    cycle = cycle.repeated(4);
    QList<QByteArray> records;
    for (int s = 0; s < 3; ++s) {
        // Person s takes its field of width w from offset s * w: the widest, 240 for s = 2, is
        // bytes 480 to 719 of the 1020.
        auto field = [&](int width) { return cycle.mid(s * width, width); };
        Person p{field(120), field(120), field(240), field(120), field(120), field(120), field(120), field(120)};
        // The full name is set as well, so it too is 240 bytes drawn from the cycle.
        p.full = field(240);
        records.append(HandBuilt::slot(p));
    }
    // Count 3 and all six flags on, so every field has a box an OK could rewrite.
    const QByteArray book = HandBuilt::book(HandBuilt::header({3, {1, 1, 1, 1, 1, 1}, {"One", "Two", "Three"}}), records);
    open(book);
    // OK on each person in turn, with all three slots checked after each.
    for (int item = 0; item < 3; ++item) {
        m_form->listbox()->select(item);
        runDialog<ChangeForm>([this] { menuItem("EditMenuItem")->trigger(); },
                              [](ChangeForm *edit) { QTest::mouseClick(edit->OkButton(), Qt::LeftButton); });
        for (int k = 1; k <= 3; ++k) {
            const QByteArray after = slotBytes(fileBytes(), k);
            for (int at = 0; at < 1320; ++at) {
                // The first differing byte fails the test, naming the slot, the offset and both
                // values in hex.
                if (after[at] != records[k - 1][at])
                    QFAIL(qPrintable(QStringLiteral("slot %1, offset %2: 0x%3 became 0x%4")
                                         .arg(k).arg(at)
                                         .arg(quint8(records[k - 1][at]), 2, 16, QLatin1Char('0'))
                                         .arg(quint8(after[at]), 2, 16, QLatin1Char('0'))));
            }
        }
    }
    // Finally the whole file, header included, must be byte for byte as written.
    QCOMPARE(fileBytes(), book);
}

void TestPersonCommands::editClosedWithoutOkWritesNothing_data()
{
    // Three ways of closing the edit dialog other than OK.
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close button") << "close";
}

void TestPersonCommands::editClosedWithoutOkWritesNothing()
{
    QFETCH(QString, how);
    QList<Person> persons = Four;
    persons[0].email = "  padded@x"; // an OK would drop these spaces
    open(bookOf(persons));
    m_form->listbox()->select(2);
    const QByteArray before = fileBytes();
    runDialog<ChangeForm>([this] { menuItem("EditMenuItem")->trigger(); },
                          [&](ChangeForm *edit) {
                              // A change is typed first, so closing must throw it away.
                              edit->DynamicText(0)->setText("changed@x");
                              if (how == "cancel")
                                  QTest::mouseClick(edit->CancelButton(), Qt::LeftButton);
                              else if (how == "escape")
                                  QTest::keyClick(edit->DynamicText(0), Qt::Key_Escape);
                              else
                                  QVERIFY(edit->close());
                          });
    // Nothing is written, not even the leading-space trim an OK would make to Cole's e-mail, and
    // Cole stays selected.
    QCOMPARE(fileBytes(), before);
    QCOMPARE(m_form->listbox()->selectedIndex(), 2);
}

void TestPersonCommands::editOkAfterKeyVanishedWritesNothing()
{
    open(bookOf(Four));
    m_form->listbox()->select(0); // Abel, in slot 2
    QList<Person> changed = Four;
    // Slot 2 renamed, so the key being edited no longer exists when OK is pressed.
    changed[1] = {"Ames", "A"};
    const QByteArray replaced = bookOf(changed);
    runDialog<ChangeForm>([this] { menuItem("EditMenuItem")->trigger(); },
                          [&](ChangeForm *edit) {
                              writeFile(m_path, replaced); // another program, while the dialog is open
                              edit->DynamicText(0)->setText("new@x");
                              QTest::mouseClick(edit->OkButton(), Qt::LeftButton);
                          });
    // The file is the other program's, untouched by the OK, and one message says nothing was
    // written.
    QCOMPARE(fileBytes(), replaced);
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY(m_desktop->messages.shown[0].text.contains("Nothing was written"));
}

void TestPersonCommands::editNeverChangesTheKey()
{
    // A last name stored with a trailing space: the read-only box shows it trimmed, so names
    // rebuilt from the boxes would make "Smith, Anna" of the key "Smith , Anna".
    open(bookOf({{"Smith ", "Anna", "", "old@x"}}));
    runDialog<ChangeForm>([this] { menuItem("EditMenuItem")->trigger(); },
                          [](ChangeForm *edit) {
                              edit->DynamicText(0)->setText("new@x");
                              QTest::mouseClick(edit->OkButton(), Qt::LeftButton);
                          });
    // The key's trailing space survives in the slot and in the list; only the e-mail changed.
    QCOMPARE(slotBytes(fileBytes(), 1), HandBuilt::slot({"Smith ", "Anna", "", "new@x"}));
    QCOMPARE(m_form->listbox()->items(), QStringList{"Smith , Anna"});
}

void TestPersonCommands::editSelectsLastItemWhenListShrank()
{
    open(bookOf(Four));
    m_form->listbox()->select(3); // Dunn
    runDialog<ChangeForm>([this] { menuItem("EditMenuItem")->trigger(); },
                          [&](ChangeForm *edit) {
                              // Four.mid(0, 3) + Four.mid(3) is Four again; with a count of 2 only
                              // Cole and Abel count.
                              writeFile(m_path, bookOf(Four.mid(0, 3) + Four.mid(3), PostalAndEmail, 2));
                              // The in-memory count is set to match the file.
                              m_book->Header.PersonCount = 2;
                              // Cancel still relists the book: two items, and with Dunn's index 3
                              // past the end the selection goes to the last, index 1.
                              QTest::mouseClick(edit->CancelButton(), Qt::LeftButton);
                          });
    QCOMPARE(m_form->listbox()->count(), 2);
    QCOMPARE(m_form->listbox()->selectedIndex(), 1);
}

void TestPersonCommands::editByKeyboard()
{
    open(bookOf({{"Smith", "Anna", "1 Road", "a@x"}}));
    // Alt+P opens the Person menu as a popup, and E in it picks Edit.
    runDialog<ChangeForm>([this] { QTest::keyClick(m_form.get(), Qt::Key_P, Qt::AltModifier);
                                   QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_E); },
                          [](ChangeForm *edit) {
                              // The edit dialog starts in the postal box, ahead of the read-only
                              // name boxes.
                              QCOMPARE(QApplication::focusWidget(), edit->PostalText());
                              // The cursor goes to the end so the break comes after "1 Road".
                              edit->PostalText()->moveCursor(QTextCursor::End);
                              QTest::keyClick(edit->PostalText(), Qt::Key_Return);
                              QTest::keyClicks(edit->PostalText(), "Town");
                              QVERIFY(edit->isVisible());
                              QTest::keyClick(edit->PostalText(), Qt::Key_Tab);
                              QCOMPARE(QApplication::focusWidget(), edit->DynamicText(0));
                              // Enter in the one-line e-mail row presses OK.
                              QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                              QVERIFY(!edit->isVisible());
                          });
    // The new line is stored as CR LF.
    QCOMPARE(slotBytes(fileBytes(), 1), HandBuilt::slot({"Smith", "Anna", "1 Road\r\nTown", "a@x"}));
}

void TestPersonCommands::removeMovesLastSlotAndSelectsNeighbour_data()
{
    // List order: Abel (slot 2), Bell (slot 4), Cole (slot 1), Dunn (slot 3).
    QTest::addColumn<int>("listIndex");
    QTest::addColumn<int>("emptiedSlot");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<int>("selected");
    // A removal copies the last slot's record, Bell's in slot 4, into the emptied slot; the
    // selection keeps its index, which now names the next person, except after the last item,
    // where it moves to the new last, index 2.
    QTest::newRow("first item") << 0 << 2 << QStringList{"Bell, B", "Cole, C", "Dunn, D"} << 0;
    QTest::newRow("second item") << 1 << 4 << QStringList{"Abel, A", "Cole, C", "Dunn, D"} << 1;
    QTest::newRow("third item, first slot") << 2 << 1 << QStringList{"Abel, A", "Bell, B", "Dunn, D"} << 2;
    QTest::newRow("last item") << 3 << 3 << QStringList{"Abel, A", "Bell, B", "Cole, C"} << 2;
}

void TestPersonCommands::removeMovesLastSlotAndSelectsNeighbour()
{
    QFETCH(int, listIndex);
    QFETCH(int, emptiedSlot);
    QFETCH(QStringList, remaining);
    QFETCH(int, selected);
    // Each row runs through the button and through the menu item, each time on a newly opened
    // book.
    for (const bool byMenu : {false, true}) {
        open(bookOf(Four));
        m_form->listbox()->select(listIndex);
        const QByteArray before = fileBytes();
        if (byMenu)
            menuItem("RemoveMenuItem")->trigger();
        else
            QTest::mouseClick(button("RemoveButton"), Qt::LeftButton);

        const QByteArray after = fileBytes();
        // The file keeps its length; only the count in the first two bytes drops to 3.
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.left(2), QByteArray("\x03\x00", 2));
        // The last slot's record takes the removed one's place and stays where it was too.
        QCOMPARE(slotBytes(after, emptiedSlot), slotBytes(before, 4));
        QCOMPARE(slotBytes(after, 4), slotBytes(before, 4));
        QCOMPARE(m_form->listbox()->items(), remaining);
        QCOMPARE(m_form->listbox()->selectedIndex(), selected);
        // No message for any of them.
        QVERIFY(m_desktop->messages.shown.isEmpty());
    }
}

void TestPersonCommands::undoAndRedoByKeys_data()
{
    // label is the command's name as the Undo and Redo items show it.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("label");
    // List order: Abel, Bell, Cole, Dunn; Abel is selected.
    QTest::newRow("remove") << "remove" << "Remove Abel, A";
    QTest::newRow("add") << "add" << "Add Jones, Jo";
    QTest::newRow("edit") << "edit" << "Edit Abel, A";
    // Options changes the book too, and is undone as the person commands are.
    QTest::newRow("options") << "options" << "Options";
}

// As a user presses them: Ctrl+Z gives back the book's bytes from before the command, Ctrl+Shift+Z
// and Ctrl+Y those after it, and the menu names what each would take back.
void TestPersonCommands::undoAndRedoByKeys()
{
    QFETCH(QString, command);
    QFETCH(QString, label);
    open(bookOf(Four));
    // Before any command nothing can be undone and the item carries no name.
    QVERIFY(!menuItem("UndoMenuItem")->isEnabled());
    QCOMPARE(menuItem("UndoMenuItem")->text(), "&Undo");
    const QByteArray before = fileBytes();
    const QStringList listBefore = m_form->listbox()->items();
    if (command == "remove") {
        QTest::mouseClick(button("RemoveButton"), Qt::LeftButton);
    } else if (command == "add") {
        runDialog<EditForm>([this] { QTest::keyClick(m_form.get(), Qt::Key_A, Qt::AltModifier); },
                            [](EditForm *add) {
                                add->LastNameText()->setText("Jones");
                                add->FirstNameText()->setText("Jo");
                                QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                            });
    } else if (command == "edit") {
        runDialog<ChangeForm>([this] { menuItem("EditMenuItem")->trigger(); },
                              [](ChangeForm *edit) {
                                  edit->PostalText()->setPlainText("1 New Road");
                                  QTest::mouseClick(edit->OkButton(), Qt::LeftButton);
                              });
    } else {
        // The Options dialog is reached through the ConfigureButton action; toggling the telephone
        // box and OK changes the flags.
        runDialog<OptionsForm>([this] { menuItem("ConfigureButton")->trigger(); },
                               [](OptionsForm *options) {
                                   options->findChild<QCheckBox *>("TelephoneCheckBox")->click();
                                   QTest::mouseClick(options->findChild<QPushButton *>("OkButton"), Qt::LeftButton);
                               });
    }
    const QByteArray after = fileBytes();
    // Each command must have changed the file, or the undo checks would prove nothing. For Add the
    // file grows by a slot, so undone is before followed by that new slot; for the others after is
    // as long as before and undone equals before.
    QVERIFY(after != before);
    // An Add's slot stays past the count once it is undone, as a Remove leaves its last one.
    const QByteArray undone = before + after.mid(before.size());
    const QStringList listAfter = m_form->listbox()->items();
    // Back at the main window, as the user is once the dialog has closed.
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    // The Undo item names the command; Redo stays off until something is undone.
    QVERIFY(menuItem("UndoMenuItem")->isEnabled());
    QCOMPARE(menuItem("UndoMenuItem")->text(), "&Undo " + label);
    QVERIFY(!menuItem("RedoMenuItem")->isEnabled());

    QTest::keyClick(m_form.get(), Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Z restores the bytes and the list; with the one command undone, Undo is off and Redo
    // names it.
    QCOMPARE(fileBytes(), undone);
    QCOMPARE(m_form->listbox()->items(), listBefore);
    QCOMPARE(menuItem("RedoMenuItem")->text(), "&Redo " + label);
    QVERIFY(!menuItem("UndoMenuItem")->isEnabled());

    // Ctrl+Shift+Z redoes; after a further Ctrl+Z, Ctrl+Y redoes too.
    QTest::keyClick(m_form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(fileBytes(), after);
    QCOMPARE(m_form->listbox()->items(), listAfter);
    QTest::keyClick(m_form.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(fileBytes(), undone);
    QTest::keyClick(m_form.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(fileBytes(), after);
    QVERIFY(m_desktop->messages.shown.isEmpty());
}

void TestPersonCommands::recentlyRemovedPutsBack_data()
{
    QTest::addColumn<bool>("keyTakenSince");
    QTest::addColumn<QString>("backAs");
    QTest::newRow("key free") << false << "Abel, A";
    QTest::newRow("key taken since") << true << "Abel, A (2)";
}

// File › Recently Removed as a user goes through it: the removed persons newest first, one
// clicked and put back with its bytes as they were, under a free key where its own is taken.
void TestPersonCommands::recentlyRemovedPutsBack()
{
    QFETCH(bool, keyTakenSince);
    QFETCH(QString, backAs);
    open(bookOf(Four));
    // Abel's record, in slot 2, as it is before any removal.
    const QByteArray abel = slotBytes(fileBytes(), 2);
    m_form->listbox()->select(0);
    // Abel is index 0; once it is gone, index 0 is Bell.
    QTest::mouseClick(button("RemoveButton"), Qt::LeftButton); // Abel
    QTest::mouseClick(button("RemoveButton"), Qt::LeftButton); // Bell, its neighbour
    // A new person takes the key "Abel, A" while Abel is in the history.
    if (keyTakenSince) {
        runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                            [](EditForm *add) {
                                QTest::keyClicks(add->LastNameText(), "Abel");
                                QTest::keyClicks(add->FirstNameText(), "A");
                                QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                            });
    }
    QStringList offered;
    QStringList offeredAfter;
    runDialog<RecentlyRemovedForm>([this] { menuItem("RecentlyRemovedMenuItem")->trigger(); },
                                   [&](RecentlyRemovedForm *form) {
                                       auto *list = form->findChild<QTreeWidget *>("RemovedList");
                                       for (int i = 0; i < list->topLevelItemCount(); ++i)
                                           offered.append(list->topLevelItem(i)->text(0));
                                       // Newest first, so row 1 is Abel.
                                       QTreeWidgetItem *item = list->topLevelItem(1);
                                       QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                                         list->visualItemRect(item).center());
                                       QTest::mouseClick(form->findChild<QPushButton *>("PutBackButton"),
                                                         Qt::LeftButton);
                                       // Read after Put Back with the dialog still open: Abel has
                                       // left the list.
                                       for (int i = 0; i < list->topLevelItemCount(); ++i)
                                           offeredAfter.append(list->topLevelItem(i)->text(0));
                                       QTest::mouseClick(form->findChild<QPushButton *>("CloseButton"),
                                                         Qt::LeftButton);
                                   });
    QCOMPARE(offered, QStringList({"Bell, B", "Abel, A"}));
    QCOMPARE(offeredAfter, QStringList({"Bell, B"}));
    QVERIFY(m_form->listbox()->items().contains(backAs));
    const QByteArray after = fileBytes();
    // Four minus Abel and Bell leaves 2; Abel back makes 3, or 4 when the new Abel was added in
    // between.
    const int count = keyTakenSince ? 4 : 3;
    // The count fits its low byte; the high byte is zero.
    QCOMPARE(after.left(2), QByteArray(1, char(count)) + QByteArray(1, '\0'));
    if (keyTakenSince) {
        // With its key taken, the person comes back as "Abel, A (2)" and one message says so.
        QCOMPARE(m_desktop->messages.shown.size(), 1);
        QCOMPARE(m_desktop->messages.shown.constFirst().text,
                 "\"Abel, A\" is back as \"Abel, A (2)\": another person has that key now.");
    } else {
        // The very bytes the person had, in the slot after the last.
        QCOMPARE(slotBytes(after, count), abel);
        QVERIFY(m_desktop->messages.shown.isEmpty());
    }
}

void TestPersonCommands::clearHistoryByMenu_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("cancelled") << false;
    QTest::newRow("cleared") << true;
}

// Clearing asks first; once cleared, Undo and Recently Removed offer nothing and the book
// keeps every byte.
void TestPersonCommands::clearHistoryByMenu()
{
    QFETCH(bool, answer);
    open(bookOf(Four));
    m_form->listbox()->select(0);
    // Removing Abel puts an entry in the history, kept in a file beside the book whose name ends
    // in "-history".
    QTest::mouseClick(button("RemoveButton"), Qt::LeftButton);
    const QByteArray book = fileBytes();
    const QByteArray history = readFile(m_path + "-history");
    // The scripted answer to the one question: true clears, false cancels.
    m_desktop->messages.answers = {answer};
    menuItem("ClearHistoryMenuItem")->trigger();
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    // The question offers "&Clear History" and "Cancel", in that order.
    QCOMPARE(m_desktop->messages.buttons.value(0), QStringList({"&Clear History", "Cancel"}));
    // Neither answer touches the book.
    QCOMPARE(fileBytes(), book);
    // Undo stays possible only where the history was kept.
    QCOMPARE(menuItem("UndoMenuItem")->isEnabled(), !answer);
    if (!answer) {
        // A cancel leaves the history file byte for byte.
        QCOMPARE(readFile(m_path + "-history"), history);
        return;
    }
    // What the removed person's data was is gone from the disk, not only from the menus.
    QVERIFY(!readFile(m_path + "-history").contains("a@x"));
    // Seeded with a value, so the emptiness check fails should the callback never run.
    QStringList offered{"none read"};
    runDialog<RecentlyRemovedForm>([this] { menuItem("RecentlyRemovedMenuItem")->trigger(); },
                                   [&](RecentlyRemovedForm *form) {
                                       offered.clear();
                                       auto *list = form->findChild<QTreeWidget *>("RemovedList");
                                       for (int i = 0; i < list->topLevelItemCount(); ++i)
                                           offered.append(list->topLevelItem(i)->text(0));
                                   });
    // The cleared dialog lists no one.
    QVERIFY(offered.isEmpty());
}

void TestPersonCommands::removeOnlyPerson()
{
    open(bookOf({{"Smith", "Anna"}}));
    const QByteArray before = fileBytes();
    QTest::mouseClick(button("RemoveButton"), Qt::LeftButton);
    const QByteArray after = fileBytes();
    // Count 0, and every byte after it unchanged, the slot left behind the count.
    QCOMPARE(after.left(2), QByteArray("\x00\x00", 2));
    QCOMPARE(after.mid(2), before.mid(2));
    QCOMPARE(m_form->listbox()->count(), 0);
    // With nothing selected, View and Edit are disabled while Add and Configure stay on.
    QCOMPARE(m_form->listbox()->selectedIndex(), -1);
    QVERIFY(!button("ViewButton")->isEnabled());
    QVERIFY(!menuItem("EditMenuItem")->isEnabled());
    QVERIFY(button("AddButton")->isEnabled());
    QVERIFY(menuItem("ConfigureButton")->isEnabled());
}

void TestPersonCommands::selectionStaysOnAPersonAndNothingActsOnNothing()
{
    open(bookOf({{"Smith", "Anna"}}));
    const QByteArray before = fileBytes();
    SortedListBox *list = m_form->listbox();
    // A point in the viewport below the only item, 5 pixels above the bottom; the next check
    // confirms no item is there.
    const QPoint empty(list->viewport()->width() / 2, list->viewport()->height() - 5);
    QVERIFY(!list->indexAt(empty).isValid());
    // Clicking empty space leaves Smith selected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, empty);
    QCOMPARE(list->selectedText(), QString("Smith, Anna"));
    const QPoint item = list->visualRect(list->model()->index(0, 0)).center();
    // Ctrl+click on the selected item would toggle it off in a multi-selection; here it stays.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, item);
    QCOMPARE(list->selectedText(), QString("Smith, Anna"));
    // Ctrl+Space does not take the selection away either.
    QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(list->selectedText(), QString("Smith, Anna"));

    // Should a selection ever go, Remove does not pick the only person on its own.
    list->selectionModel()->clearSelection();
    QTest::mouseClick(button("RemoveButton"), Qt::LeftButton);
    QCOMPARE(fileBytes(), before);
    QCOMPARE(list->count(), 1);
}

void TestPersonCommands::bookChangedByAnotherProgramIsShownAsItIs_data()
{
    QTest::addColumn<QString>("command");
    // Each row names the control that starts the command.
    QTest::newRow("add") << "AddButton";
    QTest::newRow("edit") << "EditMenuItem";
    QTest::newRow("remove") << "RemoveButton";
    QTest::newRow("options OK") << "ConfigureButton";
}

// Another program adds a person while this one lists the book; the next command writes nothing,
// says why, and lists the book as it now is.
void TestPersonCommands::bookChangedByAnotherProgramIsShownAsItIs()
{
    QFETCH(QString, command);
    open(bookOf(Four));
    m_form->listbox()->select(1);
    QList<Person> grown = Four;
    grown.append({"Evans", "Eve", "", "e@x"});
    // Evans added: five persons on disk while four are listed.
    writeFile(m_path, bookOf(grown));
    const QByteArray theirs = fileBytes();

    // A button of that name first, else the menu action.
    auto start = [&] {
        if (auto *b = button(qPrintable(command)))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            menuItem(qPrintable(command))->trigger();
    };
    std::unique_ptr<ModalAnswer> offeredAgain;
    if (command == "AddButton") {
        runDialog<EditForm>(start, [&](EditForm *add) {
            QTest::keyClicks(add->LastNameText(), "New");
            // The typing comes back in a new dialog; this user cancels it.
            offeredAgain = std::make_unique<ModalAnswer>([](QWidget *modal) {
                auto *again = qobject_cast<EditForm *>(modal);
                QVERIFY(again);
                QCOMPARE(again->LastNameText()->text(), QString("New"));
                QTest::mouseClick(again->CancelButton(), Qt::LeftButton);
            });
            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
        });
        // Waits up to 30 seconds for the dialog offered again to be answered.
        QTRY_VERIFY2_WITH_TIMEOUT(offeredAgain->appeared(), "the typing was not offered again", 30000);
    } else if (command == "EditMenuItem") {
        // Edit: a postal change and OK.
        runDialog<ChangeForm>(start, [](ChangeForm *edit) {
            QTest::keyClicks(edit->PostalText(), "1 Road");
            QTest::mouseClick(edit->OkButton(), Qt::LeftButton);
        });
    } else if (command == "ConfigureButton") {
        // Options: the telephone box toggled and OK.
        runDialog<OptionsForm>(start, [](OptionsForm *options) {
            QTest::mouseClick(options->TelephoneCheckBox(), Qt::LeftButton);
            QTest::mouseClick(options->OkButton(), Qt::LeftButton);
        });
    } else {
        // Remove acts at once, with no dialog.
        start();
    }

    // Every command leaves the other program's bytes, and no journal file stays beside the book.
    QCOMPARE(fileBytes(), theirs);
    QVERIFY(!QFileInfo::exists(m_path + "-journal"));
    // One message naming the book; the book is relisted with Evans and a selection.
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY(m_desktop->messages.shown[0].text.contains("changed by another program"));
    QVERIFY(m_desktop->messages.shown[0].text.contains("BOOK.TLM"));
    QCOMPARE(m_book->Header.PersonCount, qint16(5));
    QCOMPARE(m_form->listbox()->count(), 5);
    QVERIFY(m_form->listbox()->items().contains("Evans, Eve"));
    QVERIFY(m_form->listbox()->selectedIndex() >= 0);

    // The next command goes through on the book as it is now.
    QTest::mouseClick(button("RemoveButton"), Qt::LeftButton);
    // Remove works on the relisted book: the count goes from 5 to 4, with no second message.
    QCOMPARE(m_book->Header.PersonCount, qint16(4));
    QCOMPARE(fileBytes().left(2), QByteArray("\x04\x00", 2));
    QCOMPARE(m_desktop->messages.shown.size(), 1);
}

// 239 characters and a break fit the box's 240, but the break is stored as CR LF: 241 bytes.
// The break is refused, rather than cut to a lone CR on disk.
void TestPersonCommands::addressThatFitsInCharactersButNotInBytesIsRefused()
{
    open(bookOf({}));
    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                        [](EditForm *add) {
                            QTest::keyClicks(add->LastNameText(), "Smith");
                            add->PostalText()->setFocus();
                            // 239 characters; the Return after them would need two bytes more.
                            QTest::keyClicks(add->PostalText(), QString(239, 'a'));
                            QTest::keyClick(add->PostalText(), Qt::Key_Return);
                            // The refused break is not in what the box would store.
                            QCOMPARE(add->PostalText()->storedText(), QString(239, 'a'));
                            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                        });
    // The postal field is the 240 bytes at offset 480 of the slot.
    const QByteArray postal = slotBytes(fileBytes(), 1).mid(480, 240);
    // The 239 characters and one space of padding, with no lone CR.
    QCOMPARE(postal, QByteArray(239, 'a') + ' ');
}

// Window A opens Edit; another instance changes the same person's e-mail and saves; A presses OK
// having changed only the address. Nothing is written blind: A is told, and its change is
// offered again over the other's, so that both land.
void TestPersonCommands::editOverAnotherWindowsEditOffersTheChangesAgain()
{
    open(bookOf(Four));
    m_form->listbox()->select(0); // Abel, in slot 2
    int dialogs = 0;
    QString offeredEmail;
    // Polls for the modal dialogs, since they open inside the trigger below and only close when
    // answered.
    QTimer answering;
    connect(&answering, &QTimer::timeout, this, [&] {
        auto *edit = qobject_cast<ChangeForm *>(QApplication::activeModalWidget());
        // Acts only on a visible ChangeForm not answered yet; the property marks each dialog so a
        // later tick does not answer it twice.
        if (!edit || !edit->isVisible() || edit->property("answered").toBool())
            return;
        edit->setProperty("answered", true);
        // In the first dialog the other program changes Abel's e-mail on disk while the dialog is
        // open, and then this user changes the postal address.
        if (++dialogs == 1) {
            QProcess other;
            // A separate program given the book, a key and a new e-mail; it must finish within 20
            // seconds with exit code 0.
            other.start(QStringLiteral(BOOKWRITER_PATH), {m_path, "--email", "Abel, A", "abel@elsewhere"});
            QVERIFY(other.waitForFinished(20000));
            QCOMPARE(other.exitCode(), 0);
            edit->PostalText()->setPlainText("1 New Road");
        } else {
            // The second dialog is the one offered after the refusal: it shows the other's e-mail
            // and still holds this user's postal change.
            offeredEmail = edit->DynamicText(0)->text();
            QCOMPARE(edit->PostalText()->toPlainText(), QString("1 New Road"));
        }
        QTest::mouseClick(edit->OkButton(), Qt::LeftButton);
    });
    // Started before the trigger, as the dialogs open within it.
    answering.start(5);
    menuItem("EditMenuItem")->trigger();
    answering.stop();

    // Two dialogs, one message, and slot 2 holds both changes.
    QCOMPARE(dialogs, 2);
    QCOMPARE(offeredEmail, QString("abel@elsewhere"));
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY2(m_desktop->messages.shown[0].text.contains("changed by another program"),
             qPrintable(m_desktop->messages.shown[0].text));
    QCOMPARE(slotBytes(fileBytes(), 2), HandBuilt::slot({"Abel", "A", "1 New Road", "abel@elsewhere"}));
}

// A list that cannot be read again after Add keeps what it showed (the disk holds at least
// that) and says it may be out of date; it never shows a book emptier than the disk.
void TestPersonCommands::failedRereadKeepsTheLastGoodList()
{
    auto files = std::make_unique<FailingFiles>();
    FailingFiles *failing = files.get();
    open(bookOf(Four), std::move(files));
    m_form->listbox()->select(2);
    const QStringList before = m_form->listbox()->items();
    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                        [&](EditForm *add) {
                            QTest::keyClicks(add->LastNameText(), "Evans");
                            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                            // Reads fail only from after the OK, so the add itself is written and
                            // the reading back that follows it fails.
                            failing->failReads = true;
                        });
    // Reads work again before the checks.
    failing->failReads = false;
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY2(m_desktop->messages.shown[0].text.contains("may be out of date"), qPrintable(m_desktop->messages.shown[0].text));
    // The list, the selection and View stay as they were.
    QCOMPARE(m_form->listbox()->items(), before);
    QCOMPARE(m_form->listbox()->selectedIndex(), 2);
    QVERIFY(button("ViewButton")->isEnabled());
    // The disk holds 5 persons, Evans among them, while the list shows the 4 it had.
    QCOMPARE(decodeHeader(fileBytes()).PersonCount, qint16(5));
}

// Another instance stopped while it held the lock: the one Add waits once under the busy
// pointer, says so once, and the window stays as it was.
void TestPersonCommands::lockHeldByAStoppedProgramIsReportedOnce()
{
    open(bookOf(Four));
    m_form->listbox()->select(1);
    const QStringList before = m_form->listbox()->items();
    // A second open of the book by this process; flock locks on separate opens conflict even
    // within one process, so the window meets a held lock.
    QFile held(m_path);
    QVERIFY(held.open(QIODevice::ReadOnly));
    QVERIFY(::flock(held.handle(), LOCK_EX) == 0);
    int waits = 0;
    bool busyWhileWaiting = false;
    // The book's own indicator is kept and still called, so the cursor behaves as it would without
    // the wrapper.
    auto shown = m_book->waitIndicator;
    m_book->waitIndicator = [&](bool waiting) {
        waits += waiting ? 1 : 0;
        shown(waiting);
        // Records whether a busy cursor was up during a wait.
        busyWhileWaiting = busyWhileWaiting || (waiting && QApplication::overrideCursor() != nullptr);
    };
    bool cursorWasBack = false;
    m_desktop->messages.onShow = [&] { cursorWasBack = QApplication::overrideCursor() == nullptr; };
    runDialog<EditForm>([this] { QTest::mouseClick(button("AddButton"), Qt::LeftButton); },
                        [](EditForm *add) {
                            QTest::keyClicks(add->LastNameText(), "Evans");
                            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                        });
    // One wait, a busy cursor during it, and the cursor gone by the time the message shows.
    QCOMPARE(waits, 1);
    QVERIFY(busyWhileWaiting);
    QVERIFY(cursorWasBack);
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY2(m_desktop->messages.shown[0].text.contains("Another program is using the book"),
             qPrintable(m_desktop->messages.shown[0].text));
    QCOMPARE(m_form->listbox()->items(), before);
    QCOMPARE(m_form->listbox()->selectedIndex(), 1);
    // The file is unchanged; the lock goes when `held` closes at the end of the test.
    QCOMPARE(fileBytes(), bookOf(Four));
}

void TestPersonCommands::vanishedBookIsReportedAndNotMadeAgain_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("add") << "AddButton";
    QTest::newRow("edit") << "EditMenuItem";
    QTest::newRow("remove") << "RemoveButton";
    QTest::newRow("view") << "ViewButton";
}

// The book was renamed while open: no command makes an empty book at the old path; each says
// the book is gone, once, and the list stays as it was.
void TestPersonCommands::vanishedBookIsReportedAndNotMadeAgain()
{
    QFETCH(QString, command);
    open(bookOf(Four));
    m_form->listbox()->select(1);
    const QStringList before = m_form->listbox()->items();
    // The book is renamed away under the open window.
    QVERIFY(QFile::rename(m_path, m_path + ".moved"));

    // Answers any dialog a command opens: Add gets a name and OK, and any dialog still visible,
    // such as View's, is rejected.
    ModalAnswer answering([](QWidget *modal) {
        if (auto *add = qobject_cast<EditForm *>(modal)) {
            QTest::keyClicks(add->LastNameText(), "Evans");
            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
        }
        if (modal->isVisible())
            qobject_cast<QDialog *>(modal)->reject();
    });
    if (auto *b = button(qPrintable(command)))
        QTest::mouseClick(b, Qt::LeftButton);
    else
        menuItem(qPrintable(command))->trigger();

    // Nothing was made at the old path.
    QVERIFY(!QFileInfo::exists(m_path));
    // One message, naming the path.
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY2(m_desktop->messages.shown[0].text.contains("is no longer there")
                 && m_desktop->messages.shown[0].text.contains(m_path),
             qPrintable(m_desktop->messages.shown[0].text));
    QCOMPARE(m_form->listbox()->items(), before);
    QCOMPARE(m_form->listbox()->selectedIndex(), 1);
}

QTEST_MAIN(TestPersonCommands)
#include "tst_personcommands.moc"
