// The book's side of a sync's actions: what the server's changes write into the book, and the
// book's values of the conflicts kept beside it first.

#include "syncrun.h"

#include "syncconflicts.h"
#include "syncstate.h"

#include "exchange/exchangeperson.h"
#include "storage/filelayer.h"

#include <QDateTime>

#include <cerrno>

namespace {

// A book nobody has configured shows what a sync fills, as an import does.
bool unconfigured(const BookHeader &header)
{
    return header.ShowPostal == 0 && header.ShowEmail == 0 && header.ShowTelephone == 0 && header.ShowUserDef1 == 0
           && header.ShowUserDef2 == 0 && header.ShowUserDef3 == 0;
}

} // namespace

// Who the server's change reached in the book, by name.
void SyncRun::nameBookSide(const SyncPlan::Step &step)
{
    const SyncPlan::BookChange &change = *step.book;
    if (change.kind == SyncPlan::BookChange::Remove) {
        m_summary.removedHere.append(change.key);
        return;
    }
    (change.kind == SyncPlan::BookChange::Add ? m_summary.cameIn : m_summary.changedHere).append(change.after.key());
    m_summary.intoBook.append(change.after);
}

// The persons the server brought, appended as one command; a key another program added
// meanwhile is left for the next sync to pair. Answers which of `adds` were written.
QSet<qsizetype> SyncRun::addAll(const QList<const SyncPlan::Step *> &adds)
{
    if (adds.isEmpty())
        return {};
    QList<qsizetype> chosen;
    m_book.setNextCommand(HistoryCommand::Sync, tr("Synchronize: %n person(s) from the server", nullptr, int(adds.size())));
    const BookOutcome outcome = m_book.AddBatch([&](const QSet<QByteArray> &stored, PersonBatch &batch, BookHeader &next)
                                                    -> std::optional<BookOutcome> {
        chosen.clear();
        for (qsizetype i = 0; i < adds.size(); ++i) {
            const PersonRecord &person = adds.at(i)->book->after;
            if (stored.contains(keyBytes(encodePerson(person)).toByteArray()))
                m_summary.refusals.append({SyncIssue::AddedMeanwhile, person.key()});
            else
                chosen.append(i);
        }
        if (unconfigured(next)) {
            const qint16 count = next.PersonCount;
            next = BookHeader::newBook();
            next.PersonCount = count;
            next.ShowTelephone = 1;
        }
        batch.size = int(chosen.size());
        batch.encode = [&](int index, char *slot) { encodePersonInto(adds.at(chosen.at(index))->book->after, slot); };
        return std::nullopt;
    });
    if (outcome.kind != BookOutcome::Done) {
        m_summary.refusals.append({SyncIssue::NotAdded, {}, outcome.kind == BookOutcome::Full ? QString() : outcome.error.message,
                                   {}, int(adds.size())});
        return {};
    }
    wrote();
    return QSet<qsizetype>(chosen.cbegin(), chosen.cend());
}

// One change of the book, checked against what the plan saw: another program may have
// changed the person since, and then the book is left alone until the next sync.
bool SyncRun::bookChange(const SyncPlan::Step &step)
{
    const SyncPlan::BookChange &change = *step.book;
    if (change.kind == SyncPlan::BookChange::Add)
        return !addAll({&step}).isEmpty();
    const SyncIssue changedMeanwhile{SyncIssue::ChangedMeanwhile, change.key};
    const bool update = change.kind == SyncPlan::BookChange::Update;
    if (!update) {
        PersonRecord now;
        int slot = 0;
        if (MaybeError error = m_book.LocatePerson(change.key, now, slot)) {
            m_summary.refusals.append({SyncIssue::Failed, {}, error->message});
            return false;
        }
        if (slot == 0 || now != change.before) {
            m_summary.refusals.append(changedMeanwhile);
            return false;
        }
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        // An update checks under the book's lock that the slot still holds what the plan saw.
        m_book.setNextCommand(HistoryCommand::Sync, update ? tr("Synchronize: %1 from the server").arg(change.key)
                                                                  : tr("Synchronize: remove %1").arg(change.key));
        const BookOutcome outcome = update ? m_book.UpdatePerson(change.key, change.after, &change.before)
                                           : m_book.RemovePerson(change.key);
        if (outcome.kind == BookOutcome::Done) {
            wrote();
            return true;
        }
        if (outcome.kind == BookOutcome::NotFound || (outcome.kind == BookOutcome::Changed && !outcome.key.isEmpty())) {
            m_summary.refusals.append(changedMeanwhile);
            return false;
        }
        if (outcome.kind == BookOutcome::Changed && attempt == 0 && !m_book.LoadHeader())
            continue;
        m_summary.refusals.append({SyncIssue::BookRefused, change.key, outcome.error.message});
        return false;
    }
    return false;
}

void SyncRun::counted(const SyncPlan::Step &step)
{
    if (step.book->kind == SyncPlan::BookChange::Remove)
        ++m_summary.removed;
    else
        ++m_summary.received;
    if (step.conflict)
        m_summary.conflicts.append({step.book->after.key(), step.conflict->book, step.book->after, step.conflict->fields,
                                    step.conflict->outside});
    nameBookSide(step);
}

// The book's side of every action still planned: the persons the server brought first, in
// one command. An action the book refuses is left for the next sync.
void SyncRun::applyBook()
{
    QList<const SyncPlan::Step *> adds;
    QList<qsizetype> addedBy;
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        const SyncPlan::Step &step = m_actions[i].step();
        if (step.book && step.book->kind == SyncPlan::BookChange::Add) {
            adds.append(&step);
            addedBy.append(i);
        }
    }
    QSet<qsizetype> added;
    for (qsizetype n : addAll(adds))
        added.insert(addedBy.at(n));
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        SyncAction &action = m_actions[i];
        if (!action.changesBook() || action.over())
            continue;
        const bool isAdd = action.step().book->kind == SyncPlan::BookChange::Add;
        if (isAdd ? !added.contains(i) : !bookChange(action.step())) {
            leave(action);
            continue;
        }
        counted(action.step());
        action.doneInBook();
    }
}

// Appends the book's values of `conflicts` to the conflicts file, whole or not at all. The file
// is untrusted: a link, a folder, a pipe or a file too large to be ours is never written
// through. Answers why it could not be written, or an empty string.
QString SyncRun::writeConflicts(const QList<SyncPlan::Conflict> &conflicts)
{
    const QString path = SyncFiles::conflictsPath(m_options.bookPath);
    QByteArray bytes;
    if (const FileLayer::Failure failure = PosixFileLayer::readUntrusted(path, SyncFiles::MaxConflictsSize, bytes);
        failure && failure->code != ENOENT) {
        const QString reason = failure->code == EFBIG ? tr("larger than %1 bytes").arg(SyncFiles::MaxConflictsSize)
                               : failure->code == ELOOP ? tr("it is a symbolic link")
                                                        : failure->reason;
        return tr("%1: %2").arg(path, reason);
    }
    const QDateTime when = QDateTime::currentDateTimeUtc();
    for (const SyncPlan::Conflict &conflict : conflicts)
        bytes += SyncConflicts::card(conflict.book, conflict.fields, when, exportCaptions(m_book.Header));
    const QString error = SyncFiles::writeSideFile(path, bytes);
    if (!error.isEmpty())
        return error;
    wrote();
    m_summary.conflictsFile = path;
    return {};
}

// The book's values of the conflicts are kept on disk before any of them is replaced; where
// they cannot be, those persons are left as they are on both sides, and tried again next time.
void SyncRun::keepConflicts()
{
    QList<SyncPlan::Conflict> conflicts;
    for (const SyncAction &action : std::as_const(m_actions)) {
        if (action.kind() == SyncAction::Conflict)
            conflicts.append(*action.step().conflict);
    }
    if (conflicts.isEmpty())
        return;
    const QString why = writeConflicts(conflicts);
    if (why.isEmpty())
        return;
    for (SyncAction &action : m_actions) {
        if (action.kind() != SyncAction::Conflict)
            continue;
        m_summary.refusals.append({SyncIssue::ConflictNotKept, action.step().conflict->key, why});
        leave(action);
    }
}
