// File › Conflicts...: the conflicts a sync kept beside the book, in the conflicts window until
// the user has settled them there.

#include "mainform.h"

#include "dialogs/syncconflictsform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "sync/syncconflicts.h"
#include "sync/syncstate.h"
#include "ui/messageboxes.h"
#include "ui/startupsettings.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QMenu>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// The conflicts kept after `settled` (all when it is invalid) whose person the book still holds
// with another value than the book's: the latest of each person, with the fields that still
// differ. None, with `error` set, when the file or the book cannot be read.
QList<SyncConflict> unsettledConflicts(BookModule &book, const QDateTime &settled, QString &error)
{
    QList<SyncConflicts::Recorded> recorded;
    if (!SyncConflicts::read(book.BookPath, recorded, error))
        return {};
    // A conflict an earlier version kept without its time was there when the user settled.
    recorded.removeIf([&](const SyncConflicts::Recorded &r) { return settled.isValid() && (!r.when.isValid() || r.when <= settled); });
    if (recorded.isEmpty())
        return {};
    QHash<QString, PersonRecord> now;
    if (MaybeError failed = book.ReadPersons([&](int, const PersonRecord &person) {
            now.insert(person.key(), person);
            return true;
        })) {
        error = failed->message;
        return {};
    }
    QList<SyncConflict> open;
    QSet<QString> seen;
    for (auto r = recorded.crbegin(); r != recorded.crend(); ++r) {
        const auto person = now.constFind(r->key);
        if (person == now.cend() || seen.contains(r->key))
            continue;
        seen.insert(r->key);
        SyncConflict conflict{r->key, r->mine, *person, {}};
        for (SyncConflicts::Member m : r->fields) {
            if ((*person).*m != r->mine.*m)
                conflict.fields.append(m);
        }
        if (!conflict.fields.isEmpty())
            open.prepend(conflict);
    }
    return open;
}

} // namespace

void MainForm::conflictsClicked()
{
    if (!m_book.isOpen())
        return;
    QString error;
    const QList<SyncConflict> open = unsettledConflicts(m_book, m_platform.settings.conflictsSettled(m_book.BookPath), error);
    if (!error.isEmpty())
        m_platform.messages.show(this, error, MessageBoxes::Critical, tr("Conflicts"));
    else if (!open.isEmpty())
        settleConflicts(open, SyncFiles::conflictsPath(m_book.BookPath));
    updateConflictsItem();
}

void MainForm::settleConflicts(const QList<SyncConflict> &conflicts, const QString &conflictsFile)
{
    SyncConflictsForm form(conflicts, conflictsFile, this);
    WindowPlacement::placeBeside(&form, dialogOwnerPosition());
    if (form.exec() != QDialog::Accepted) {
        updateConflictsItem();
        return;
    }
    // Settled, whichever side was chosen: File › Conflicts... goes until a sync keeps more.
    m_platform.settings.storeConflictsSettled(m_book.BookPath, QDateTime::currentDateTimeUtc());
    const QList<QList<SyncConflicts::Member>> kept = form.keptMine();
    QStringList refused;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept.at(i).isEmpty())
            continue;
        const SyncConflict &conflict = conflicts.at(i);
        const QString why = SyncConflicts::keepMine(m_book, conflict.key, conflict.mine, kept.at(i));
        if (!why.isEmpty())
            refused.append(why);
    }
    if (auto error = m_book.LoadHeader())
        report(*error);
    refreshList(qMax(0, m_list->selectedIndex()));
    updateConflictsItem();
    if (!refused.isEmpty())
        m_platform.messages.show(this, tr("Not kept:\n%1").arg(refused.join(QLatin1Char('\n'))), MessageBoxes::Critical,
                                 tr("Conflicts"));
}

void MainForm::updateConflictsItem()
{
    bool open = false;
    if (m_book.isOpen() && QFileInfo::exists(SyncFiles::conflictsPath(m_book.BookPath))) {
        QString error;
        // A file that cannot be read is there to be told of: the item says so when chosen.
        open = !unsettledConflicts(m_book, m_platform.settings.conflictsSettled(m_book.BookPath), error).isEmpty()
               || !error.isEmpty();
    }
    const bool listed = m_fileMenu->actions().contains(m_conflictsItem);
    if (open && !listed)
        m_fileMenu->insertAction(m_recentlyRemovedItem, m_conflictsItem);
    else if (!open && listed)
        m_fileMenu->removeAction(m_conflictsItem);
}
