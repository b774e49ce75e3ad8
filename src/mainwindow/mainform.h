#pragma once

#include "ui/platform.h"

#include <QMainWindow>

class BookModule;
struct BookError;
class QAction;
class QPushButton;
class SortedListBox;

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

    // Refills the list from the book file, leaving the last slot in CurrentPerson.
    void BuildListbox();
    // Disables every control and menu item that needs an open book.
    void DisableControls();
    // Enables what the person count allows; disables nothing.
    void EnableControls();

    [[nodiscard]] SortedListBox *listbox() const { return m_list; }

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
    void newClicked();
    void openClicked();
    void importClicked();
    void exportClicked();
    void synchronizeClicked();
    void configureClicked();
    void aboutClicked();
    void exitClicked();

    // LoadHeader for `path`, then caption and list refresh. On failure the previous book
    // stays open and the user is told why.
    bool openBook(const QString &path);
    // BuildListbox, DisableControls, EnableControls, then item `selection` when there are
    // persons.
    void refreshList(int selection);
    void selectItem(int index);
    // Finds the selected person in the book file into CurrentPerson under the hourglass; tells
    // the user and answers false when that fails.
    bool locateSelection(const QString &notFoundMessage);
    void showCaption();
    void report(const BookError &error);
    [[nodiscard]] QPoint dialogOwnerPosition() const;

    BookModule &m_book;
    Platform m_platform;

    SortedListBox *m_list = nullptr;
    QPushButton *m_viewButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;

    // New, Open, Exit and About are never disabled, so only these are kept.
    QAction *m_configureItem = nullptr;
    QAction *m_importItem = nullptr;
    QAction *m_exportItem = nullptr;
    QAction *m_synchronizeItem = nullptr;
    QAction *m_addItem = nullptr;
    QAction *m_editItem = nullptr;
    QAction *m_removeItem = nullptr;
    QAction *m_viewItem = nullptr;
};
