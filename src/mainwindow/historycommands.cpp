// The ways back: Undo, Redo, Recently Removed and clearing the book's history.

#include "mainform.h"

#include "dialogs/recentlyremovedform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "sync/synchistory.h"
#include "ui/hourglass.h"
#include "ui/messageboxes.h"
#include "ui/windowplacement.h"

#include <QAction>

// Each item names the step it would take back; a sequence of 0 means no step, leaving the bare
// caption and a disabled item.
void MainForm::updateHistoryItems()
{
    BookModule::Step undo;
    BookModule::Step redo;
    // A history that cannot be read offers nothing to take back; the command that writes
    // next tells why.
    if (!m_book.isOpen() || m_book.NextSteps(undo, redo)) {
        undo = {};
        redo = {};
    }
    //: Edit menu: what Undo takes back, e.g. "Undo Remove Weiß, Åsa".
    m_undoItem->setText(undo.sequence ? tr("&Undo %1").arg(undo.label) : tr("&Undo"));
    m_undoItem->setEnabled(undo.sequence != 0);
    m_redoItem->setText(redo.sequence ? tr("&Redo %1").arg(redo.label) : tr("&Redo"));
    m_redoItem->setEnabled(redo.sequence != 0);
}

void MainForm::undoClicked()
{
    takeBack(false);
}

void MainForm::redoClicked()
{
    takeBack(true);
}

void MainForm::takeBack(bool redo)
{
    const BookModule::Command command(m_book);
    // The row, clamped to 0 when nothing is selected, and the key are taken before the step
    // rebuilds the list; the key reselects the same person if it is still listed, otherwise the
    // row, which refreshList clamps to the last item, stands.
    const int selected = qMax(0, m_list->selectedIndex());
    const QString key = m_list->selectedText();
    Hourglass busy;
    const BookOutcome outcome = redo ? m_book.Redo() : m_book.Undo();
    // The busy cursor ends before any message box below opens.
    busy.restore();
    // A failed step leaves the list as it was; only notices and the history captions are brought
    // up to date.
    if (outcome.kind == BookOutcome::Failed) {
        report(outcome.error);
        showNotices();
        updateHistoryItems();
        return;
    }
    // Changed still carries a message in outcome.error, shown before the list is refreshed.
    if (outcome.kind == BookOutcome::Changed)
        m_platform.messages.show(this, outcome.error.message, MessageBoxes::Critical);
    refreshList(selected);
    if (!key.isEmpty())
        m_list->selectKey(key);
}

void MainForm::recentlyRemovedClicked()
{
    const BookModule::Command command(m_book);
    RecentlyRemovedForm dialog(m_book, m_platform.messages, this);
    WindowPlacement::placeBeside(&dialog, dialogOwnerPosition());
    dialog.exec();
    // The list is read again only when the dialog put someone back.
    if (dialog.putBack())
        refreshList(qMax(0, m_list->selectedIndex()));
}

void MainForm::clearHistoryClicked()
{
    const BookModule::Command command(m_book);
    // No is the default button; any answer but Clear History returns before the history is
    // touched.
    if (!m_platform.messages.ask(this,
                                 tr("Clear the history of this book? Undo and Recently Removed will have nothing to "
                                    "offer for the changes made so far; the book itself stays as it is."),
                                 tr("&Clear History"), tr("Cancel"), MessageBoxes::appTitle(),
                                 MessageBoxes::Default::No))
        return;
    // Notices and the Undo and Redo items are refreshed whether clearing failed or not.
    if (auto error = SyncHistory::clear(m_book))
        report(*error);
    showNotices();
    updateHistoryItems();
}
