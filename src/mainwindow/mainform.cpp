#include "mainform.h"

#include "mainwindow/sortedlistbox.h"
#include "mainwindow/syncsession.h"
#include "storage/bookmodule.h"
#include "ui/commandline.h"
#include "ui/hourglass.h"
#include "ui/icons.h"
#include "ui/lightgrey.h"
#include "ui/messageboxes.h"
#include "ui/startupsettings.h"
#include "ui/twips.h"
#include "ui/windowplacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

namespace {

// The window's design, in twips.
constexpr int ClientWidth = 5400;
constexpr int ClientHeight = 4800;
const QRect ListboxRect = twips(120, 120, 3975, 4545);
const QRect ViewButtonRect = twips(4200, 120, 1095, 495);
const QRect AddButtonRect = twips(4200, 720, 1095, 495);
const QRect RemoveButtonRect = twips(4200, 1320, 1095, 495);


} // namespace

MainForm::MainForm(BookModule &book, Platform platform, const QString &commandLine,
                   QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                              | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                              | Qt::WindowCloseButtonHint)
    , m_book(book)
    , m_platform(std::move(platform))
    , m_sync(new SyncSession(this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(tr("Tollimer"));
    setWindowIcon(Icons::mainWindow());
    createControls();
    createMenus();
    m_sync->due = [this] { startBackgroundSync(); };
    // The book is written only while no dialog is open: a person the user is editing is not
    // changed under the dialog.
    m_sync->mayWrite = [] { return QApplication::activeModalWidget() == nullptr; };
    m_sync->finished = [this, window = QPointer<MainForm>(this)](const SyncSummary &summary) {
        if (window)
            backgroundSyncFinished(summary, m_sync->syncedBook());
    };
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate(); // the final size, before the window is placed
    placeFromSettings();
    // The book may outlive this window (and a test's window this book): the pointer says
    // whether the window is still there.
    m_book.waitIndicator = [window = QPointer<MainForm>(this)](bool waiting) {
        if (!window)
            return;
        if (waiting)
            window->m_lockWait = std::make_unique<Hourglass>();
        else
            window->m_lockWait.reset();
    };

    if (!commandLine.isEmpty() && openCheckedBook(commandLine))
        return;
    m_book.BookPath.clear();
}

MainForm::~MainForm()
{
    m_sync->stop();
}

void MainForm::createControls()
{
    auto *client = new QWidget(this);
    client->setFixedSize(Twips::size(ClientWidth, ClientHeight));
    setCentralWidget(client);

    m_list = new SortedListBox(client);
    m_list->setObjectName(QStringLiteral("MainListbox"));
    m_list->setAccessibleName(tr("Persons"));
    m_list->setGeometry(ListboxRect);
    paintLightGrey(m_list);
    m_list->setEnabled(false);
    connect(m_list, &QAbstractItemView::doubleClicked, this, &MainForm::viewClicked);

    auto button = [client](const char *name, const QString &caption, const QRect &rect) {
        auto *b = new QPushButton(caption, client);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(rect);
        // Enter on a focused button presses it, as on any desktop dialog.
        b->setAutoDefault(true);
        b->setEnabled(false);
        return b;
    };
    m_viewButton = button("ViewButton", tr("&View"), ViewButtonRect);
    m_viewButton->setDefault(true);
    m_addButton = button("AddButton", tr("&Add"), AddButtonRect);
    m_removeButton = button("RemoveButton", tr("&Remove"), RemoveButtonRect);
    connect(m_viewButton, &QPushButton::clicked, this, &MainForm::viewClicked);
    connect(m_addButton, &QPushButton::clicked, this, &MainForm::addClicked);
    connect(m_removeButton, &QPushButton::clicked, this, &MainForm::removeClicked);
    // Delete in the list removes the selected person, as the button does; Undo takes it back.
    auto *deleteKey = new QShortcut(QKeySequence::Delete, m_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, m_removeButton, &QPushButton::click);

    setTabOrder(m_list, m_viewButton);
    setTabOrder(m_viewButton, m_addButton);
    setTabOrder(m_addButton, m_removeButton);
}

void MainForm::createMenus()
{
    auto item = [this](QMenu *menu, const char *name, const QString &caption, bool enabled,
                       void (MainForm::*handler)()) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto separator = [](QMenu *menu, const char *name) {
        menu->addSeparator()->setObjectName(QLatin1String(name));
    };

    QMenu *file = menuBar()->addMenu(tr("&File"));
    m_fileMenu = file;
    file->setObjectName(QStringLiteral("FileMenuItem"));
    item(file, "NewMenuItem", tr("&New Tollimer"), true, &MainForm::newClicked)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    item(file, "OpenMenuItem", tr("&Open Tollimer"), true, &MainForm::openClicked)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_importItem = item(file, "ImportMenuItem", tr("&Import..."), false, &MainForm::importClicked);
    m_exportItem = item(file, "ExportMenuItem", tr("&Export..."), false, &MainForm::exportClicked);
    m_synchronizeItem = item(file, "SynchronizeMenuItem", tr("&Synchronize..."), false, &MainForm::synchronizeClicked);
    m_synchronizeItem->setShortcut(QKeySequence(Qt::Key_F5));
    // In the menu only while conflicts a sync kept wait for the user's choice.
    m_conflictsItem = new QAction(tr("Con&flicts..."), this);
    m_conflictsItem->setObjectName(QStringLiteral("ConflictsMenuItem"));
    connect(m_conflictsItem, &QAction::triggered, this, &MainForm::conflictsClicked);
    // The ways back from a change sit with the commands on the book.
    m_recentlyRemovedItem = item(file, "RecentlyRemovedMenuItem", tr("Recently Remo&ved..."), false,
                                 &MainForm::recentlyRemovedClicked);
    m_clearHistoryItem = item(file, "ClearHistoryMenuItem", tr("Clear &History..."), false,
                              &MainForm::clearHistoryClicked);
    m_syncSettingsItem = item(file, "SyncSettingsMenuItem", tr("Synchronize Se&ttings..."), false,
                              &MainForm::syncSettingsClicked);
    // The time and result of the last sync are told on the Synchronize item.
    file->setToolTipsVisible(true);
    separator(file, "Seperator2");
    m_configureItem = item(file, "ConfigureButton", tr("&Configure Tollimer"), false,
                           &MainForm::configureClicked);
    separator(file, "Seperator1");
    m_exitItem = item(file, "ExitMenuItem", tr("E&xit"), true, &MainForm::exitClicked);
    showRecentBooks();

    // Where a desktop user looks for Undo: an Edit menu between File and the designed Person menu.
    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("UndoMenu"));
    m_undoItem = item(edit, "UndoMenuItem", tr("&Undo"), false, &MainForm::undoClicked);
    m_undoItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_redoItem = item(edit, "RedoMenuItem", tr("&Redo"), false, &MainForm::redoClicked);
    m_redoItem->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});

    QMenu *person = menuBar()->addMenu(tr("&Person"));
    person->setObjectName(QStringLiteral("PersonMenuItem"));
    m_addItem = item(person, "AddMenuItem", tr("&Add"), false, &MainForm::addClicked);
    m_editItem = item(person, "EditMenuItem", tr("&Edit"), false, &MainForm::editClicked);
    m_editItem->setShortcut(QKeySequence(Qt::Key_F2));
    m_removeItem = item(person, "RemoveMenuItem", tr("&Remove"), false, &MainForm::removeClicked);
    m_viewItem = item(person, "ViewMenuItem", tr("&View"), false, &MainForm::viewClicked);
    m_findItem = item(person, "FindMenuItem", tr("&Find..."), false, &MainForm::findClicked);
    m_findItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_findNextItem = item(person, "FindNextMenuItem", tr("Find &Next"), false, &MainForm::findNextClicked);
    m_findNextItem->setShortcut(QKeySequence(Qt::Key_F3));
    m_findDuplicatesItem = item(person, "FindDuplicatesMenuItem", tr("Find &Duplicates..."), false,
                                &MainForm::findDuplicatesClicked);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("HelpMenuItem"));
    item(help, "HelpContentsMenuItem", tr("Tollimer &Help"), true, &MainForm::helpClicked)
        ->setShortcut(QKeySequence(Qt::Key_F1));
    item(help, "AboutMenuItem", tr("About..."), true, &MainForm::aboutClicked);
}

void MainForm::placeFromSettings()
{
    const QPoint fallback(StartupSettings::DefaultPosition, StartupSettings::DefaultPosition);
    const QPoint stored = m_platform.settings.windowPosition();
    WindowPlacement::moveOuterTopLeft(this, WindowPlacement::onSomeScreen(stored, this, fallback));
}

void MainForm::closeEvent(QCloseEvent *event)
{
    m_sync->stop();
    m_platform.settings.storeWindowPosition(WindowPlacement::outerTopLeft(this));
    event->accept();
}

void MainForm::keyPressEvent(QKeyEvent *event)
{
    // A main window has no default button of its own; Enter that nothing else took presses View.
    // The keypad's Enter comes with the keypad modifier and counts the same.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (m_viewButton->isEnabled())
            m_viewButton->click();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainForm::BuildListbox()
{
    (void)rebuildList();
}

bool MainForm::rebuildList()
{
    QStringList keys;
    if (m_book.Header.PersonCount != 0) {
        // A list that cannot be read again keeps what it showed: the disk holds at least that.
        if (auto error = m_book.ReadKeys(keys)) {
            error->message = tr("%1\nThe list shows the book as it was last read and may be out of date.")
                                 .arg(error->message);
            report(*error);
            return false;
        }
    }
    m_list->setItems(std::move(keys));
    return true;
}

void MainForm::DisableControls()
{
    setPersonControlsEnabled(false);
    setBookControlsEnabled(false);
}

void MainForm::EnableControls()
{
    if (m_book.Header.PersonCount > 0)
        setPersonControlsEnabled(true);
    setBookControlsEnabled(true);
}

void MainForm::setPersonControlsEnabled(bool enabled)
{
    m_list->setEnabled(enabled);
    m_viewButton->setEnabled(enabled);
    m_removeButton->setEnabled(enabled);
    m_viewItem->setEnabled(enabled);
    m_removeItem->setEnabled(enabled);
    m_editItem->setEnabled(enabled);
    m_findItem->setEnabled(enabled);
    m_findNextItem->setEnabled(enabled);
    m_findDuplicatesItem->setEnabled(enabled);
}

void MainForm::setBookControlsEnabled(bool enabled)
{
    m_addButton->setEnabled(enabled);
    m_configureItem->setEnabled(enabled);
    m_importItem->setEnabled(enabled);
    m_exportItem->setEnabled(enabled);
    m_synchronizeItem->setEnabled(enabled);
    m_syncSettingsItem->setEnabled(enabled);
    m_addItem->setEnabled(enabled);
    m_recentlyRemovedItem->setEnabled(enabled);
    m_clearHistoryItem->setEnabled(enabled);
    if (enabled)
        updateHistoryItems();
    else {
        m_undoItem->setEnabled(false);
        m_redoItem->setEnabled(false);
    }
}

bool MainForm::openBook(const QString &path)
{
    const QString previous = m_book.BookPath;
    const BookHeader previousHeader = m_book.Header;
    m_book.BookPath = path;
    if (auto error = m_book.LoadHeader()) {
        report(*error);
        showNotices();
        m_book.BookPath = previous;
        m_book.Header = previousHeader;
        return false;
    }
    showCaption();
    refreshList(0);
    rememberBook(path);
    scheduleBackgroundSync(true);
    return true;
}

void MainForm::refreshList(int selection)
{
    const bool rebuilt = rebuildList();
    showNotices();
    if (!rebuilt)
        return;
    // Disabling the list takes the focus from it: keys typed in the list (Delete, Delete) go
    // on to the list after the refresh.
    const bool listFocused = focusWidget() == m_list;
    DisableControls();
    EnableControls();
    // A list shorter than the command expected (the file changed behind the program's back)
    // still gets a selection: its last item.
    if (m_book.Header.PersonCount > 0)
        selectItem(qMin(selection, m_list->count() - 1));
    if (listFocused && m_list->isEnabled())
        m_list->setFocus();
}

void MainForm::selectItem(int index)
{
    m_list->select(index);
}

void MainForm::showCaption()
{
    //: The window's title with an open book: the program's name, then the book's file name.
    setWindowTitle(tr("Tollimer (%1)").arg(CommandLine::fileTitle(m_book.BookPath).toUpper()));
}

void MainForm::report(const BookError &error)
{
    if (!error.repeated)
        m_platform.messages.show(this, error.message, MessageBoxes::Critical);
}

void MainForm::showNotices()
{
    for (const QString &notice : m_book.takeNotices())
        m_platform.messages.show(this, notice);
}

QPoint MainForm::dialogOwnerPosition() const
{
    return WindowPlacement::outerTopLeft(this);
}

void MainForm::exitClicked()
{
    m_platform.end();
}
