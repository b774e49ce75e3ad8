// The commands on the book as a whole: New, Open, Configure, and the About box.

#include "mainform.h"

#include "dialogs/aboutform.h"
#include "dialogs/optionsform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "ui/filechooser.h"
#include "ui/windowplacement.h"

#include <QFileInfo>

void MainForm::newClicked()
{
    const BookModule::Command command(m_book);
    m_platform.files.startBeside(m_book.BookPath);
    const QString chosen = m_platform.files.chooseNewBook(this);
    if (chosen.isEmpty())
        return;
    const QString previous = m_book.BookPath;
    const BookHeader previousHeader = m_book.Header;
    m_book.BookPath = chosen;
    showCaption();
    // The chosen file is not read: a new book starts from the defaults, and only the options
    // dialog's OK (or the first Add) writes its header.
    m_book.Header = BookHeader::newBook();
    OptionsForm dialog(m_book, m_platform.messages, dialogOwnerPosition(), this);
    if (dialog.exec() == QDialog::Accepted && !dialog.saved()) {
        // OK could not write the new book (the user was told why): the book open before stays
        // open, as the list still shows it.
        m_book.BookPath = previous;
        m_book.Header = previousHeader;
        if (previous.isEmpty())
            setWindowTitle(tr("Tollimer"));
        else
            showCaption();
        showNotices();
        return;
    }
    DisableControls();
    EnableControls();
    BuildListbox();
    showNotices();
    // The sync's status and interval are the new book's.
    scheduleBackgroundSync(false);
    // A new book is listed once it is on the disk; one cancelled before its first write is not.
    if (QFileInfo::exists(chosen))
        rememberBook(chosen);
}

void MainForm::openClicked()
{
    const BookModule::Command command(m_book);
    m_platform.files.startBeside(m_book.BookPath);
    const QString chosen = m_platform.files.chooseBookToOpen(this);
    if (!chosen.isEmpty()) {
        openCheckedBook(chosen);
        return;
    }
    if (m_book.Header.PersonCount > 0)
        selectItem(0);
}

void MainForm::configureClicked()
{
    const BookModule::Command command(m_book);
    OptionsForm dialog(m_book, m_platform.messages, dialogOwnerPosition(), this);
    dialog.exec();
    if (dialog.changedElsewhere())
        refreshList(qMax(0, m_list->selectedIndex()));
    else
        updateHistoryItems();
}

void MainForm::aboutClicked()
{
    AboutForm dialog(this);
    WindowPlacement::placeBeside(&dialog, dialogOwnerPosition());
    dialog.exec();
}
