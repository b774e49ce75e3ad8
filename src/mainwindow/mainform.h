#pragma once

#include "dialogs/duplicatesform.h"
#include "dialogs/findform.h"
#include "sync/syncengine.h"
#include "ui/platform.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class BookModule;
struct BookError;
class Hourglass;
class QAction;
class QMenu;
class QMessageBox;
class QPushButton;
class SortedListBox;
class SyncSession;
class SyncSettingsForm;
namespace BookExchange {
struct HiddenField;
}

// The start window: the sorted list of the open book's persons, the command buttons and the
// menus. It holds no copy of the book; the list is rebuilt from the file after every command
// that can change it. The constructor is the start-up: it places the window and opens the
// book named on the command line.
class MainForm : public QMainWindow
{
    Q_OBJECT

public:
    MainForm(BookModule &book, Platform platform, const QString &commandLine,
             QWidget *parent = nullptr);
    ~MainForm() override;

    // Refills the list from the book file, leaving the last slot in CurrentPerson. When the
    // file cannot be read the list keeps what it showed, and the user is told it may be out
    // of date.
    void BuildListbox();
    // Disables every control and menu item that needs an open book.
    void DisableControls();
    // Enables what the person count allows; disables nothing.
    void EnableControls();

    [[nodiscard]] SortedListBox *listbox() const { return m_list; }
    // A sync's error in the window's words: a check box where the tool has a flag.
    [[nodiscard]] static QString syncErrorText(const DavError &error);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createControls();
    void createMenus();
    void placeFromSettings();
    // The controls that need persons in the book, and those that need a book at all.
    void setPersonControlsEnabled(bool enabled);
    void setBookControlsEnabled(bool enabled);

    // Command handlers; the menu items and the list's double-click share the buttons'.
    void viewClicked();
    void addClicked();
    void removeClicked();
    void editClicked();
    void findClicked();
    void findNextClicked();
    void findDuplicatesClicked();
    void newClicked();
    void openClicked();
    void importClicked();
    void exportClicked();
    void synchronizeClicked();
    void syncSettingsClicked();
    void conflictsClicked();
    void configureClicked();
    void undoClicked();
    void redoClicked();
    void recentlyRemovedClicked();
    void clearHistoryClicked();
    void aboutClicked();
    void helpClicked();
    void exitClicked();

    // The recent books at the end of the File menu (recentbookcommands.cpp).
    // Puts an opened book first in the list kept in the settings, and the menu up to date.
    void rememberBook(const QString &path);
    // Lists the recent books above Exit, numbered, each with its digit as access key.
    void showRecentBooks();
    // Opens a recent book as Open does; one that no longer exists is told and dropped.
    void recentBookChosen(const QString &path);

    // LoadHeader for `path`, then caption and list refresh. On failure the previous book
    // stays open and the user is told why.
    bool openBook(const QString &path);
    // openBook after a look at the file: a vCard or CSV file is not opened but offered for
    // import into a new book beside it; a count its length cannot hold is told once.
    bool openCheckedBook(const QString &path);
    // Imports the persons of `path` into the open book and shows the summary.
    void importFile(const QString &path);
    // For a CSV file whose header the import does not know: the user's choice of field for each
    // column, offered as chosen for the last file with that header. False when the user
    // cancelled.
    bool chooseColumns(const QString &fileName, const QByteArray &bytes, QList<QPair<QString, QString>> &map);
    // BuildListbox, DisableControls, EnableControls, then item `selection` when there are
    // persons. A list that could not be read again stays as it was, selection and all.
    void refreshList(int selection);
    // The groups Find Duplicates lists, read from the book as it is now.
    [[nodiscard]] QList<DuplicatesForm::Group> duplicateGroups();
    // Asks how to merge the persons with `keys`, then makes one person of them.
    void mergePersons(const QStringList &keys);
    // BuildListbox's work; false when the list could not be read and kept what it showed.
    bool rebuildList();
    void selectItem(int index);
    // Selects the next person whose shown fields hold `text`, for the find dialog.
    [[nodiscard]] FindForm::Outcome findNext(const QString &text);
    // Finds the selected person in the book file into CurrentPerson under the hourglass; tells
    // the user and answers false when that fails; `notFound` says whether no slot held it.
    bool locateSelection(const QString &notFoundMessage, bool *notFound = nullptr);
    void showCaption();
    // Names what Undo and Redo would take back, and enables them only when there is something.
    void updateHistoryItems();
    // Undo or Redo, then the list as the book now is.
    void takeBack(bool redo);
    // Tells the user of a failure, unless it is one told already in this command.
    void report(const BookError &error);
    // What storage has to tell that is no failure (a journal kept aside).
    void showNotices();
    [[nodiscard]] QPoint dialogOwnerPosition() const;

    // The sync commands' steps (synccommands.cpp).
    // The account and password for a foreground sync; false when the user cancelled.
    bool askSyncAccount(SyncEngine::Options &options, bool &asked);
    // Runs the sync under a progress window, asking again for a refused password and for the
    // address book where the server offers several; false when the user cancelled a question.
    bool runSync(SyncEngine::Options &options, SyncSummary &summary, bool &asked);
    bool runSyncSteps(SyncEngine::Options &options, SyncSummary &summary, bool &asked);
    // Asks what to do with most of the persons gone on one side; false when the user wants
    // nothing changed now.
    bool askMassRemoval(const SyncSummary &summary, SyncEngine::Options &options);
    void rememberPassword(const SyncEngine::Options &options, bool asked, SyncSummary &summary);
    void showSyncSummary(SyncSummary &summary, bool background);
    void settleConflicts(const QList<SyncConflict> &conflicts, const QString &conflictsFile);
    // File › Conflicts... is there while the book has conflicts kept that the user has not
    // settled in the conflicts window (conflictcommands.cpp).
    void updateConflictsItem();
    // Where a sync stands, in words on the Synchronize item and in Synchronize Settings
    // (syncstatuscommands.cpp): running, or when the last one ended and how.
    void showSyncStatus();
    [[nodiscard]] QString syncStatusText() const;
    [[nodiscard]] QDateTime lastSyncTime() const;
    // After a sync of the open book ended, foreground or background.
    void syncEnded(const SyncSummary &summary);
    // A background sync's failure, told once and without stopping the user's work.
    void showSyncNotice(const QString &text);
    // Forgets the book's account and sync state; the book and the server stay as they are.
    void disconnectSync(const SyncEngine::StoredAccount &account);
    // Starts a sync in the background when the book has an account and the user wants it.
    void startBackgroundSync();
    void backgroundSyncFinished(const SyncSummary &summary, const QString &bookPath);
    // Its summary, once no dialog is open.
    void showBackgroundResult(const SyncSummary &summary, const QString &bookPath);
    // After a book opened or its account changed: the background sync as its setting says.
    void scheduleBackgroundSync(bool now);
    // The import's and the sync's summary with the offer to show the hidden fields they filled.
    void offerHiddenFields(const QString &text, const QList<BookExchange::HiddenField> &hidden, const QString &title);

    BookModule &m_book;
    Platform m_platform;
    // The busy pointer while an opening waits for another instance's lock.
    std::unique_ptr<Hourglass> m_lockWait;

    SortedListBox *m_list = nullptr;
    QPushButton *m_viewButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;

    // New, Open, Exit and About are never disabled, so only these are kept.
    QAction *m_configureItem = nullptr;
    QAction *m_importItem = nullptr;
    QAction *m_exportItem = nullptr;
    QAction *m_synchronizeItem = nullptr;
    QAction *m_syncSettingsItem = nullptr;
    QAction *m_conflictsItem = nullptr;
    // The open Synchronize Settings, told of a background sync's end; the notice of a failure.
    QPointer<SyncSettingsForm> m_syncSettingsForm;
    QPointer<QMessageBox> m_syncNotice;
    SyncSession *m_sync = nullptr; // a child, found by its name in tests
    QAction *m_addItem = nullptr;
    QAction *m_editItem = nullptr;
    QAction *m_removeItem = nullptr;
    QAction *m_viewItem = nullptr;
    QAction *m_undoItem = nullptr;
    QAction *m_redoItem = nullptr;
    QAction *m_recentlyRemovedItem = nullptr;
    QAction *m_clearHistoryItem = nullptr;
    QAction *m_findItem = nullptr;
    QAction *m_findNextItem = nullptr;
    QAction *m_findDuplicatesItem = nullptr;
    QMenu *m_fileMenu = nullptr;
    QAction *m_exitItem = nullptr;
    // The recent books' items and the separator below them; none while the list is empty.
    QList<QAction *> m_recentItems;
    // What Find looked for last: F3 in the list goes on with it.
    QString m_lastFind;
};
