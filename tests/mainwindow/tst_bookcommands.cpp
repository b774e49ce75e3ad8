/*
 * Runs the main window's file commands against a fake desktop. Each test builds a TestDesktop, a
 * BookModule and a MainForm in that order, then queues file-chooser answers in newAnswers or
 * openAnswers; a chooser with none queued answers cancelled. It drives menus and dialogs with
 * simulated keys and clicks, then checks both the screen (title, list items, selection, enabled
 * controls) and the book's bytes on disk. Other tests build the New and Open file dialogs
 * directly, compare the windows' icons, settle each kind of hostile journal at start-up, and make
 * New fail at its first write.
 */
#include "dialogs/aboutform.h"
#include "dialogs/editform.h"
#include "dialogs/optionsform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "hostilejournals.h"
#include "testsupport.h"
#include "ui/filechooser.h"
#include "ui/icons.h"
#include "ui/twips.h"
#include "ui/windowplacement.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QDialogButtonBox>
#include <QtTest>

#include <optional>

#include <sys/stat.h>

namespace {

// The flags follow the Options dialog's order of postal, email, telephone (as
// newWithOkWritesTheNewBookHeader reads them), so this book shows email and telephone, and its
// first user field is captioned Birthday.
QByteArray bookOf(const QList<HandBuilt::Person> &persons)
{
    HandBuilt::Header h;
    h.flags = {0, 1, 1, 0, 0, 0};
    h.captions[0] = "Birthday";
    return HandBuilt::book(h, persons);
}

// This is the header a New with OK must write byte for byte: `count` persons, postal and email on,
// and every caption emptied.
QByteArray newBookHeader(int count = 0)
{
    HandBuilt::Header h;
    h.count = count;
    h.flags = {1, 1, 0, 0, 0, 0};
    h.captions[0] = h.captions[1] = h.captions[2] = "";
    return HandBuilt::header(h);
}

} // namespace

class TestBookCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void newWithOkWritesTheNewBookHeader();
    void newWithOptionsCancelledCreatesNoFileUntilTheFirstAdd();
    void newOverABookOfPersonsShowsAnEmptyBook();
    void cancelledNewAndOpenChangeNothing_data();
    void cancelledNewAndOpenChangeNothing();
    void openListsTheChosenBook();
    void openOfAnUnreadableFileKeepsTheOpenBook_data();
    void openOfAnUnreadableFileKeepsTheOpenBook();
    void configureStoresOptionsThatTheDialogsFollow();
    void aboutBoxClosesOnlyWithOk();
    void fileDialogsAreSetUpForBooks();
    void typedNameFindsABookWhateverTheCaseOfItsExtension_data();
    void typedNameFindsABookWhateverTheCaseOfItsExtension();
    void openFilterMatchesAnyCaseOfTheExtension();
    void everyWindowHasItsOwnIcon();
    void journalAtStartIsPutBackOrKeptAsideAndToldOnce_data();
    void journalAtStartIsPutBackOrKeptAsideAndToldOnce();
    void failedNewKeepsTheOpenBookAndLeavesNoFile();

private:
    void start(const QByteArray &bytes);
    QAction *menuItem(const char *name) const { return m_form->findChild<QAction *>(name); }
    bool enabled(const char *name) const;

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<BookModule> m_book;
    std::unique_ptr<MainForm> m_form;
};

void TestBookCommands::initTestCase()
{
    // Test mode sends QStandardPaths locations to test directories, so stored settings never touch
    // the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

void TestBookCommands::cleanup()
{
    // The form goes first because it was started on the book and the desktop that are reset after
    // it.
    m_form.reset();
    m_book.reset();
    m_desktop.reset();
}

// Starts the program on a book holding `bytes`, or on no book when `bytes` is null.
void TestBookCommands::start(const QByteArray &bytes)
{
    m_desktop = std::make_unique<TestDesktop>();
    const QString path = m_desktop->firstBook(bytes);
    // The stored main-window position is what dialog placement derives from: the About box test
    // expects it plus 175 twips each way.
    m_desktop->settings.storeWindowPosition({3000, 1500});
    m_book = std::make_unique<BookModule>();
    m_desktop->startMainForm(*m_book, path, m_form);
}

bool TestBookCommands::enabled(const char *name) const
{
    // Buttons and the list are widgets, whereas menu items are actions, so a widget of that name
    // is looked for first.
    if (auto *widget = m_form->findChild<QWidget *>(name))
        return widget->isEnabled();
    return menuItem(name)->isEnabled();
}

void TestBookCommands::newWithOkWritesTheNewBookHeader()
{
    start(QByteArray());
    const QString path = m_desktop->dir.filePath("Friends.tlm");
    m_desktop->files.newAnswers = {path};
    runDialog<OptionsForm>([this] { QTest::keyClick(m_form.get(), Qt::Key_N, Qt::ControlModifier); },
                           [this](OptionsForm *options) {
                               // The title shows the chosen file name upper-cased, so Friends.tlm
                               // appears as FRIENDS.TLM.
                               QCOMPARE(m_form->windowTitle(), QString("Tollimer (FRIENDS.TLM)"));
                               QVERIFY(options->PostalCheckBox()->isChecked());
                               QVERIFY(options->EmailCheckbox()->isChecked());
                               QVERIFY(!options->TelephoneCheckBox()->isChecked());
                               // The 60 spaces of a new book's caption are padding, not shown.
                               QCOMPARE(options->UserDef1Text()->text(), QString());
                               QCOMPARE(options->pos(),
                                        Twips::toPixels(WindowPlacement::outerTopLeft(m_form.get()) + QPoint(175, 175)));
                               QTest::keyClick(options->PostalCheckBox(), Qt::Key_Return);
                           });
    // OK writes the new header at once, with a count of zero and no slots.
    QCOMPARE(readFile(path), newBookHeader());
    QVERIFY(enabled("AddButton") && enabled("ConfigureButton") && enabled("AddMenuItem"));
    // An empty book leaves nothing to view or edit, so the list and per-person commands are off
    // and nothing is selected.
    QVERIFY(!enabled("MainListbox") && !enabled("ViewButton") && !enabled("EditMenuItem"));
    QCOMPARE(m_form->listbox()->selectedIndex(), -1);
}

void TestBookCommands::newWithOptionsCancelledCreatesNoFileUntilTheFirstAdd()
{
    start(bookOf({{"Smith", "Anna"}}));
    const QString path = m_desktop->dir.filePath("NEW.TLM");
    m_desktop->files.newAnswers = {path};
    runDialog<OptionsForm>([this] { menuItem("NewMenuItem")->trigger(); },
                           [](OptionsForm *options) { QTest::mouseClick(options->CancelButton(), Qt::LeftButton); });
    // Cancelling Options still switches to the new, empty book, but no file exists until something
    // is written.
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(m_form->listbox()->count(), 0);
    QCOMPARE(m_form->windowTitle(), QString("Tollimer (NEW.TLM)"));
    QVERIFY(enabled("AddButton"));

    runDialog<EditForm>([this] { menuItem("AddMenuItem")->trigger(); },
                        [](EditForm *add) {
                            QTest::keyClicks(add->LastNameText(), "Jones");
                            QTest::keyClicks(add->FirstNameText(), "Jo");
                            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
                        });
    // The first Add creates the file with a count of one and the new person's slot.
    QCOMPARE(readFile(path), newBookHeader(1) + HandBuilt::slot({"Jones", "Jo"}));
}

void TestBookCommands::newOverABookOfPersonsShowsAnEmptyBook()
{
    start(QByteArray());
    const QString path = m_desktop->dir.filePath("OLD.TLM");
    const QByteArray old = bookOf({{"Smith", "Anna"}, {"Adams", "Zed"}});
    writeFile(path, old);
    m_desktop->files.newAnswers = {path};
    runDialog<OptionsForm>([this] { menuItem("NewMenuItem")->trigger(); },
                           [](OptionsForm *options) { QTest::mouseClick(options->OkButton(), Qt::LeftButton); });
    const QByteArray bytes = readFile(path);
    // The first 194 bytes are the header, the size of newBookHeader(). New rewrites only that
    // header over an existing file.
    QCOMPARE(bytes.left(194), newBookHeader());
    QCOMPARE(bytes.mid(194), old.mid(194)); // the old slots stay, beyond the count
    // The count is zero, so none of the leftover slots are listed.
    QCOMPARE(m_form->listbox()->count(), 0);
}

void TestBookCommands::cancelledNewAndOpenChangeNothing_data()
{
    QTest::addColumn<bool>("withBook");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("selectedAfter");
    // With a book open, a cancelled New keeps the selection at index 1, while a cancelled Open
    // reselects the first item. With no book there is nothing to select.
    QTest::newRow("New, book open") << true << "NewMenuItem" << 1;
    QTest::newRow("Open, book open: first item selected") << true << "OpenMenuItem" << 0;
    QTest::newRow("New, no book") << false << "NewMenuItem" << -1;
    QTest::newRow("Open, no book") << false << "OpenMenuItem" << -1;
}

void TestBookCommands::cancelledNewAndOpenChangeNothing()
{
    QFETCH(bool, withBook);
    QFETCH(QString, command);
    QFETCH(int, selectedAfter);
    start(withBook ? bookOf({{"Smith", "Anna"}, {"Adams", "Zed"}, {"Brown", "Bob"}}) : QByteArray());
    if (withBook)
        m_form->listbox()->select(1);
    const QString caption = m_form->windowTitle();
    const BookHeader header = m_book->Header;
    const QString path = m_book->BookPath;

    menuItem(qPrintable(command))->trigger(); // the fake chooser answers "cancelled"

    // The chooser is asked exactly once, and nothing else that follows may change.
    QCOMPARE(m_desktop->files.asked, 1);
    QCOMPARE(m_form->windowTitle(), caption);
    QCOMPARE(m_book->BookPath, path);
    QCOMPARE(m_book->Header, header);
    QCOMPARE(m_form->listbox()->selectedIndex(), selectedAfter);
    QCOMPARE(enabled("AddButton"), withBook);
    QCOMPARE(enabled("ViewButton"), withBook);
    QVERIFY(enabled("NewMenuItem") && enabled("OpenMenuItem") && enabled("AboutMenuItem"));
}

void TestBookCommands::openListsTheChosenBook()
{
    start(QByteArray());
    const QString path = m_desktop->dir.filePath("pair.tlm");
    writeFile(path, bookOf({{"Zed", "Z"}, {"Abel", "A"}}));
    m_desktop->files.openAnswers = {path};
    QTest::keyClick(m_form.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(m_form->windowTitle(), QString("Tollimer (PAIR.TLM)"));
    QCOMPARE(m_form->listbox()->items(), QStringList({"Abel, A", "Zed, Z"}));
    QCOMPARE(m_form->listbox()->selectedIndex(), 0);
    for (const char *name : {"MainListbox", "ViewButton", "AddButton", "RemoveButton", "ConfigureButton",
                             "AddMenuItem", "EditMenuItem", "RemoveMenuItem", "ViewMenuItem"})
        QVERIFY2(enabled(name), name);
}

void TestBookCommands::openOfAnUnreadableFileKeepsTheOpenBook_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::newRow("a directory") << false;
    // Opened without blocking: a pipe would otherwise wait for a writer for ever.
    QTest::newRow("a named pipe") << true;
}

void TestBookCommands::openOfAnUnreadableFileKeepsTheOpenBook()
{
    QFETCH(bool, pipe);
    start(bookOf({{"Smith", "Anna"}, {"Adams", "Zed"}}));
    m_form->listbox()->select(1);
    // The same name is used for both rows; in one it is made a directory, in the other a named
    // pipe.
    const QString unreadable = m_desktop->dir.filePath("a directory.TLM");
    if (pipe)
        QVERIFY(::mkfifo(qPrintable(unreadable), 0600) == 0);
    else
        QVERIFY(QDir(m_desktop->dir.path()).mkdir("a directory.TLM"));
    m_desktop->files.openAnswers = {unreadable};
    menuItem("OpenMenuItem")->trigger();

    // Exactly one message names the failing path, and the open book, its header and its list stay
    // as they were.
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY2(m_desktop->messages.shown[0].text.contains(unreadable), qPrintable(m_desktop->messages.shown[0].text));
    QCOMPARE(m_form->windowTitle(), QString("Tollimer (FIRST.TLM)"));
    QVERIFY(m_book->BookPath.endsWith("FIRST.TLM"));
    QCOMPARE(m_book->Header.PersonCount, qint16(2));
    QCOMPARE(m_form->listbox()->items(), QStringList({"Adams, Zed", "Smith, Anna"}));
}

void TestBookCommands::configureStoresOptionsThatTheDialogsFollow()
{
    start(bookOf({{"Smith", "Anna"}, {"Adams", "Zed"}}));
    m_form->listbox()->select(1);
    runDialog<OptionsForm>([this] { menuItem("ConfigureButton")->trigger(); },
                           [](OptionsForm *options) {
                               // Starting from postal off, email and telephone on, the clicks turn
                               // telephone off and the first user field on.
                               QTest::mouseClick(options->TelephoneCheckBox(), Qt::LeftButton);
                               QTest::mouseClick(options->UserDef1Checkbox(), Qt::LeftButton);
                               QTest::mouseClick(options->OkButton(), Qt::LeftButton);
                           });
    // Nothing is refreshed: the selection stays.
    QCOMPARE(m_form->listbox()->selectedIndex(), 1);
    // The header bytes from offset 2 must match exactly, so no other option may have moved.
    QCOMPARE(readFile(m_book->BookPath).mid(2, 12),
             QByteArray("\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00", 12));
    runDialog<EditForm>([this] { menuItem("AddMenuItem")->trigger(); },
                        [](EditForm *add) {
                            // The Add form then shows one row per enabled field, email and
                            // Birthday; the caption is padded to 60 characters.
                            QCOMPARE(add->rowCount(), 2);
                            QCOMPARE(add->DynamicCaption(0)->text(), QString("EMail Address:"));
                            QCOMPARE(add->DynamicCaption(1)->text(), fixedWidth("Birthday", 60));
                        });
}

void TestBookCommands::aboutBoxClosesOnlyWithOk()
{
    start(bookOf({{"Smith", "Anna"}, {"Adams", "Zed"}}));
    m_form->listbox()->select(1);
    runDialog<AboutForm>([this] { menuItem("AboutMenuItem")->trigger(); },
                         [this](AboutForm *about) {
                             // 3175 and 1675 are the stored main-window position of 3000, 1500
                             // plus 175 twips each way.
                             QCOMPARE(about->pos(), Twips::toPixels(QPoint(3175, 1675)));
                             QCOMPARE(about->windowTitle(), QString("About Tollimer"));
                             QCOMPARE(QApplication::focusWidget(), about->OkButton());
                             auto *picture = about->findChild<QLabel *>("Phone");
                             QCOMPARE(picture->pixmap().size(), QSize(32, 32));
                             QCOMPARE(picture->pixmap().toImage(), Icons::mainWindowPicture().toImage());
                             QCOMPARE(about->findChild<QLabel *>("Label1")->text(), QString("Tollimer 3.0 For Windows95"));
                             // Escape must not close the About box.
                             QTest::keyClick(about->OkButton(), Qt::Key_Escape);
                             QVERIFY(about->isVisible());
                             about->reject(); // nor does the window manager's close request
                             QVERIFY(about->isVisible());
                             QTest::keyClick(about->OkButton(), Qt::Key_Return);
                             QVERIFY(!about->isVisible());
                             // Only OK, here by Return, closes it, and then as accepted.
                             QCOMPARE(about->result(), int(QDialog::Accepted));
                             Q_UNUSED(this);
                         });
    QCOMPARE(m_form->listbox()->selectedIndex(), 1);
    QVERIFY(enabled("ViewButton"));
}

void TestBookCommands::fileDialogsAreSetUpForBooks()
{
    QTemporaryDir dir;
    BookFileDialog dialog(QtFileChooser::Purpose::New);
    QCOMPARE(dialog.windowTitle(), QString("New Tollimer"));
    QCOMPARE(dialog.nameFilters(), QStringList{"Tollimer Files (*.TLM)"});
    QCOMPARE(dialog.defaultSuffix(), QString("TLM"));
    QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
    // Overwrite confirmation stays on, which the "New asks before replacing" row below relies on.
    QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));

    // A name typed without an extension gets the book extension.
    dialog.setDirectory(dir.path());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *name = dialog.findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(name);
    name->setText("friends");
    QTest::keyClick(name, Qt::Key_Return);
    // A name typed without an extension is given the upper-case extension, which is the dialog's
    // default suffix.
    QCOMPARE(dialog.selectedFiles(), QStringList{dir.filePath("friends.TLM")});

    QFileDialog open;
    QtFileChooser::prepare(open, QtFileChooser::Purpose::Open);
    QCOMPARE(open.windowTitle(), QString("Open Tollimer"));
    QCOMPARE(open.acceptMode(), QFileDialog::AcceptOpen);
}

void TestBookCommands::typedNameFindsABookWhateverTheCaseOfItsExtension_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("asked"); // the message box's text, if one comes
    QTest::addColumn<bool>("accepted");
    const QString replace = "already exists";
    const QString notFound = "File not found";
    QTest::newRow("Open finds friends.tlm") << false << "friends" << "friends.tlm" << QString() << true;
    // An existing file whose extension differs only in case still counts as the same book, so New
    // asks before replacing it.
    QTest::newRow("New asks before replacing Three.tlm") << true << "Three" << "Three.tlm" << replace << true;
    QTest::newRow("New of a fresh name adds .TLM") << true << "fresh" << "fresh.TLM" << QString() << true;
    QTest::newRow("a typed extension is kept") << true << "Three.TLM" << "Three.TLM" << QString() << true;
    // When both cases of the extension exist, the upper-case file is chosen.
    QTest::newRow("the .TLM book wins") << false << "both" << "both.TLM" << QString() << true;
    // Only the extension's case is free: "three" is another name than "Three".
    QTest::newRow("New of three beside Three.tlm") << true << "three" << "three.TLM" << QString() << true;
    // Open of a name that matches nothing in exact case is refused with File not found, and the
    // dialog stays open.
    QTest::newRow("Open of three beside Three.tlm") << false << "three" << QString() << notFound << false;
    QTest::newRow("Open of a missing name") << false << "missing.TLM" << QString() << notFound << false;
}

void TestBookCommands::typedNameFindsABookWhateverTheCaseOfItsExtension()
{
    QFETCH(bool, isNew);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QFETCH(QString, asked);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    for (const char *file : {"friends.tlm", "Three.tlm", "both.tlm", "both.TLM"})
        writeFile(dir.filePath(file), QByteArray());
    BookFileDialog dialog(isNew ? QtFileChooser::Purpose::New : QtFileChooser::Purpose::Open);
    dialog.setDirectory(dir.path());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *name = dialog.findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(name);
    name->setText(typed);

    // A question or a warning is a modal box of its own; answer it as a user would.
    QString said;
    QTimer answer;
    // The box is modal and blocks mouseClick until answered, so a timer polls every 5 ms. It
    // records the text, then clicks Yes where the box has one and Ok otherwise.
    connect(&answer, &QTimer::timeout, &answer, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        said = box->text();
        box->button(box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok)->click();
    });
    answer.start(5);
    // The dialog's own button, clicked, not only Enter in the name box.
    auto *buttons = dialog.findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(buttons);
    QPushButton *ok = buttons->button(isNew ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    QVERIFY(ok);
    QVERIFY(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    // An empty `asked` means no box may have appeared at all.
    QVERIFY2(asked.isEmpty() ? said.isEmpty() : said.contains(asked), qPrintable(said));
    if (!accepted) {
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        return;
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedFiles(), QStringList{dir.filePath(chosen)});
}

void TestBookCommands::openFilterMatchesAnyCaseOfTheExtension()
{
    QTemporaryDir dir;
    for (const char *file : {"upper.TLM", "lower.tlm", "Mixed.Tlm", "notes.txt"})
        writeFile(dir.filePath(file), QByteArray());
    QFileDialog dialog;
    QtFileChooser::prepare(dialog, QtFileChooser::Purpose::Open);
    dialog.setDirectory(dir.path());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *list = dialog.findChild<QAbstractItemView *>("listView");
    QVERIFY(list);
    QStringList shown;
    // The dialog's model fills in asynchronously, so the test polls until at least three entries
    // appear. It then compares exactly, which requires notes.txt to be filtered out.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            shown.clear();
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < list->model()->rowCount(root); ++row)
                shown << list->model()->index(row, 0, root).data().toString();
            shown.sort();
            return shown.size() >= 3;
        }(),
        5000);
    QCOMPARE(shown, QStringList({"Mixed.Tlm", "lower.tlm", "upper.TLM"}));
}

void TestBookCommands::everyWindowHasItsOwnIcon()
{
    const QList<QIcon> icons = {Icons::mainWindow(), Icons::person(), Icons::options(), Icons::about()};
    QList<QImage> pictures;
    for (const QIcon &icon : icons) {
        for (int size : {16, 32}) {
            const QImage image = icon.pixmap(size).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            QSet<QRgb> colours;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    colours.insert(image.pixel(x, y));
            // At 16 and 32 pixels, each icon uses at most 16 distinct colours.
            QVERIFY2(colours.size() <= 16, qPrintable(QString::number(colours.size())));
        }
        pictures.append(icon.pixmap(32).toImage());
    }
    // All four 32-pixel pictures must differ pairwise.
    for (int a = 0; a < pictures.size(); ++a)
        for (int b = a + 1; b < pictures.size(); ++b)
            QVERIFY(pictures[a] != pictures[b]);

    start(bookOf({{"Smith", "Anna"}}));
    // The indices follow the `icons` order: 0 main window, 1 person (the Add form), 2 options, 3
    // about.
    QCOMPARE(m_form->windowIcon().pixmap(32).toImage(), pictures[0]);
    runDialog<OptionsForm>([this] { menuItem("ConfigureButton")->trigger(); },
                           [&](OptionsForm *options) {
                               QCOMPARE(options->windowIcon().pixmap(32).toImage(), pictures[2]);
                           });
    runDialog<EditForm>([this] { menuItem("AddMenuItem")->trigger(); },
                        [&](EditForm *add) { QCOMPARE(add->windowIcon().pixmap(32).toImage(), pictures[1]); });
    runDialog<AboutForm>([this] { menuItem("AboutMenuItem")->trigger(); },
                         [&](AboutForm *about) {
                             QCOMPARE(about->windowIcon().pixmap(32).toImage(), pictures[3]);
                             // accept() is needed because the About box ignores reject, as
                             // aboutBoxClosesOnlyWithOk shows.
                             about->accept();
                         });
}

void TestBookCommands::journalAtStartIsPutBackOrKeptAsideAndToldOnce_data()
{
    QTest::addColumn<HostileJournals::Kind>("kind");
    // There is one row per case that HostileJournals::all() lists, named by its description.
    for (const HostileJournals::Case &c : HostileJournals::all())
        QTest::newRow(c.name) << c.kind;
}

// The window's opening settles a journal as the tool does: its own is put back silently; any
// other is kept aside, the user is told once naming both files, and the book opens as it is.
// One that cannot be read stays where it is, and the user is told once what stands in the way.
void TestBookCommands::journalAtStartIsPutBackOrKeptAsideAndToldOnce()
{
    QFETCH(HostileJournals::Kind, kind);
    m_desktop = std::make_unique<TestDesktop>();
    const QString path = m_desktop->dir.filePath("HOSTILE.TLM");
    // leave() writes the book and its journal before any BookModule exists, so the first opening
    // is what settles the journal.
    const HostileJournals::Left left = HostileJournals::leave(path, kind);
    std::optional<HostileJournals::ReadingAsOwner> asOwner;
    // Only the unreadable case drops the privilege to read every file. Without that, root would
    // read a journal whose mode is 0. The guard restores the capabilities when the test returns.
    if (left.inTheWay)
        asOwner.emplace();
    m_book = std::make_unique<BookModule>();
    m_desktop->startMainForm(*m_book, path, m_form);

    QStringList shown = m_form->listbox()->items();
    shown.sort();
    // Sorting both sides compares the listed persons regardless of the order the list shows them
    // in.
    QCOMPARE(shown, HostileJournals::keysIn(left.bookAfter));
    QCOMPARE(readFile(path), left.bookAfter);
    const QString kept = path + "-journal.unapplied";
    if (left.inTheWay) {
        QCOMPARE(m_desktop->messages.shown.size(), 1);
        const QString text = m_desktop->messages.shown[0].text;
        QVERIFY2(text.contains(path + "-journal\"") && text.contains("could not be read") && text.contains("move it away"),
                 qPrintable(text));
        QVERIFY(QFileInfo::exists(path + "-journal"));
        QVERIFY(!QFileInfo::exists(kept));
    } else if (left.applied) {
        QCOMPARE(m_desktop->messages.shown.size(), 0);
    } else {
        QCOMPARE(m_desktop->messages.shown.size(), 1);
        const QString text = m_desktop->messages.shown[0].text;
        QVERIFY2(text.contains(path + "-journal\"") && text.contains(kept) && text.contains(path + "\""), qPrintable(text));
        // A dangling link kept aside does not exist by QFileInfo::exists, since its target is
        // missing, so it is accepted as a link.
        QVERIFY(QFileInfo(kept).exists() || QFileInfo(kept).isSymLink());
    }
    // Opening the book again tells nothing more.
    m_desktop->files.openAnswers = {path};
    menuItem("OpenMenuItem")->trigger();
    // Opening again must add no message, so the count stays at 0 or 1.
    QCOMPARE(m_desktop->messages.shown.size(), left.applied ? 0 : 1);
    QCOMPARE(readFile(path), left.bookAfter);
}

// New's OK that cannot write the chosen file leaves no empty file behind and keeps the book
// that was open, list and all.
void TestBookCommands::failedNewKeepsTheOpenBookAndLeavesNoFile()
{
    m_desktop = std::make_unique<TestDesktop>();
    const QString first = m_desktop->firstBook(bookOf({{"Smith", "Anna"}, {"Adams", "Zed"}}));
    auto files = std::make_unique<FailingFiles>();
    // With zero writes allowed, the very first write of New fails.
    files->writesBeforeFailure = 0;
    m_book = std::make_unique<BookModule>(std::move(files));
    m_desktop->startMainForm(*m_book, first, m_form);
    m_form->listbox()->select(1);
    const QString path = m_desktop->dir.filePath("NEW.TLM");
    m_desktop->files.newAnswers = {path};
    runDialog<OptionsForm>([this] { menuItem("NewMenuItem")->trigger(); },
                           [](OptionsForm *options) { QTest::mouseClick(options->OkButton(), Qt::LeftButton); });
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY2(m_desktop->messages.shown[0].text.contains("No space left on device"), qPrintable(m_desktop->messages.shown[0].text));
    // The failed New removes the file it began, and the first book stays open with its selection
    // at index 1.
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(m_book->BookPath, first);
    QCOMPARE(m_form->windowTitle(), QString("Tollimer (FIRST.TLM)"));
    QCOMPARE(m_book->Header.PersonCount, qint16(2));
    QCOMPARE(m_form->listbox()->items(), QStringList({"Adams, Zed", "Smith, Anna"}));
    QCOMPARE(m_form->listbox()->selectedIndex(), 1);
}

QTEST_MAIN(TestBookCommands)
#include "tst_bookcommands.moc"
