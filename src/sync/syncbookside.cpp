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

// The book's side of every action still planned: the persons the server brought first, in
// one command. An action the book refuses is left for the next sync.
void SyncRun::applyBook()
{
    QList<const SyncPlan::Step *> adds;
    for (const SyncAction &action : std::as_const(m_actions)) {
        if (SyncAction::bookKind(action.step()) == SyncAction::AddHere)
            adds.append(&action.step());
    }
    m_adding = QSet<const SyncPlan::Step *>(adds.cbegin(), adds.cend());
    for (qsizetype n : addAll(adds))
        m_added.insert(adds.at(n));
    for (SyncAction &action : m_actions) {
        if (action.changesBook() && !action.over() && !SyncSteps::runInBook(action, *this))
            leave(action);
    }
    m_adding.clear();
    m_added.clear();
}

// A person the server brought is in the book where the one command added it; one merged
// again after the command is added alone.
bool SyncRun::added(const SyncPlan::Step &step)
{
    if (m_adding.contains(&step))
        return m_added.contains(&step);
    return !addAll({&step}).isEmpty();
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
