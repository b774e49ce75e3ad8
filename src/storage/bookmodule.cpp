/*
 * Carries out each book operation on top of the file, the change log and the undo stack built in
 * the constructor. Lookups such as LoadHeader and ReadKeys open the book for reading and close it
 * through a scope guard on every return. Changes call beginChange, build a ChangeLog::Change from
 * byte regions, the next header, the slot positions the history keeps, a command and a label, hand
 * it to commit, and let a guard call m_log.finish whatever the outcome. Many members only forward
 * to m_file, m_log or m_undo.
 */
#include "bookmodule.h"

#include "codepage.h"

#include <QMap>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <utility>

using namespace BookFormat;

namespace {

BookOutcome failed(const BookError &error)
{
    return {BookOutcome::Failed, error};
}

} // namespace

// m_file uses the FileLayer that m_files owns, m_log uses m_file and m_undo uses both, so each
// must already exist when the next is built; members are built in their declaration order, not in
// this list's.
BookModule::BookModule(std::unique_ptr<FileLayer> files)
    : m_files(std::move(files))
    , m_file(*m_files, BookPath, waitIndicator)
    , m_log(m_file)
    , m_undo(*this, m_file, m_log)
{
}

BookModule::~BookModule() = default;

// Brackets a command: beginCommand on construction and endCommand on destruction, so leaving the
// scope ends the command on every path.
BookModule::Command::Command(BookModule &book)
    : m_file(book.m_file)
{
    m_file.beginCommand();
}

BookModule::Command::~Command()
{
    m_file.endCommand();
}

QStringList BookModule::takeNotices()
{
    return m_log.takeNotices();
}

MaybeError BookModule::OpenBook(Access access)
{
    return m_log.open(access);
}

void BookModule::CloseBook()
{
    m_file.close();
}

MaybeError BookModule::LoadHeader()
{
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    QByteArray bytes;
    if (auto error = m_file.readHeaderBytes(bytes))
        return error;
    Header = decodeHeader(bytes);
    // A missing book is remembered as missing: it may be made, but not over a file that another
    // program makes meanwhile.
    m_file.remember(m_file.created() ? QByteArray() : bytes);
    return std::nullopt;
}

MaybeError BookModule::SaveHeader()
{
    const BookOutcome outcome = SaveHeader(Header);
    if (outcome.kind == BookOutcome::Done)
        return std::nullopt;
    return outcome.error;
}

BookOutcome BookModule::SaveHeader(const BookHeader &header)
{
    if (auto stop = beginChange())
        return *stop;
    // finish runs on every return, including a commit that failed.
    const auto closer = qScopeGuard([this] { m_log.finish(); });
    ChangeLog::Change change;
    change.regions = {{0, encodeHeader(header)}};
    change.next = header;
    change.command = HistoryCommand::Options;
    change.label = tr("Options");
    return commit(std::move(change));
}

MaybeError BookModule::ReadPerson(int k, PersonRecord &buffer)
{
    return m_file.readPerson(k, buffer);
}

MaybeError BookModule::WritePerson(int k, const PersonRecord &buffer)
{
    return m_file.writePerson(k, buffer);
}

MaybeError BookModule::FindPerson(const QString &target, PersonRecord &buffer, int &slot)
{
    return m_file.findPerson(Header.PersonCount, target, buffer, slot);
}

MaybeError BookModule::ReadPersons(const std::function<bool(int slot, const PersonRecord &)> &visit)
{
    // A count of zero or below lists nobody, so the book is not even opened.
    if (Header.PersonCount < 1)
        return std::nullopt;
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    return m_file.scanSlots(1, Header.PersonCount,
                            [&](int k, QByteArrayView bytes) { return visit(k, decodePerson(bytes)); });
}

MaybeError BookModule::SearchPersons(const PersonSearch &search,
                                     const std::function<void(int slot, QByteArrayView record)> &found)
{
    if (Header.PersonCount < 1)
        return std::nullopt;
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    return m_file.scanSlots(1, Header.PersonCount, [&](int k, QByteArrayView bytes) {
        if (search.matches(bytes))
            found(k, bytes);
        // Returning true keeps the scan going past every slot, whether or not it matched.
        return true;
    });
}

MaybeError BookModule::ReadKeys(QStringList &keys)
{
    keys.clear();
    const int count = Header.PersonCount;
    if (count < 1)
        return std::nullopt;
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    keys.reserve(count);
    QByteArray lastRead;
    QByteArray previousBytes;
    auto error = m_file.scanSlots(1, count, [&](int k, QByteArrayView bytes) {
        // Runs of equal keys (the zeros past the end of a short file) share one string.
        const QByteArrayView key = keyBytes(bytes);
        // previousBytes holds the last decoded key; a slot with the same key bytes copies that
        // string instead of being decoded again, so a long run of empty slots is decoded once.
        if (!keys.isEmpty() && key == previousBytes) {
            keys.append(keys.constLast());
        } else {
            keys.append(CodePage::decode(key));
            previousBytes = key.toByteArray();
        }
        // The last listed slot is kept so that CurrentPerson can be set from it after the scan.
        if (k == count)
            lastRead = bytes.toByteArray();
        return true;
    });
    // On failure the list is cleared, so callers never see a partial list.
    if (error) {
        keys.clear();
        return error;
    }
    CurrentPerson = decodePerson(lastRead);
    return std::nullopt;
}

MaybeError BookModule::LocatePerson(const QString &target, PersonRecord &buffer, int &slot)
{
    // Slot 0 means not found, which is what callers of FindPerson test for.
    slot = 0;
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    return FindPerson(target, buffer, slot);
}

BookOutcome BookModule::AddPerson(const PersonRecord &person)
{
    return AddPersons({person});
}

BookOutcome BookModule::AddPersons(const QList<PersonRecord> &persons)
{
    // An empty list changes nothing and returns the default outcome without starting a change.
    if (persons.isEmpty())
        return {};
    if (auto stop = beginChange())
        return *stop;
    const auto closer = qScopeGuard([this] { m_log.finish(); });

    // A count below zero lists nobody; the new persons start at slot 1 rather than landing
    // before the header.
    const int count = qMax<int>(Header.PersonCount, 0);
    // Checked before any scan, so a full book is not read.
    if (count + persons.size() > MaxPersons)
        return {BookOutcome::Full};

    // Keys are compared as they will be stored: two names the code page cannot tell apart
    // would be one key on disk.
    QHash<QByteArray, QString> wanted;
    wanted.reserve(persons.size());
    QByteArray scratch(RecordSize, '\0');
    for (const PersonRecord &person : persons) {
        // Each person is encoded into a record-sized buffer so that keyBytes sees the key exactly
        // as it would be stored.
        encodePersonInto(person, scratch.data());
        const QByteArray key = keyBytes(scratch).toByteArray();
        // Two new persons with the same stored key stop the whole add; the later one is named.
        if (wanted.contains(key))
            return {BookOutcome::Duplicate, {}, person.key()};
        wanted.insert(key, person.key());
    }
    QString taken;
    if (auto error = m_file.scanSlots(1, count, [&](int, QByteArrayView bytes) {
            const auto match = wanted.constFind(keyBytes(bytes).toByteArray());
            if (match != wanted.cend())
                taken = *match;
            // Returning false once a stored key matches ends the scan early.
            return taken.isNull();
        }))
        return failed(*error);
    if (!taken.isNull())
        return {BookOutcome::Duplicate, {}, taken};
    // The batch encodes a person by index straight into a slot buffer; the lambda captures persons
    // by reference, so the batch is used only within this call.
    const PersonBatch batch{int(persons.size()),
                            [&](int index, char *slot) { encodePersonInto(persons.at(index), slot); }};
    return appendSlots(count, batch, Header);
}

BookOutcome BookModule::AddBatch(const BatchBuilder &build, bool dryRun)
{
    // A count below zero lists nobody; the new persons start at slot 1 rather than landing
    // before the header.
    const int count = qMax<int>(Header.PersonCount, 0);
    // A dry run reads the book only when it holds someone, and starts no change.
    if (dryRun) {
        if (count > 0) {
            if (auto error = OpenBook(Access::Read))
                return failed(*error);
        }
    } else if (auto stop = beginChange()) {
        return *stop;
    }
    const auto closer = qScopeGuard([this] { m_log.finish(); });

    QSet<QByteArray> stored;
    stored.reserve(count);
    if (auto error = m_file.scanSlots(1, count, [&](int, QByteArrayView bytes) {
            stored.insert(keyBytes(bytes).toByteArray());
            return true;
        }))
        return failed(*error);
    PersonBatch batch;
    BookHeader next = Header;
    // build sees the stored keys and fills the batch and the next header; any outcome it returns
    // ends the call with nothing written.
    if (auto stop = build(stored, batch, next))
        return *stop;
    if (count + batch.size > MaxPersons)
        return {BookOutcome::Full};
    // A dry run stops here, after the same checks as a real run.
    if (dryRun || batch.size == 0)
        return {};
    return appendSlots(count, batch, next);
}

BookOutcome BookModule::appendSlots(int count, const PersonBatch &batch, BookHeader next)
{
    // The slots first, then the count that makes them part of the book.
    next.PersonCount = qint16(count + batch.size);
    ChangeLog::Change change;
    change.regions = {{0, encodeHeader(next)}};
    change.next = next;
    change.batch = &batch;
    // The new slots start right after the last one: with count 3, at the position of slot 4.
    change.batchOffset = RecordPosition(count + 1);
    if (batch.size == 1) {
        change.command = HistoryCommand::Add;
        QByteArray slot(RecordSize, '\0');
        batch.encode(0, slot.data());
        change.label = tr("Add %1").arg(decodeKey(slot));
    } else {
        change.command = HistoryCommand::Import;
        change.label = tr("Import of %n persons", nullptr, batch.size);
    }
    return commit(std::move(change));
}

BookOutcome BookModule::UpdatePerson(const QString &key, const PersonRecord &person, const PersonRecord *shown)
{
    if (auto stop = beginChange())
        return *stop;
    const auto closer = qScopeGuard([this] { m_log.finish(); });
    PersonRecord scratch;
    int slot = 0;
    if (auto error = FindPerson(key, scratch, slot))
        return failed(*error);
    if (slot == 0)
        return {BookOutcome::NotFound};
    // The count alone does not show another window's edit of this very person: the slot must
    // still hold what the dialog showed, or the edit would put back what the other one wrote.
    if (shown && scratch != *shown) {
        return {BookOutcome::Changed,
                {tr("\"%1\" was changed by another program while it was being edited. "
                    "Nothing was written.")
                     .arg(key)},
                key};
    }
    ChangeLog::Change change;
    // Only the slot is rewritten; the header goes to the log unchanged as next.
    change.regions = {{RecordPosition(slot), encodePerson(person)}};
    change.next = Header;
    change.command = HistoryCommand::Edit;
    change.label = tr("Edit %1").arg(key);
    return commit(std::move(change));
}

BookOutcome BookModule::RemovePerson(const QString &key)
{
    if (auto stop = beginChange())
        return *stop;
    const auto closer = qScopeGuard([this] { m_log.finish(); });
    BookHeader next = Header;
    QList<ChangeLog::Region> regions;
    QList<qint64> kept;
    if (Header.PersonCount == 1) {
        // No scan is needed, but the one slot must still hold the person the list showed:
        // another program may have put someone else there without changing the header.
        PersonRecord only;
        if (auto error = ReadPerson(1, only))
            return failed(*error);
        if (only.key() != key)
            return {BookOutcome::NotFound};
        next.PersonCount = 0;
    } else {
        int slot = 0;
        // The removed slot is filled with the last person, so slots stay packed from 1 to the
        // count: with count 5, removing slot 2 copies slot 5 into it and the count becomes 4.
        if (auto error = FindPerson(key, CurrentPerson, slot))
            return failed(*error);
        if (slot == 0)
            return {BookOutcome::NotFound};
        if (auto error = ReadPerson(Header.PersonCount, CurrentPerson))
            return failed(*error);
        // The last slot moved onto itself would be the same bytes again.
        if (slot != Header.PersonCount)
            regions.append({RecordPosition(slot), encodePerson(CurrentPerson)});
        next.PersonCount = qint16(Header.PersonCount - 1);
    }
    // The last slot leaves the count unchanged: the history records it, so that the person
    // moved out of it is not taken for a new one, and the one removed from it is seen to go.
    if (Header.PersonCount >= 1)
        kept.append(RecordPosition(Header.PersonCount));
    regions.append({0, encodeHeader(next)});
    ChangeLog::Change change;
    change.regions = regions;
    change.next = next;
    change.kept = kept;
    change.command = HistoryCommand::Remove;
    change.label = tr("Remove %1").arg(key);
    return commit(std::move(change));
}


void BookModule::setNextCommandLabel(const QString &command, const QString &label)
{
    m_log.setNextCommand(command, label);
}

void BookModule::setNextCommand(HistoryCommand command, const QString &label)
{
    m_log.setNextCommand(historyCommandName(command), label);
}

MaybeError BookModule::ReadHistory(const std::function<bool(const HistoryEntry &)> &visit, quint64 newerThan)
{
    return m_log.read(visit, newerThan);
}

MaybeError BookModule::KeepHistoryFrom(quint64 sequence)
{
    return m_log.keepFrom(sequence);
}

std::optional<quint64> BookModule::NewestHistorySequence()
{
    return m_log.newestSequence();
}

MaybeError BookModule::ClearHistory()
{
    return m_log.clear();
}

MaybeError BookModule::NextSteps(Step &undo, Step &redo)
{
    return m_undo.nextSteps(undo, redo);
}

BookOutcome BookModule::Undo(QString *label)
{
    return m_undo.takeBack(false, label);
}

BookOutcome BookModule::Redo(QString *label)
{
    return m_undo.takeBack(true, label);
}

MaybeError BookModule::ReadRemoved(QList<RemovedPerson> &removed)
{
    return m_undo.readRemoved(removed);
}

BookOutcome BookModule::RestorePerson(quint64 sequence, const QString &key, QString *restoredAs)
{
    return m_undo.restorePerson(sequence, key, restoredAs);
}

BookOutcome BookModule::MergePersons(const QStringList &keys, const PersonRecord &merged)
{
    // Merging needs at least two keys; fewer give NotFound without starting a change.
    if (keys.size() < 2)
        return {BookOutcome::NotFound};
    if (auto stop = beginChange())
        return *stop;
    const auto closer = qScopeGuard([this] { m_log.finish(); });
    // Every slot that changes: the kept one, and the last ones that move into the places left.
    QMap<int, PersonRecord> moved;
    QList<int> gone;
    for (const QString &key : keys) {
        int slot = 0;
        if (auto error = FindPerson(key, CurrentPerson, slot))
            return failed(*error);
        if (slot == 0)
            return {BookOutcome::NotFound, {}, key};
        // The first key's slot gets the merged record; the slots of the other keys are removed.
        if (key == keys.first())
            moved.insert(slot, merged);
        else
            gone.append(slot);
    }
    // When the merged record takes a new key, that key must not already belong to someone outside
    // the merge.
    if (!keys.contains(merged.key())) {
        int slot = 0;
        PersonRecord other;
        if (auto error = FindPerson(merged.key(), other, slot))
            return failed(*error);
        if (slot != 0)
            return {BookOutcome::Duplicate, {}, merged.key()};
    }
    BookHeader next = Header;
    QList<qint64> kept;
    // Slots are removed from the highest down, each taking the current last person. With count 6
    // and gone slots 5 and 2: slot 5 takes slot 6 and the count drops to 5; slot 2 then takes slot
    // 5's pending record, the former slot 6 person, and the count drops to 4.
    std::sort(gone.begin(), gone.end(), std::greater<>());
    for (const int slot : std::as_const(gone)) {
        const int last = next.PersonCount;
        kept.append(RecordPosition(last));
        if (slot != last) {
            // A last slot already in moved holds bytes about to be written, such as the merged
            // record itself, which then moves with its new contents instead of being read from
            // disk.
            if (!moved.contains(last)) {
                if (auto error = ReadPerson(last, CurrentPerson))
                    return failed(*error);
                moved.insert(last, CurrentPerson);
            }
            moved.insert(slot, moved.value(last));
        }
        // The old last slot is not written; the smaller count leaves it outside the book, and kept
        // records its position for the history.
        moved.remove(last);
        next.PersonCount = qint16(last - 1);
    }
    ChangeLog::Change change;
    // QMap iterates by slot, so the regions go in ascending slot order, followed by the header.
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        change.regions.append({RecordPosition(it.key()), encodePerson(it.value())});
    change.regions.append({0, encodeHeader(next)});
    change.next = next;
    change.kept = kept;
    change.command = HistoryCommand::Merge;
    change.label = tr("Merge %1").arg(merged.key());
    return commit(std::move(change));
}
