// The commands on the book as a whole: New, Open, Configure, and the About box.

#include "mainform.h"

#include "dialogs/aboutform.h"
#include "dialogs/optionsform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "ui/filechooser.h"
#include "ui/windowplacement.h"

void MainForm::newClicked()
{
    m_platform.files.startBeside(m_book.BookPath);
    const QString chosen = m_platform.files.chooseNewBook(this);
    if (chosen.isEmpty())
        return;
    m_book.BookPath = chosen;
    showCaption();
    // The chosen file is not read: a new book starts from the defaults, and only the options
    // dialog's OK (or the first Add) writes its header.
    m_book.Header = BookHeader::newBook();
    OptionsForm dialog(m_book, m_platform.messages, dialogOwnerPosition(), this);
    dialog.exec();
    DisableControls();
    EnableControls();
    BuildListbox();
}

void MainForm::openClicked()
{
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
    OptionsForm dialog(m_book, m_platform.messages, dialogOwnerPosition(), this);
    dialog.exec();
    if (dialog.changedElsewhere())
        refreshList(qMax(0, m_list->selectedIndex()));
}

void MainForm::aboutClicked()
{
    AboutForm dialog(this);
    WindowPlacement::placeBeside(&dialog, dialogOwnerPosition());
    dialog.exec();
}
