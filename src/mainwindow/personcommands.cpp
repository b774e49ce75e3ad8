// The commands on one person: View, Add, Edit and Remove.

#include "mainform.h"

#include "dialogs/changeform.h"
#include "dialogs/editform.h"
#include "dialogs/viewpersonform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "ui/hourglass.h"
#include "ui/messageboxes.h"
#include "ui/windowplacement.h"

namespace {

const char *const ViewNotFound = QT_TRANSLATE_NOOP("MainForm", "Error, could not find selection!!!");
const char *const EditNotFound = QT_TRANSLATE_NOOP("MainForm", "Error!!! Could not locate record!");

} // namespace

bool MainForm::locateSelection(const QString &notFoundMessage, bool *notFound)
{
    const QString target = trimSpaces(m_list->selectedText());
    Hourglass busy;
    int slot = 0;
    const MaybeError error = m_book.LocatePerson(target, m_book.CurrentPerson, slot);
    busy.restore();
    showNotices();
    if (notFound)
        *notFound = !error && slot == 0;
    if (error) {
        report(*error);
        return false;
    }
    if (slot == 0) {
        m_platform.messages.show(this, notFoundMessage);
        return false;
    }
    return true;
}

void MainForm::viewClicked()
{
    const BookModule::Command command(m_book);
    if (!locateSelection(tr(ViewNotFound)))
        return;
    ViewPersonForm dialog(m_book, this);
    WindowPlacement::placeBeside(&dialog, dialogOwnerPosition());
    dialog.exec();
}

void MainForm::addClicked()
{
    const BookModule::Command command(m_book);
    if (m_book.Header.PersonCount >= BookFormat::MaxPersons) {
        m_platform.messages.show(this, EditForm::bookFullMessage(), MessageBoxes::Critical);
        return;
    }
    bool offerTyped = false;
    for (;;) {
        EditForm dialog(m_book, m_platform.messages, this, offerTyped);
        WindowPlacement::placeBeside(&dialog, dialogOwnerPosition());
        dialog.exec();
        if (!dialog.changedElsewhere())
            break;
        // Another program changed the book, so nothing was added: the list shows the book as
        // it now is, and what the user typed is offered again in a dialog laid out for it.
        const PersonRecord typed = m_book.CurrentPerson;
        refreshList(0);
        m_book.CurrentPerson = typed;
        offerTyped = true;
    }
    refreshList(0);
}

void MainForm::editClicked()
{
    const BookModule::Command command(m_book);
    const int saved = qMax(0, m_list->selectedIndex());
    const QString key = m_list->selectedText();
    bool gone = false;
    if (!locateSelection(tr(EditNotFound), &gone)) {
        // A person removed by another program leaves the list, which is read as the book now
        // counts its persons: the old count would list the slot the removal left behind.
        if (gone) {
            if (const MaybeError error = m_book.LoadHeader())
                report(*error);
            refreshList(saved);
        }
        return;
    }
    PersonRecord stored = m_book.CurrentPerson;
    for (;;) {
        ChangeForm dialog(m_book, m_platform.messages, stored, this);
        WindowPlacement::placeBeside(&dialog, dialogOwnerPosition());
        dialog.exec();
        if (!dialog.changedElsewhere())
            break;
        // Another program wrote this person while the dialog was open: the user's edits are
        // offered again over what the book holds now, never written blind.
        PersonRecord current;
        int slot = 0;
        Hourglass busy;
        const MaybeError error = m_book.LocatePerson(trimSpaces(key), current, slot);
        busy.restore();
        if (error) {
            report(*error);
            break;
        }
        if (slot == 0) {
            m_platform.messages.show(this, tr(EditNotFound));
            break;
        }
        m_book.CurrentPerson = ChangeForm::offerAgain(stored, dialog.edited(), current);
        stored = current;
    }
    refreshList(saved);
    // The edited person, wherever the rebuilt list put it.
    m_list->selectKey(key);
}

void MainForm::removeClicked()
{
    const BookModule::Command command(m_book);
    // Nothing selected means nothing to remove, even in a book of one person.
    if (m_list->selectedIndex() < 0)
        return;
    int selected = m_list->selectedIndex();
    const BookOutcome outcome = m_book.RemovePerson(trimSpaces(m_list->selectedText()));
    if (outcome.kind == BookOutcome::NotFound) {
        m_platform.messages.show(this, tr(EditNotFound));
        return;
    }
    if (outcome.kind == BookOutcome::Failed) {
        report(outcome.error);
        showNotices();
        return;
    }
    if (outcome.kind == BookOutcome::Changed) {
        report(outcome.error);
        refreshList(selected);
        return;
    }
    // The item below moves up into the removed one's place; after the last, its neighbour above.
    if (selected == m_book.Header.PersonCount)
        --selected;
    refreshList(selected);
}
