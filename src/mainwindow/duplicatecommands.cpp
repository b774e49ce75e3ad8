// Person › Find Duplicates: persons who are likely one, and merging them into one.

#include "mainform.h"

#include "dialogs/duplicatesform.h"
#include "dialogs/mergeform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "storage/duplicatefinder.h"
#include "storage/keyorder.h"
#include "storage/personsearch.h"
#include "ui/hourglass.h"
#include "ui/messageboxes.h"
#include "ui/windowplacement.h"

namespace {

// Joins the set reasons into one phrase, always in the order e-mail, telephone, names, so "same
// e-mail, names alike" when two flags are set; empty when none is.
QString why(DuplicateFinder::Reasons reasons)
{
    QStringList words;
    if (reasons & DuplicateFinder::SameEmail)
        words.append(MainForm::tr("same e-mail"));
    if (reasons & DuplicateFinder::SameTelephone)
        words.append(MainForm::tr("same telephone"));
    if (reasons & DuplicateFinder::NamesAlike)
        words.append(MainForm::tr("names alike"));
    return words.join(QLatin1String(", "));
}

} // namespace

QList<DuplicatesForm::Group> MainForm::duplicateGroups()
{
    const QCollator collator = KeyOrder::addressBookCollator();
    QList<DuplicateFinder::Person> persons;
    Hourglass busy;
    // A search with an empty key and no other criteria visits every person in the book, each
    // turned into what the finder compares using the book's header.
    const MaybeError error = m_book.SearchPersons(PersonSearch({}, PersonSearch::Key, collator), [&](int, QByteArrayView record) {
        persons.append(DuplicateFinder::personOf(record, m_book.Header));
    });
    // The busy cursor ends before any notice or error box is shown.
    busy.restore();
    showNotices();
    if (error) {
        report(*error);
        return {};
    }
    QList<DuplicatesForm::Group> groups;
    for (const DuplicateFinder::Group &group : DuplicateFinder::find(persons, collator)) {
        QStringList keys;
        // The finder gives members as indices into `persons`, in the order the search delivered
        // them; they become keys here for the dialog.
        for (const qsizetype member : group.members)
            keys.append(persons.at(member).key);
        groups.append({keys, why(group.reasons)});
    }
    return groups;
}

void MainForm::findDuplicatesClicked()
{
    const BookModule::Command command(m_book);
    const QList<DuplicatesForm::Group> groups = duplicateGroups();
    // After each merge the dialog is given freshly found groups, so a group that the merge
    // dissolved disappears from it.
    DuplicatesForm dialog(
        groups,
        [this](const QStringList &keys) {
            mergePersons(keys);
            return duplicateGroups();
        },
        this);
    WindowPlacement::placeBeside(&dialog, dialogOwnerPosition());
    dialog.exec();
}

void MainForm::mergePersons(const QStringList &keys)
{
    QList<PersonRecord> persons;
    for (const QString &key : keys) {
        PersonRecord person;
        int slot = 0;
        if (const MaybeError error = m_book.LocatePerson(key, person, slot)) {
            report(*error);
            return;
        }
        // A slot of 0 is treated as the person no longer being in the book.
        if (slot == 0) {
            m_platform.messages.show(this, tr("\"%1\" is no longer in the book; another program may have changed it. "
                                              "Nothing was merged.").arg(key), MessageBoxes::Critical);
            refreshList(0);
            return;
        }
        persons.append(person);
    }
    MergeForm dialog(persons, m_book.Header, this);
    WindowPlacement::placeBeside(&dialog, dialogOwnerPosition());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const PersonRecord merged = dialog.merged();
    const BookOutcome outcome = m_book.MergePersons(keys, merged);
    showNotices();
    // Duplicate means the merged person's key belongs to another person; other failures go to the
    // general report.
    if (outcome.kind == BookOutcome::Duplicate)
        m_platform.messages.show(this, tr("You cannot have duplicate entries in the Tollimer!"), MessageBoxes::Critical,
                                 tr("Sorry"));
    else if (outcome.kind == BookOutcome::NotFound)
        m_platform.messages.show(this, tr("\"%1\" is no longer in the book; another program may have changed it. "
                                          "Nothing was merged.").arg(outcome.key), MessageBoxes::Critical);
    else if (outcome.kind != BookOutcome::Done)
        report(outcome.error);
    // The list is rebuilt whatever the outcome, and the merged key is selected if the list holds
    // it.
    refreshList(0);
    m_list->selectKey(merged.key());
}
