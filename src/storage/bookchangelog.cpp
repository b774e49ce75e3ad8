// The change log's journal: each change whole or not at all, and a change cut short put back
// at the next opening.

#include "bookchangelog.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <exception>
#include <utility>

using namespace BookFormat;

namespace {

BookOutcome failed(const BookError &error)
{
    return {BookOutcome::Failed, error};
}

// The folder will not take a new file, although the book in it may be writable.
bool folderRefuses(int code)
{
    return code == EACCES || code == EPERM || code == EROFS;
}

// Puts the bytes the change's regions write over `bytes`, which hold the book from `at`.
void overlay(QByteArray &bytes, qint64 at, const QList<ChangeLog::Region> &regions)
{
    for (const ChangeLog::Region &region : regions) {
        const qint64 from = std::max(at, region.offset);
        const qint64 to = std::min(at + bytes.size(), region.offset + region.bytes.size());
        if (from < to)
            std::copy_n(region.bytes.constData() + (from - region.offset), to - from, bytes.data() + (from - at));
    }
}

} // namespace

ChangeLog::ChangeLog(BookFile &file)
    : m_file(file)
{
}

QStringList ChangeLog::takeNotices()
{
    return std::exchange(m_notices, {});
}

BookError ChangeLog::writeFailure(const QString &reason) const
{
    return failure(tr("Could not write the book file \"%1\":\n%2"), reason);
}

MaybeError ChangeLog::open(Access access)
{
    MaybeError error = openAndSettle(access);
    m_file.tellOnce(error);
    return error;
}

MaybeError ChangeLog::openAndSettle(Access access)
{
    if (auto error = m_file.open(access, m_changing, m_pendingJournal))
        return error;

    // Under the lock a journal can only be one whose command was cut short, or one that is not
    // this book's at all.
    for (const QString &journal :
         {BookJournal::pathFor(m_file.path()), BookJournal::statePathFor(m_file.identity())}) {
        if (!files().exists(journal))
            continue;
        bool reopen = false;
        if (auto error = settleJournal(journal, access, reopen)) {
            m_file.close();
            return error;
        }
        if (reopen) {
            m_pendingJournal = journal;
            const MaybeError error = openAndSettle(Access::Write);
            m_pendingJournal.clear();
            return error;
        }
    }
    return std::nullopt;
}

FileLayer::Failure ChangeLog::moveAsideUnapplied(const QString &path, QString &kept)
{
    // Under the first name not taken, never over another file kept aside before.
    FileLayer::Failure failed;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        kept = BookJournal::unappliedPathFor(path, attempt);
        failed = files().moveAside(path, kept);
        if (!failed || failed->code != EEXIST)
            break;
    }
    if (!failed)
        (void)files().syncFolder(kept);
    return failed;
}

bool ChangeLog::keepAsideOnce(const QString &path, QString &kept, FileLayer::Failure &failed)
{
    failed = moveAsideUnapplied(path, kept);
    if (m_toldJournals.contains(path) && failed)
        return false;
    m_toldJournals.insert(path);
    return true;
}

void ChangeLog::keepJournalAside(const QString &path, FileLayer::Handle handle, const QString &reason)
{
    // Kept aside, it still holds the book's bytes: nobody the book keeps out may read it.
    FileLayer::Ownership book;
    if (handle >= 0 && !files().ownership(m_file.handle(), book))
        (void)files().restrictMode(handle, book.mode);
    QString kept;
    FileLayer::Failure failed;
    if (!keepAsideOnce(path, kept, failed))
        return;
    const QString told = tr("The journal \"%1\" beside the book file \"%2\" is not the record of an unfinished "
                            "change to this book, so it was not applied:\n%3")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(m_file.path()), reason);
    m_notices.append(failed ? tr("%1\nIt could not be moved aside (%2) and is left where it is; "
                                 "the book was left as it is.")
                                  .arg(told, failed->reason)
                            : tr("%1\nIt is kept as \"%2\"; the book was left as it is.")
                                  .arg(told, QDir::toNativeSeparators(kept)));
}

MaybeError ChangeLog::journalInTheWay(const QString &path, Access access, const FileLayer::Error &error)
{
    // It may be this book's and hold a change cut short, or not: until it can be read nothing
    // is written, but a book that can be read is still shown as it is.
    const QString shownPath = QDir::toNativeSeparators(path);
    if (access == Access::Read) {
        if (!m_toldJournals.contains(path)) {
            m_toldJournals.insert(path);
            m_notices.append(tr("The journal \"%1\" beside the book file \"%2\" could not be read:\n%3\n"
                                "It may hold an earlier change that was cut short, so the book is shown as it "
                                "is and nothing can be written to it. Make the journal readable for you so that "
                                "it can be checked, or move it away if it is not this book's.")
                                 .arg(shownPath, QDir::toNativeSeparators(m_file.path()), error.reason));
        }
        return std::nullopt;
    }
    return writeFailure(tr("The journal \"%1\" of an earlier change could not be read:\n%2\nIt may hold a change "
                           "that was cut short, so nothing was written. Make the journal readable for you so that "
                           "it can be checked, or move it away if it is not this book's.")
                            .arg(shownPath, error.reason));
}

MaybeError ChangeLog::settleJournal(const QString &path, Access access, bool &reopen)
{
    reopen = false;
    auto restoreFailure = [&](const FileLayer::Error &error) {
        return failure(tr("Could not restore the book file \"%1\":\n%2"),
                       tr("%1\nAn earlier change was cut short; its journal \"%2\" "
                          "is kept so that the book can be put back later.")
                           .arg(error.reason, QDir::toNativeSeparators(path)));
    };

    FileLayer::Handle handle = -1;
    if (auto failed = files().openSide(path, FileLayer::SideAccess::Read, handle)) {
        if (failed->code == ELOOP || failed->code == ENOTSUP || failed->code == ENXIO) {
            keepJournalAside(path, -1, tr("It is a link or not a regular file."));
            return std::nullopt;
        }
        return journalInTheWay(path, access, *failed);
    }
    const auto closer = qScopeGuard([&] { files().close(handle); });
    if (m_file.created()) {
        keepJournalAside(path, handle, tr("There is no book beside it: a new book whose first change was cut short, "
                                          "or a book moved or removed since."));
        return std::nullopt;
    }
    const BookJournal::Verdict verdict = BookJournal::inspect(files(), handle, m_file.handle(), m_file.identity());
    switch (verdict.kind) {
    case BookJournal::Verdict::Unreadable:
        if (verdict.inBook)
            return failure(tr("Could not read the book file \"%1\":\n%2"), verdict.failure.reason);
        return journalInTheWay(path, access, verdict.failure);
    case BookJournal::Verdict::Foreign:
        keepJournalAside(path, handle, verdict.reason);
        return std::nullopt;
    case BookJournal::Verdict::Unfinished:
        break;
    case BookJournal::Verdict::Applies:
        if (!verdict.bookChanged)
            break; // the book holds its before bytes already
        if (access == Access::Read) {
            reopen = true;
            return std::nullopt;
        }
        if (auto failed = BookJournal::rollBack(files(), handle, m_file.handle()))
            return restoreFailure(*failed);
        break;
    }
    FileLayer::Failure failed = files().remove(path);
    if (!failed)
        failed = files().syncFolder(path);
    if (failed)
        return restoreFailure(*failed);
    return std::nullopt;
}

std::optional<BookOutcome> ChangeLog::begin(BookHeader &header)
{
    m_changing = true;
    MaybeError opened = open(Access::Write);
    m_changing = false;
    if (opened)
        return failed(*opened);
    // New chose another file and replaces whatever it holds; any other write expects the book
    // as it was last read or written here.
    if (!m_file.knowsThisBook() || m_file.created())
        return std::nullopt;
    QByteArray onDisk;
    if (auto error = m_file.readHeaderBytes(onDisk)) {
        m_file.close();
        return failed(*error);
    }
    if (onDisk == m_file.knownHeader())
        return std::nullopt;
    m_file.close();
    header = decodeHeader(onDisk);
    m_file.remember(onDisk);
    return BookOutcome{BookOutcome::Changed,
                       {tr("The book file \"%1\" was changed by another program. "
                           "Nothing was written; the list now shows the book as it is.")
                            .arg(QDir::toNativeSeparators(m_file.path()))}};
}

void ChangeLog::finish()
{
    // A book made by a command that wrote nothing never got its name: closing drops it.
    m_file.forgetCreated();
    m_file.close();
}

void ChangeLog::setNextCommand(const QString &command, const QString &label)
{
    m_nextCommand = command;
    m_nextLabel = label;
}

BookOutcome ChangeLog::commit(Change change, BookHeader &header)
{
    if (!m_file.created())
        return write(std::move(change), header);
    // A book this command makes: once the change is on disk, the book gets its name.
    const BookHeader before = header;
    const BookFile::Known known = m_file.known();
    BookOutcome outcome = write(std::move(change), header);
    if (outcome.kind != BookOutcome::Done)
        return outcome;
    const FileLayer::Failure failedPublish = m_file.publishCreated();
    if (!failedPublish)
        return outcome;
    if (failedPublish->code == 0) {
        outcome = failed(writeFailure(tr("%1\nThe new book was written, but it may be gone after a power cut.")
                                          .arg(failedPublish->reason)));
        outcome.maybeWritten = true;
        return outcome;
    }
    header = before;
    m_file.setKnown(known);
    return failed(writeFailure(tr("%1\nNothing was changed.").arg(failedPublish->reason)));
}

BookOutcome ChangeLog::write(Change change, BookHeader &header)
{
    QString command = historyCommandName(change.command);
    if (!m_nextCommand.isEmpty() && change.undoes == 0) {
        command = m_nextCommand;
        change.label = m_nextLabel;
    }
    m_nextCommand.clear();
    m_nextLabel.clear();

    Ranges ranges;
    if (auto failedRead = makeRanges(change, ranges))
        return failed(failure(tr("Could not read the book file \"%1\":\n%2"), failedRead->reason));

    // The history proves to be this book's before the book changes, so that its entry lands
    // on the entries it follows.
    HistoryFile history;
    bool done = false;
    const auto historyCloser = qScopeGuard([&] {
        // Unwinding from a crash of the medium (the tests' cut power) runs nothing more, as a
        // real crash would not; the next opening deals with what it left.
        if (std::uncaught_exceptions() > 0)
            return;
        // A history this command began for nothing goes again, as a book it made does.
        if (!done && history.created && history.entries.isEmpty()) {
            closeHistory(history);
            if (!files().remove(history.path))
                (void)files().syncFolder(history.path);
        }
        closeHistory(history);
    });
    if (auto error = openHistory(true, history))
        return failed(*error);

    // The journal is on disk, and listed in its folder, before the book's first byte changes.
    QString journalPath;
    if (auto failedJournal = writeJournal(ranges, journalPath))
        return failed(writeFailure(tr("%1\nNothing was changed.").arg(failedJournal->reason)));
    if (auto failedWrite = writeBook(change, ranges))
        return rollBack(ranges, journalPath, true, *failedWrite);
    // The entry is synced while the journal still stands: a crash until the journal is gone
    // puts the book back, and the next opening drops the entry the book then does not hold.
    // Whatever of the entry was written goes with a change that was put back; one that may
    // have stayed in the book keeps its entry.
    auto putBack = [&](bool journalLeft, const FileLayer::Error &cause) {
        const BookOutcome outcome = rollBack(ranges, journalPath, journalLeft, cause);
        if (!outcome.maybeWritten)
            dropAppended(history);
        return outcome;
    };
    if (auto failedHistory = appendHistory(history, command, change, ranges)) {
        return putBack(true, {failedHistory->code, tr("%1 (the history \"%2\")")
                                                       .arg(failedHistory->reason,
                                                            QDir::toNativeSeparators(history.path))});
    }
    // The change counts once the journal is gone for good.
    if (auto failedRemove = files().remove(journalPath))
        return putBack(true, *failedRemove);
    if (auto failedSync = files().syncFolder(journalPath))
        return putBack(false, *failedSync);
    done = true;
    rememberHistory(history);
    header = change.next;
    m_file.remember(encodeHeader(change.next));
    trimHistory(history);
    return {};
}

FileLayer::Failure ChangeLog::makeRanges(const Change &change, Ranges &ranges)
{
    const FileLayer::Handle book = m_file.handle();
    if (auto failedSize = files().size(book, ranges.sizeBefore))
        return failedSize;
    if (auto failedRead = files().readAt(book, 0, HeaderSize, ranges.headerBefore))
        return failedRead;
    ranges.headerAfter = ranges.headerBefore;
    overlay(ranges.headerAfter, 0, change.regions);
    const qint64 sizeBefore = ranges.sizeBefore;
    ranges.sizeAfter = sizeBefore;
    auto keep = [&](qint64 offset, qint64 length) -> FileLayer::Failure {
        BookJournal::Range range{offset, length, {}, {}};
        // Only what lies inside the old length was there before; the old length puts back the rest.
        const qint64 inside = qBound<qint64>(0, sizeBefore - offset, length);
        if (inside > 0) {
            if (auto failedRead = files().readAt(book, offset, inside, range.before))
                return failedRead;
        }
        ranges.sizeAfter = std::max(ranges.sizeAfter, offset + length);
        ranges.ranges.append(std::move(range));
        return std::nullopt;
    };
    const PersonBatch *batch = change.batch;
    const qint64 batchSize = batch && batch->size > 0 ? qint64(batch->size - 1) * SlotStride + RecordSize : 0;
    if (batchSize > 0) {
        if (auto failedKeep = keep(change.batchOffset, batchSize))
            return failedKeep;
        ranges.ranges.last().after = [batch, old = ranges.ranges.last().before](
                                         const std::function<FileLayer::Failure(QByteArrayView)> &write) {
            qint64 produced = 0;
            return forEachBatchBlock(*batch, old, [&](qint64 at, QByteArrayView block) -> FileLayer::Failure {
                // The few bytes between two blocks are not written: they keep what they held.
                if (at > produced) {
                    QByteArray gap = old.mid(produced, at - produced);
                    gap.resize(at - produced, '\0');
                    if (auto failed = write(gap))
                        return failed;
                }
                produced = at + block.size();
                return write(block);
            });
        };
    }
    for (const Region &region : change.regions) {
        if (auto failedKeep = keep(region.offset, region.bytes.size()))
            return failedKeep;
        ranges.ranges.last().after = [bytes = region.bytes](const std::function<FileLayer::Failure(QByteArrayView)> &write) {
            return write(bytes);
        };
    }
    ranges.written = ranges.ranges.size();
    return recordOnly(change, ranges);
}

FileLayer::Failure ChangeLog::recordOnly(const Change &change, Ranges &ranges)
{
    // What the history keeps besides the writes is read before them: the slots the change
    // leaves as they are, and what lies past the content's new end, as the change leaves them.
    const FileLayer::Handle book = m_file.handle();
    const qint64 sizeBefore = ranges.sizeBefore;
    auto record = [&](qint64 offset, qint64 length) -> FileLayer::Failure {
        QByteArray bytes;
        if (auto failed = files().readAt(book, offset, length, bytes))
            return failed;
        overlay(bytes, offset, change.regions);
        ranges.ranges.append({offset, length, bytes.left(qBound<qint64>(0, sizeBefore - offset, length)),
                              [bytes](const std::function<FileLayer::Failure(QByteArrayView)> &write) {
                                  return write(bytes);
                              }});
        return std::nullopt;
    };
    for (const qint64 offset : change.kept) {
        if (auto failed = record(offset, RecordSize))
            return failed;
    }
    // A change whose content ends sooner keeps what lies past its end in its entry, to put
    // back by Redo; the entry's length after is that end.
    const qint64 cutAt = change.endsAt;
    if (cutAt >= 0 && cutAt < ranges.sizeAfter) {
        if (auto failed = record(cutAt, ranges.sizeAfter - cutAt))
            return failed;
        ranges.ranges.last().after = [](const std::function<FileLayer::Failure(QByteArrayView)> &) -> FileLayer::Failure {
            return std::nullopt;
        };
        ranges.sizeAfter = cutAt;
    }
    return std::nullopt;
}

FileLayer::Failure ChangeLog::createJournal(FileLayer::Handle &handle, QString &path)
{
    // The journal holds the book's bytes: it may be read by nobody the book keeps out.
    FileLayer::Ownership book;
    if (auto failedBook = files().ownership(m_file.handle(), book))
        return failedBook;
    path = BookJournal::pathFor(m_file.path());
    const FileLayer::Failure failed = files().createSide(path, book, handle);
    // A folder that will not take the journal (or still holds one that could not be moved
    // aside): the user's own state folder takes it, named by the book's device and inode.
    if (!failed || !(folderRefuses(failed->code) || failed->code == EEXIST))
        return failed;
    path = BookJournal::statePathFor(m_file.identity());
    if (auto failedFolder = files().makeFolder(QFileInfo(path).absolutePath()))
        return failedFolder;
    return files().createSide(path, book, handle);
}

FileLayer::Failure ChangeLog::writeJournal(const Ranges &ranges, QString &journalPath)
{
    FileLayer::Handle journalHandle = -1;
    if (auto failedOpen = createJournal(journalHandle, journalPath))
        return failedOpen;
    FileLayer::Failure failedJournal = BookJournal::write(files(), journalHandle, m_file.identity(), ranges.sizeBefore,
                                                          ranges.headerBefore, ranges.ranges.first(ranges.written));
    if (!failedJournal)
        failedJournal = files().sync(journalHandle);
    files().close(journalHandle);
    if (!failedJournal)
        failedJournal = files().syncFolder(journalPath);
    if (failedJournal) {
        if (!files().remove(journalPath))
            (void)files().syncFolder(journalPath);
    }
    return failedJournal;
}

FileLayer::Failure ChangeLog::writeBook(const Change &change, const Ranges &ranges)
{
    const FileLayer::Handle book = m_file.handle();
    if (change.batch && change.batch->size > 0) {
        const QByteArray &old = ranges.ranges.constFirst().before;
        if (auto failedWrite = forEachBatchBlock(*change.batch, old, [&](qint64 at, QByteArrayView block) {
                return files().writeAt(book, change.batchOffset + at, block);
            }))
            return failedWrite;
    }
    for (const Region &region : change.regions) {
        if (auto failedWrite = files().writeAt(book, region.offset, region.bytes))
            return failedWrite;
    }
    return files().sync(book);
}

BookOutcome ChangeLog::rollBack(const Ranges &ranges, const QString &journalPath, bool journalLeft,
                                const FileLayer::Error &cause)
{
    const FileLayer::Handle book = m_file.handle();
    auto dropJournal = [&] {
        if (journalLeft && !files().remove(journalPath))
            (void)files().syncFolder(journalPath);
    };
    const BookOutcome unchanged = failed(writeFailure(tr("%1\nNothing was changed.").arg(cause.reason)));
    if (m_file.created()) {
        // The book has no name yet and goes when it is closed: there is nothing to put back.
        dropJournal();
        return unchanged;
    }
    // The old bytes go back; the failed write is not tried again.
    FileLayer::Failure failedUndo;
    for (qsizetype i = 0; i < ranges.written && !failedUndo; ++i) {
        const BookJournal::Range &range = ranges.ranges.at(i);
        if (!range.before.isEmpty())
            failedUndo = files().writeAt(book, range.offset, range.before);
    }
    qint64 size = 0;
    if (!failedUndo && !(failedUndo = files().size(book, size)) && size > ranges.sizeBefore)
        failedUndo = files().truncate(book, ranges.sizeBefore);
    if (!failedUndo)
        failedUndo = files().sync(book);

    if (!failedUndo) {
        // A journal that stays behind finds the book holding its before bytes: harmless.
        dropJournal();
        return unchanged;
    }
    if (journalLeft) {
        return failed(writeFailure(tr("%1\nThe change could not be undone at once either; the book will be "
                                      "put back as it was the next time it is opened.")
                                       .arg(cause.reason)));
    }
    BookOutcome outcome = failed(writeFailure(tr("%1\nThe change could not be undone either, so the book may hold it in part.")
                                                  .arg(cause.reason)));
    outcome.maybeWritten = true;
    return outcome;
}

FileLayer::Failure ChangeLog::forEachBatchBlock(const PersonBatch &batch, QByteArrayView old,
                                                const std::function<FileLayer::Failure(qint64, QByteArrayView)> &take)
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
        if (auto failed = take(at, block))
            return failed;
    }
    return std::nullopt;
}
