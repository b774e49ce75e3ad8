#include "bookmodule.h"

#include "codepage.h"

#include <QDir>
#include <QScopeGuard>
#include <QSet>

#include <cerrno>

using namespace BookFormat;

namespace {

// Slots read per block when scanning: large enough that reads are cheap, small enough that a
// scan of the biggest book stays within a few kilobytes of memory.
constexpr int SlotsPerBlock = 64;

BookOutcome failed(const BookError &error)
{
    return {BookOutcome::Failed, error};
}

// The folder will not take a new file, although the book in it may be writable.
bool folderRefuses(int code)
{
    return code == EACCES || code == EPERM || code == EROFS;
}

} // namespace

BookModule::BookModule(std::unique_ptr<FileLayer> files)
    : m_files(std::move(files))
{
}

BookModule::~BookModule()
{
    CloseBook();
}

BookError BookModule::failure(const QString &pattern, const QString &reason) const
{
    return {QString(pattern).arg(QDir::toNativeSeparators(BookPath), reason)};
}

MaybeError BookModule::OpenBook(Access access)
{
    CloseBook();
    if (auto failed = m_files->open(BookPath, access, m_handle)) {
        m_handle = -1;
        return failure(tr("Could not open the book file \"%1\":\n%2"), failed->reason);
    }
    if (auto failed = m_files->lock(m_handle)) {
        CloseBook();
        return failure(tr("Could not lock the book file \"%1\":\n%2"), failed->reason);
    }
    // Under the lock a journal can only be one whose command was cut short.
    if (m_files->exists(BookJournal::pathFor(BookPath))) {
        if (access == Access::Read)
            return OpenBook(Access::Write);
        if (auto error = restoreFromJournal()) {
            CloseBook();
            return error;
        }
    }
    return std::nullopt;
}

void BookModule::CloseBook()
{
    if (m_handle >= 0)
        m_files->close(m_handle);
    m_handle = -1;
}

MaybeError BookModule::restoreFromJournal()
{
    const QString path = BookJournal::pathFor(BookPath);
    auto restoreFailure = [this](const FileLayer::Error &error) {
        return failure(tr("Could not restore the book file \"%1\":\n%2"),
                       tr("%1\nAn earlier change was cut short; its journal \"%2\" "
                          "is kept so that the book can be put back later.")
                           .arg(error.reason,
                                QDir::toNativeSeparators(BookJournal::pathFor(BookPath))));
    };
    FileLayer::Handle handle = -1;
    if (auto failed = m_files->open(path, Access::Read, handle))
        return restoreFailure(*failed);
    QByteArray bytes;
    qint64 size = 0;
    FileLayer::Failure failed = m_files->size(handle, size);
    if (!failed)
        failed = m_files->readAt(handle, 0, size, bytes);
    m_files->close(handle);
    if (failed)
        return restoreFailure(*failed);

    // A journal that is not whole was being written when the command stopped: the book itself
    // was not touched yet.
    if (const std::optional<BookJournal> journal = BookJournal::decode(bytes)) {
        for (const Region &region : journal->regions) {
            if ((failed = m_files->writeAt(m_handle, region.offset, region.bytes)))
                return restoreFailure(*failed);
        }
        qint64 bookSize = 0;
        if (!(failed = m_files->size(m_handle, bookSize)) && bookSize > journal->bookSize)
            failed = m_files->truncate(m_handle, journal->bookSize);
        if (!failed)
            failed = m_files->sync(m_handle);
        if (failed)
            return restoreFailure(*failed);
    }
    if (!(failed = m_files->remove(path)))
        failed = m_files->syncFolder(path);
    if (failed)
        return restoreFailure(*failed);
    return std::nullopt;
}

void BookModule::remember(const QByteArray &headerBytes)
{
    m_knownPath = BookPath;
    m_knownHeader = headerBytes;
}

MaybeError BookModule::LoadHeader()
{
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    QByteArray bytes;
    if (auto failed = m_files->readAt(m_handle, 0, HeaderSize, bytes))
        return failure(tr("Could not read the book file \"%1\":\n%2"), failed->reason);
    Header = decodeHeader(bytes);
    remember(bytes);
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
    const auto closer = qScopeGuard([this] { CloseBook(); });
    return commit({{0, encodeHeader(header)}}, header);
}

MaybeError BookModule::ReadPerson(int k, PersonRecord &buffer)
{
    QByteArray bytes;
    if (auto failed = m_files->readAt(m_handle, RecordPosition(k), RecordSize, bytes))
        return failure(tr("Could not read the book file \"%1\":\n%2"), failed->reason);
    buffer = decodePerson(bytes);
    return std::nullopt;
}

MaybeError BookModule::WritePerson(int k, const PersonRecord &buffer)
{
    if (auto failed = m_files->writeAt(m_handle, RecordPosition(k), encodePerson(buffer)))
        return failure(tr("Could not write the book file \"%1\":\n%2"), failed->reason);
    return std::nullopt;
}

template<typename Visit>
MaybeError BookModule::scanSlots(int first, int last, Visit visit)
{
    QByteArray block;
    for (int k = first; k <= last; k += SlotsPerBlock) {
        const int count = std::min(SlotsPerBlock, last - k + 1);
        const qint64 size = qint64(count - 1) * SlotStride + RecordSize;
        if (auto failed = m_files->readAt(m_handle, RecordPosition(k), size, block))
            return failure(tr("Could not read the book file \"%1\":\n%2"), failed->reason);
        for (int i = 0; i < count; ++i) {
            const QByteArrayView slot(block.constData() + qint64(i) * SlotStride, RecordSize);
            if (!visit(k + i, slot))
                return std::nullopt;
        }
    }
    return std::nullopt;
}

MaybeError BookModule::FindPerson(const QString &target, PersonRecord &buffer, int &slot)
{
    slot = 0;
    const int count = Header.PersonCount;
    if (count < 1)
        return std::nullopt;
    // Compare in the file's bytes. A target the code page cannot hold matches no stored key.
    const QByteArray wanted = CodePage::encode(target);
    const bool matchable = CodePage::decode(wanted) == target;
    QByteArray lastRead;
    auto error = scanSlots(1, count, [&](int k, QByteArrayView bytes) {
        const bool found = matchable && keyBytes(bytes) == wanted;
        if (found)
            slot = k;
        if (found || k == count)
            lastRead = bytes.toByteArray();
        return !found;
    });
    if (error)
        return error;
    buffer = decodePerson(lastRead);
    return std::nullopt;
}

MaybeError BookModule::ReadPersons(const std::function<bool(int slot, const PersonRecord &)> &visit)
{
    if (Header.PersonCount < 1)
        return std::nullopt;
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    return scanSlots(1, Header.PersonCount, [&](int k, QByteArrayView bytes) { return visit(k, decodePerson(bytes)); });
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
    auto error = scanSlots(1, count, [&](int k, QByteArrayView bytes) {
        // Runs of equal keys (the zeros past the end of a short file) share one string.
        const QByteArrayView key = keyBytes(bytes);
        if (!keys.isEmpty() && key == previousBytes) {
            keys.append(keys.constLast());
        } else {
            keys.append(CodePage::decode(key));
            previousBytes = key.toByteArray();
        }
        if (k == count)
            lastRead = bytes.toByteArray();
        return true;
    });
    if (error) {
        keys.clear();
        return error;
    }
    CurrentPerson = decodePerson(lastRead);
    return std::nullopt;
}

MaybeError BookModule::LocatePerson(const QString &target, PersonRecord &buffer, int &slot)
{
    slot = 0;
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    return FindPerson(target, buffer, slot);
}

std::optional<BookOutcome> BookModule::beginChange()
{
    if (auto error = OpenBook(Access::Write))
        return failed(*error);
    // New chose another file and replaces whatever it holds; any other write expects the book
    // as it was last read or written here.
    if (m_knownPath != BookPath)
        return std::nullopt;
    QByteArray onDisk;
    if (auto failedRead = m_files->readAt(m_handle, 0, HeaderSize, onDisk)) {
        CloseBook();
        return failed(failure(tr("Could not read the book file \"%1\":\n%2"), failedRead->reason));
    }
    if (onDisk == m_knownHeader)
        return std::nullopt;
    CloseBook();
    Header = decodeHeader(onDisk);
    remember(onDisk);
    return BookOutcome{BookOutcome::Changed,
                       {tr("The book file \"%1\" was changed by another program. "
                           "Nothing was written; the list now shows the book as it is.")
                            .arg(QDir::toNativeSeparators(BookPath))}};
}

BookOutcome BookModule::commit(const QList<Region> &regions, const BookHeader &next, const PersonBatch *batch,
                               qint64 batchOffset)
{
    auto unchanged = [this](const FileLayer::Error &error) {
        return failed(failure(tr("Could not write the book file \"%1\":\n%2"), tr("%1\nNothing was changed.").arg(error.reason)));
    };

    BookJournal journal;
    if (auto failedSize = m_files->size(m_handle, journal.bookSize))
        return unchanged(*failedSize);
    auto keep = [&](qint64 offset, qint64 size) -> FileLayer::Failure {
        if (offset >= journal.bookSize)
            return std::nullopt; // the old length alone puts back what lies beyond the end
        Region old{offset, {}};
        const qint64 inside = qMin<qint64>(size, journal.bookSize - offset);
        if (auto failedRead = m_files->readAt(m_handle, offset, inside, old.bytes))
            return failedRead;
        journal.regions.append(std::move(old));
        return std::nullopt;
    };
    const qint64 batchSize = batch && batch->size > 0 ? qint64(batch->size - 1) * SlotStride + RecordSize : 0;
    FileLayer::Failure failedKeep = batchSize > 0 ? keep(batchOffset, batchSize) : std::nullopt;
    const qsizetype batchOld = failedKeep || journal.regions.isEmpty() ? -1 : 0;
    for (const Region &region : regions) {
        if (!failedKeep)
            failedKeep = keep(region.offset, region.bytes.size());
    }
    if (failedKeep)
        return failed(failure(tr("Could not read the book file \"%1\":\n%2"), failedKeep->reason));

    // The journal is on disk, and listed in its folder, before the book's first byte changes.
    const QString journalPath = BookJournal::pathFor(BookPath);
    bool journaled = false;
    FileLayer::Handle journalHandle = -1;
    if (auto failedOpen = m_files->open(journalPath, Access::Replace, journalHandle)) {
        if (!folderRefuses(failedOpen->code))
            return unchanged(*failedOpen);
    } else {
        journaled = true;
        FileLayer::Failure failedJournal = m_files->writeAt(journalHandle, 0, journal.encode());
        if (!failedJournal)
            failedJournal = m_files->sync(journalHandle);
        m_files->close(journalHandle);
        if (!failedJournal)
            failedJournal = m_files->syncFolder(journalPath);
        if (failedJournal) {
            (void)m_files->remove(journalPath);
            return unchanged(*failedJournal);
        }
    }

    if (batchSize > 0) {
        const QByteArrayView old = batchOld < 0 ? QByteArrayView() : QByteArrayView(journal.regions.at(batchOld).bytes);
        if (auto failedWrite = writeBatch(batchOffset, *batch, old))
            return undo(journal, journaled, *failedWrite);
    }
    for (const Region &region : regions) {
        if (auto failedWrite = m_files->writeAt(m_handle, region.offset, region.bytes))
            return undo(journal, journaled, *failedWrite);
    }
    if (auto failedSync = m_files->sync(m_handle))
        return undo(journal, journaled, *failedSync);
    if (journaled) {
        // The change counts once the journal is gone for good.
        if (auto failedRemove = m_files->remove(journalPath))
            return undo(journal, true, *failedRemove);
        if (auto failedSync = m_files->syncFolder(journalPath))
            return undo(journal, false, *failedSync);
    }
    Header = next;
    remember(encodeHeader(next));
    return {};
}

BookOutcome BookModule::undo(const BookJournal &journal, bool journalLeft, const FileLayer::Error &cause)
{
    // The old bytes go back; the failed write is not tried again.
    FileLayer::Failure failedUndo;
    for (const Region &region : journal.regions) {
        if ((failedUndo = m_files->writeAt(m_handle, region.offset, region.bytes)))
            break;
    }
    qint64 size = 0;
    if (!failedUndo && !(failedUndo = m_files->size(m_handle, size)) && size > journal.bookSize)
        failedUndo = m_files->truncate(m_handle, journal.bookSize);
    if (!failedUndo)
        failedUndo = m_files->sync(m_handle);

    const QString journalPath = BookJournal::pathFor(BookPath);
    if (!failedUndo) {
        // A journal that stays behind holds what the book holds now; undoing it again is harmless.
        if (journalLeft && !m_files->remove(journalPath))
            (void)m_files->syncFolder(journalPath);
        return failed(failure(tr("Could not write the book file \"%1\":\n%2"), tr("%1\nNothing was changed.").arg(cause.reason)));
    }
    if (journalLeft) {
        return failed(failure(
            tr("Could not write the book file \"%1\":\n%2"),
            tr("%1\nThe change could not be undone at once either; the book will be "
               "put back as it was the next time it is opened.")
                .arg(cause.reason)));
    }
    BookOutcome outcome = failed(failure(
        tr("Could not write the book file \"%1\":\n%2"),
        tr("%1\nThe change could not be undone either, so the book may hold it in part.")
            .arg(cause.reason)));
    outcome.maybeWritten = true;
    return outcome;
}

BookOutcome BookModule::AddPerson(const PersonRecord &person)
{
    return AddPersons({person});
}

BookOutcome BookModule::AddPersons(const QList<PersonRecord> &persons)
{
    if (persons.isEmpty())
        return {};
    if (auto stop = beginChange())
        return *stop;
    const auto closer = qScopeGuard([this] { CloseBook(); });

    // A count below zero lists nobody; the new persons start at slot 1 rather than landing
    // before the header.
    const int count = qMax<int>(Header.PersonCount, 0);
    if (count + persons.size() > MaxPersons)
        return {BookOutcome::Full};

    // Keys are compared as they will be stored: two names the code page cannot tell apart
    // would be one key on disk.
    QHash<QByteArray, QString> wanted;
    wanted.reserve(persons.size());
    QByteArray scratch(RecordSize, '\0');
    for (const PersonRecord &person : persons) {
        encodePersonInto(person, scratch.data());
        const QByteArray key = keyBytes(scratch).toByteArray();
        if (wanted.contains(key))
            return {BookOutcome::Duplicate, {}, person.key()};
        wanted.insert(key, person.key());
    }
    QString taken;
    if (auto error = scanSlots(1, count, [&](int, QByteArrayView bytes) {
            const auto match = wanted.constFind(keyBytes(bytes).toByteArray());
            if (match != wanted.cend())
                taken = *match;
            return taken.isNull();
        }))
        return failed(*error);
    if (!taken.isNull())
        return {BookOutcome::Duplicate, {}, taken};
    const PersonBatch batch{int(persons.size()),
                            [&](int index, char *slot) { encodePersonInto(persons.at(index), slot); }};
    return appendSlots(count, batch, Header);
}

BookOutcome BookModule::AddBatch(const BatchBuilder &build, bool dryRun)
{
    // A count below zero lists nobody; the new persons start at slot 1 rather than landing
    // before the header.
    const int count = qMax<int>(Header.PersonCount, 0);
    if (dryRun) {
        if (count > 0) {
            if (auto error = OpenBook(Access::Read))
                return failed(*error);
        }
    } else if (auto stop = beginChange()) {
        return *stop;
    }
    const auto closer = qScopeGuard([this] { CloseBook(); });

    QSet<QByteArray> stored;
    stored.reserve(count);
    if (auto error = scanSlots(1, count, [&](int, QByteArrayView bytes) {
            stored.insert(keyBytes(bytes).toByteArray());
            return true;
        }))
        return failed(*error);
    PersonBatch batch;
    BookHeader next = Header;
    if (auto stop = build(stored, batch, next))
        return *stop;
    if (count + batch.size > MaxPersons)
        return {BookOutcome::Full};
    if (dryRun || batch.size == 0)
        return {};
    return appendSlots(count, batch, next);
}

BookOutcome BookModule::appendSlots(int count, const PersonBatch &batch, BookHeader next)
{
    // The slots first, then the count that makes them part of the book.
    next.PersonCount = qint16(count + batch.size);
    return commit({{0, encodeHeader(next)}}, next, &batch, RecordPosition(count + 1));
}

FileLayer::Failure BookModule::writeBatch(qint64 offset, const PersonBatch &batch, QByteArrayView old)
{
    // Blocks small enough to stay in the cache, large enough that writes are few.
    constexpr int SlotsPerWrite = 256;
    QByteArray block;
    for (int first = 0; first < batch.size; first += SlotsPerWrite) {
        const int count = std::min(SlotsPerWrite, batch.size - first);
        const qint64 at = qint64(first) * SlotStride;
        block.fill('\0', qint64(count - 1) * SlotStride + RecordSize);
        // The bytes between slots belong to no field: where the file already reaches past the
        // count they stay as they are, so that only what the slots hold changes.
        if (at < old.size())
            std::copy_n(old.data() + at, std::min<qint64>(block.size(), old.size() - at), block.data());
        for (int i = 0; i < count; ++i)
            batch.encode(first + i, block.data() + qint64(i) * SlotStride);
        if (auto failedWrite = m_files->writeAt(m_handle, offset + at, block))
            return failedWrite;
    }
    return std::nullopt;
}

BookOutcome BookModule::UpdatePerson(const QString &key, const PersonRecord &person)
{
    if (auto stop = beginChange())
        return *stop;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    PersonRecord scratch;
    int slot = 0;
    if (auto error = FindPerson(key, scratch, slot))
        return failed(*error);
    if (slot == 0)
        return {BookOutcome::NotFound};
    return commit({{RecordPosition(slot), encodePerson(person)}}, Header);
}

BookOutcome BookModule::RemovePerson(const QString &key)
{
    if (auto stop = beginChange())
        return *stop;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    BookHeader next = Header;
    QList<Region> regions;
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
    regions.append({0, encodeHeader(next)});
    return commit(regions, next);
}

