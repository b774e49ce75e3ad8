#include "bookmodule.h"

#include "codepage.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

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

BookModule::Command::Command(BookModule &book)
    : m_book(book)
{
    ++m_book.m_commandDepth;
}

BookModule::Command::~Command()
{
    if (--m_book.m_commandDepth == 0) {
        m_book.m_gaveUpWaiting = false;
        m_book.m_toldInCommand.clear();
    }
}

QStringList BookModule::takeNotices()
{
    return std::exchange(m_notices, {});
}

FileLayer::Failure BookModule::lockBook()
{
    if (m_gaveUpWaiting)
        return FileLayer::Error{EWOULDBLOCK, m_gaveUpReason};
    bool waited = false;
    const FileLayer::Failure failed = m_files->lock(m_handle, [this, &waited] {
        waited = true;
        if (waitIndicator)
            waitIndicator(true);
    });
    if (waited && waitIndicator)
        waitIndicator(false);
    if (failed && failed->code == EWOULDBLOCK && m_commandDepth > 0) {
        // Reported once: the rest of this command gives up at once and leaves the window alone.
        m_gaveUpWaiting = true;
        m_gaveUpReason = failed->reason;
    }
    return failed;
}

MaybeError BookModule::OpenBook(Access access)
{
    MaybeError error = openAndSettle(access);
    // Within one command the same failure is told once: a vanished book or a stuck instance
    // stops the command, and the list refresh after it keeps the window as it was.
    if (error && m_commandDepth > 0) {
        error->repeated = m_toldInCommand.contains(error->message);
        m_toldInCommand.insert(error->message);
    }
    return error;
}

MaybeError BookModule::openAndSettle(Access access)
{
    CloseBook();
    if (auto error = openLocked(access))
        return error;

    // Under the lock a journal can only be one whose command was cut short, or one that is not
    // this book's at all.
    for (const QString &journal : {BookJournal::pathFor(BookPath), BookJournal::statePathFor(m_identity)}) {
        if (!m_files->exists(journal))
            continue;
        bool reopen = false;
        if (auto error = settleJournal(journal, access, reopen)) {
            CloseBook();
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

MaybeError BookModule::openFailed(const FileLayer::Error &failed, bool mayCreate)
{
    m_handle = -1;
    if (failed.code == ENOENT && !mayCreate)
        return BookError{tr("The book file \"%1\" is no longer there: it was moved, renamed or deleted "
                            "since it was opened. Nothing was written, and no new book was made in its place.")
                             .arg(QDir::toNativeSeparators(BookPath))};
    if (!m_pendingJournal.isEmpty() && folderRefuses(failed.code))
        return BookError{tr("An earlier change to the book file \"%1\" was cut short. Putting the book back "
                            "as it was needs write access to it:\n%2\nThe journal \"%3\" is kept until "
                            "the book can be written; nothing else was changed.")
                             .arg(QDir::toNativeSeparators(BookPath), failed.reason,
                                  QDir::toNativeSeparators(m_pendingJournal))};
    return failure(tr("Could not open the book file \"%1\":\n%2"), failed.reason);
}

MaybeError BookModule::openLocked(Access access)
{
    // Only a book this program has not read or written yet, or found missing, may be made: the
    // command line's missing file, or New's choice. A book that vanished since is reported,
    // never remade.
    const bool mayCreate = m_knownPath != BookPath || m_knownHeader.isEmpty();
    for (int attempt = 1;; ++attempt) {
        m_created = false;
        FileLayer::Failure failed = m_files->open(BookPath, access, m_handle);
        if (failed && failed->code == ENOENT && mayCreate && m_changing) {
            // A book that a change makes gets its name only once the change is on disk
            // (publishCreated): a crash before leaves nothing, never an empty or partial book.
            failed = m_files->createUnnamed(BookPath, m_handle);
            m_created = !failed;
        } else if (failed && failed->code == ENOENT && mayCreate) {
            // Opened to be read (the command line's book at start), it is made empty.
            failed = m_files->open(BookPath, Access::Create, m_handle);
            if (failed && failed->code == EEXIST && attempt < 3)
                continue; // made by another instance meanwhile
        }
        if (failed)
            return openFailed(*failed, mayCreate);
        if (auto failedLock = lockBook()) {
            CloseBook();
            return failure(tr("Could not lock the book file \"%1\":\n%2"), failedLock->reason);
        }
        // While this instance waited for the lock, another may have removed or replaced the
        // file: the lock counts only on the file that the path still names.
        FileLayer::Identity named;
        if (auto failedIdentity = m_files->identity(m_handle, m_identity)) {
            CloseBook();
            return failure(tr("Could not open the book file \"%1\":\n%2"), failedIdentity->reason);
        }
        if (m_created)
            return std::nullopt; // nothing has its name yet
        const FileLayer::Failure failedName = m_files->identityOf(BookPath, named);
        if (!failedName && named == m_identity)
            return std::nullopt;
        CloseBook();
        if (failedName && failedName->code != ENOENT)
            return failure(tr("Could not open the book file \"%1\":\n%2"), failedName->reason);
        if (attempt >= 3)
            return failure(tr("Could not open the book file \"%1\":\n%2"),
                           tr("Another program keeps replacing the file."));
    }
}

void BookModule::CloseBook()
{
    if (m_handle >= 0)
        m_files->close(m_handle);
    m_handle = -1;
}

FileLayer::Failure BookModule::publishCreated()
{
    if (auto failed = m_files->publish(m_handle, BookPath)) {
        if (failed->code == EEXIST)
            failed->reason = tr("Another program made a file of this name meanwhile.");
        return failed;
    }
    m_created = false;
    FileLayer::Failure failed = m_files->syncFolder(BookPath);
    if (!failed)
        return std::nullopt;
    // Unsure to keep its name, the book goes again: it appears whole or not at all.
    FileLayer::Identity named;
    if (!m_files->identityOf(BookPath, named) && named == m_identity && !m_files->remove(BookPath)
        && !m_files->syncFolder(BookPath))
        return failed;
    failed->code = 0; // the book may keep its name
    return failed;
}

BookOutcome BookModule::commitChange(Change change)
{
    if (!m_created)
        return commit(std::move(change));
    // A book this command makes: once the change is on disk, the book gets its name.
    const BookHeader header = Header;
    const QString knownPath = m_knownPath;
    const QByteArray knownHeader = m_knownHeader;
    BookOutcome outcome = commit(std::move(change));
    if (outcome.kind != BookOutcome::Done)
        return outcome;
    const FileLayer::Failure failedPublish = publishCreated();
    if (!failedPublish)
        return outcome;
    if (failedPublish->code == 0) {
        outcome = failed(failure(tr("Could not write the book file \"%1\":\n%2"),
                                 tr("%1\nThe new book was written, but it may be gone after a power cut.")
                                     .arg(failedPublish->reason)));
        outcome.maybeWritten = true;
        return outcome;
    }
    Header = header;
    m_knownPath = knownPath;
    m_knownHeader = knownHeader;
    return failed(failure(tr("Could not write the book file \"%1\":\n%2"),
                          tr("%1\nNothing was changed.").arg(failedPublish->reason)));
}

FileLayer::Failure BookModule::moveAsideUnapplied(const QString &path, QString &kept)
{
    // Under the first name not taken, never over another file kept aside before.
    FileLayer::Failure failed;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        kept = BookJournal::unappliedPathFor(path, attempt);
        failed = m_files->moveAside(path, kept);
        if (!failed || failed->code != EEXIST)
            break;
    }
    if (!failed)
        (void)m_files->syncFolder(kept);
    return failed;
}

void BookModule::keepJournalAside(const QString &path, FileLayer::Handle handle, const QString &reason)
{
    // Kept aside, it still holds the book's bytes: nobody the book keeps out may read it.
    FileLayer::Ownership book;
    if (handle >= 0 && !m_files->ownership(m_handle, book))
        (void)m_files->restrictMode(handle, book.mode);
    QString kept;
    const FileLayer::Failure failed = moveAsideUnapplied(path, kept);
    if (m_toldJournals.contains(path) && failed)
        return;
    m_toldJournals.insert(path);
    const QString told = tr("The journal \"%1\" beside the book file \"%2\" is not the record of an unfinished "
                            "change to this book, so it was not applied:\n%3")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(BookPath), reason);
    m_notices.append(failed ? tr("%1\nIt could not be moved aside (%2) and is left where it is; "
                                 "the book was left as it is.")
                                  .arg(told, failed->reason)
                            : tr("%1\nIt is kept as \"%2\"; the book was left as it is.")
                                  .arg(told, QDir::toNativeSeparators(kept)));
}

MaybeError BookModule::journalInTheWay(const QString &path, Access access, const FileLayer::Error &error)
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
                                 .arg(shownPath, QDir::toNativeSeparators(BookPath), error.reason));
        }
        return std::nullopt;
    }
    return failure(tr("Could not write the book file \"%1\":\n%2"),
                   tr("The journal \"%1\" of an earlier change could not be read:\n%2\nIt may hold a change "
                      "that was cut short, so nothing was written. Make the journal readable for you so that "
                      "it can be checked, or move it away if it is not this book's.")
                       .arg(shownPath, error.reason));
}

MaybeError BookModule::settleJournal(const QString &path, Access access, bool &reopen)
{
    reopen = false;
    auto restoreFailure = [&](const FileLayer::Error &error) {
        return failure(tr("Could not restore the book file \"%1\":\n%2"),
                       tr("%1\nAn earlier change was cut short; its journal \"%2\" "
                          "is kept so that the book can be put back later.")
                           .arg(error.reason, QDir::toNativeSeparators(path)));
    };

    FileLayer::Handle handle = -1;
    if (auto failed = m_files->openSide(path, FileLayer::SideAccess::Read, handle)) {
        if (failed->code == ELOOP || failed->code == ENOTSUP || failed->code == ENXIO) {
            keepJournalAside(path, -1, tr("It is a link or not a regular file."));
            return std::nullopt;
        }
        return journalInTheWay(path, access, *failed);
    }
    const auto closer = qScopeGuard([&] { m_files->close(handle); });
    if (m_created) {
        keepJournalAside(path, handle, tr("There is no book beside it: a new book whose first change was cut short, "
                                          "or a book moved or removed since."));
        return std::nullopt;
    }
    const BookJournal::Verdict verdict = BookJournal::inspect(*m_files, handle, m_handle, m_identity);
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
        if (auto failed = BookJournal::rollBack(*m_files, handle, m_handle))
            return restoreFailure(*failed);
        break;
    }
    FileLayer::Failure failed = m_files->remove(path);
    if (!failed)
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
    if (auto failed = m_files->readAt(m_handle, 0, HeaderSize, bytes)) {
        return failure(tr("Could not read the book file \"%1\":\n%2"), failed->reason);
    }
    Header = decodeHeader(bytes);
    // A missing book is remembered as missing: it may be made, but not over a file that another
    // program makes meanwhile.
    remember(m_created ? QByteArray() : bytes);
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
    const auto closer = qScopeGuard([this] { finishChange(); });
    Change change;
    change.regions = {{0, encodeHeader(header)}};
    change.next = header;
    change.command = QStringLiteral("Options");
    change.label = tr("Options");
    return commitChange(std::move(change));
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

MaybeError BookModule::SearchPersons(const PersonSearch &search,
                                     const std::function<void(int slot, QByteArrayView record)> &found)
{
    if (Header.PersonCount < 1)
        return std::nullopt;
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    return scanSlots(1, Header.PersonCount, [&](int k, QByteArrayView bytes) {
        if (search.matches(bytes))
            found(k, bytes);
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
    m_changing = true;
    MaybeError opened = OpenBook(Access::Write);
    m_changing = false;
    if (opened)
        return failed(*opened);
    // New chose another file and replaces whatever it holds; any other write expects the book
    // as it was last read or written here.
    if (m_knownPath != BookPath || m_created)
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

void BookModule::finishChange()
{
    // A book made by a command that wrote nothing never got its name: closing drops it.
    m_created = false;
    CloseBook();
}

FileLayer::Failure BookModule::createJournal(FileLayer::Handle &handle, QString &path)
{
    // The journal holds the book's bytes: it may be read by nobody the book keeps out.
    FileLayer::Ownership book;
    if (auto failedBook = m_files->ownership(m_handle, book))
        return failedBook;
    path = BookJournal::pathFor(BookPath);
    const FileLayer::Failure failed = m_files->createSide(path, book, handle);
    // A folder that will not take the journal (or still holds one that could not be moved
    // aside): the user's own state folder takes it, named by the book's device and inode.
    if (!failed || !(folderRefuses(failed->code) || failed->code == EEXIST))
        return failed;
    path = BookJournal::statePathFor(m_identity);
    if (auto failedFolder = m_files->makeFolder(QFileInfo(path).absolutePath()))
        return failedFolder;
    return m_files->createSide(path, book, handle);
}

BookOutcome BookModule::commit(Change change)
{
    if (!m_nextCommand.isEmpty() && change.undoes == 0) {
        change.command = m_nextCommand;
        change.label = m_nextLabel;
    }
    m_nextCommand.clear();
    m_nextLabel.clear();
    auto unchanged = [this](const FileLayer::Error &error) {
        return failed(failure(tr("Could not write the book file \"%1\":\n%2"), tr("%1\nNothing was changed.").arg(error.reason)));
    };

    UndoBytes undo;
    QByteArray headerBefore;
    QList<BookJournal::Range> ranges;
    if (auto failedRead = readBefore(change, undo, headerBefore, ranges))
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
            if (!m_files->remove(history.path))
                (void)m_files->syncFolder(history.path);
        }
        closeHistory(history);
    });
    if (auto error = openHistory(true, history))
        return failed(*error);

    // The journal is on disk, and listed in its folder, before the book's first byte changes.
    QString journalPath;
    if (auto failedJournal = writeJournal(undo, headerBefore, ranges, journalPath))
        return unchanged(*failedJournal);
    if (auto failedWrite = writeBook(change, undo))
        return rollBack(undo, journalPath, true, *failedWrite);
    // The entry is synced while the journal still stands: a crash until the journal is gone
    // puts the book back, and the next opening drops the entry the book then does not hold.
    // Whatever of the entry was written goes with a change that was put back; one that may
    // have stayed in the book keeps its entry.
    auto putBack = [&](bool journalLeft, const FileLayer::Error &cause) {
        const BookOutcome outcome = rollBack(undo, journalPath, journalLeft, cause);
        if (!outcome.maybeWritten)
            dropAppended(history);
        return outcome;
    };
    if (auto failedHistory = appendHistory(history, change, undo, headerBefore, ranges)) {
        return putBack(true, {failedHistory->code, tr("%1 (the history \"%2\")")
                                                       .arg(failedHistory->reason,
                                                            QDir::toNativeSeparators(history.path))});
    }
    // The change counts once the journal is gone for good.
    if (auto failedRemove = m_files->remove(journalPath))
        return putBack(true, *failedRemove);
    if (auto failedSync = m_files->syncFolder(journalPath))
        return putBack(false, *failedSync);
    // What lies past the count the change ends with (an Undo of an Add) goes once the change
    // is done: the journal cannot put back a shorter book. Left there by a crash or a failure,
    // it is past the count and goes with the next change.
    cutTail(change.cutTo);
    done = true;
    rememberHistory(history);
    Header = change.next;
    remember(encodeHeader(change.next));
    trimHistory(history);
    return {};
}

FileLayer::Failure BookModule::readBefore(const Change &change, UndoBytes &undo, QByteArray &headerBefore,
                                          QList<BookJournal::Range> &ranges)
{
    if (auto failedSize = m_files->size(m_handle, undo.bookSize))
        return failedSize;
    if (auto failedRead = m_files->readAt(m_handle, 0, HeaderSize, headerBefore))
        return failedRead;
    auto keep = [&](qint64 offset, qint64 length) -> FileLayer::Failure {
        BookJournal::Range range{offset, length, {}, {}};
        // Only what lies inside the old length was there before; the old length puts back the rest.
        const qint64 inside = qBound<qint64>(0, undo.bookSize - offset, length);
        if (inside > 0) {
            if (auto failedRead = m_files->readAt(m_handle, offset, inside, range.before))
                return failedRead;
        }
        ranges.append(std::move(range));
        return std::nullopt;
    };
    const PersonBatch *batch = change.batch;
    const qint64 batchSize = batch && batch->size > 0 ? qint64(batch->size - 1) * SlotStride + RecordSize : 0;
    if (batchSize > 0) {
        if (auto failedKeep = keep(change.batchOffset, batchSize))
            return failedKeep;
        ranges.last().after = [batch, &ranges](const std::function<FileLayer::Failure(QByteArrayView)> &write) {
            const QByteArray &old = ranges.constFirst().before;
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
        const QByteArray &bytes = region.bytes;
        ranges.last().after = [&bytes](const std::function<FileLayer::Failure(QByteArrayView)> &write) {
            return write(bytes);
        };
    }
    for (const BookJournal::Range &range : std::as_const(ranges))
        undo.regions.append({range.offset, range.before});
    return std::nullopt;
}

FileLayer::Failure BookModule::writeJournal(const UndoBytes &undo, const QByteArray &headerBefore,
                                            const QList<BookJournal::Range> &ranges, QString &journalPath)
{
    FileLayer::Handle journalHandle = -1;
    if (auto failedOpen = createJournal(journalHandle, journalPath))
        return failedOpen;
    FileLayer::Failure failedJournal =
        BookJournal::write(*m_files, journalHandle, m_identity, undo.bookSize, headerBefore, ranges);
    if (!failedJournal)
        failedJournal = m_files->sync(journalHandle);
    m_files->close(journalHandle);
    if (!failedJournal)
        failedJournal = m_files->syncFolder(journalPath);
    if (failedJournal) {
        if (!m_files->remove(journalPath))
            (void)m_files->syncFolder(journalPath);
    }
    return failedJournal;
}

FileLayer::Failure BookModule::writeBook(const Change &change, const UndoBytes &undo)
{
    if (change.batch && change.batch->size > 0) {
        const QByteArray &old = undo.regions.constFirst().bytes;
        if (auto failedWrite = forEachBatchBlock(*change.batch, old, [&](qint64 at, QByteArrayView block) {
                return m_files->writeAt(m_handle, change.batchOffset + at, block);
            }))
            return failedWrite;
    }
    for (const Region &region : change.regions) {
        if (auto failedWrite = m_files->writeAt(m_handle, region.offset, region.bytes))
            return failedWrite;
    }
    return m_files->sync(m_handle);
}

void BookModule::cutTail(qint64 length)
{
    qint64 size = 0;
    if (length < 0 || m_files->size(m_handle, size) || size <= length)
        return;
    if (!m_files->truncate(m_handle, length))
        (void)m_files->sync(m_handle);
}

BookOutcome BookModule::rollBack(const UndoBytes &undo, const QString &journalPath, bool journalLeft,
                                 const FileLayer::Error &cause)
{
    if (m_created) {
        // The book has no name yet and goes when it is closed: there is nothing to put back.
        if (journalLeft && !m_files->remove(journalPath))
            (void)m_files->syncFolder(journalPath);
        return failed(failure(tr("Could not write the book file \"%1\":\n%2"), tr("%1\nNothing was changed.").arg(cause.reason)));
    }
    // The old bytes go back; the failed write is not tried again.
    FileLayer::Failure failedUndo;
    for (const Region &region : undo.regions) {
        if (!region.bytes.isEmpty() && (failedUndo = m_files->writeAt(m_handle, region.offset, region.bytes)))
            break;
    }
    qint64 size = 0;
    if (!failedUndo && !(failedUndo = m_files->size(m_handle, size)) && size > undo.bookSize)
        failedUndo = m_files->truncate(m_handle, undo.bookSize);
    if (!failedUndo)
        failedUndo = m_files->sync(m_handle);

    if (!failedUndo) {
        // A journal that stays behind finds the book holding its before bytes: harmless.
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
    const auto closer = qScopeGuard([this] { finishChange(); });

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
    const auto closer = qScopeGuard([this] { finishChange(); });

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
    Change change;
    change.regions = {{0, encodeHeader(next)}};
    change.next = next;
    change.batch = &batch;
    change.batchOffset = RecordPosition(count + 1);
    if (batch.size == 1) {
        change.command = QStringLiteral("Add");
        QByteArray slot(RecordSize, '\0');
        batch.encode(0, slot.data());
        change.label = tr("Add %1").arg(decodeKey(slot));
    } else {
        change.command = QStringLiteral("Import");
        change.label = tr("Import of %n persons", nullptr, batch.size);
    }
    return commitChange(std::move(change));
}

FileLayer::Failure BookModule::forEachBatchBlock(const PersonBatch &batch, QByteArrayView old,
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

BookOutcome BookModule::UpdatePerson(const QString &key, const PersonRecord &person, const PersonRecord *shown)
{
    if (auto stop = beginChange())
        return *stop;
    const auto closer = qScopeGuard([this] { finishChange(); });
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
    Change change;
    change.regions = {{RecordPosition(slot), encodePerson(person)}};
    change.next = Header;
    change.command = QStringLiteral("Edit");
    change.label = tr("Edit %1").arg(key);
    return commitChange(std::move(change));
}

BookOutcome BookModule::RemovePerson(const QString &key)
{
    if (auto stop = beginChange())
        return *stop;
    const auto closer = qScopeGuard([this] { finishChange(); });
    BookHeader next = Header;
    QList<Region> regions;
    QList<Region> kept;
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
    // The last slot leaves the count unchanged: the history records it, so that the person
    // moved out of it is not taken for a new one, and the one removed from it is seen to go.
    if (Header.PersonCount >= 1)
        kept.append(Region{RecordPosition(Header.PersonCount), {}});
    regions.append({0, encodeHeader(next)});
    Change change;
    change.regions = regions;
    change.next = next;
    change.kept = kept;
    change.command = QStringLiteral("Remove");
    change.label = tr("Remove %1").arg(key);
    return commitChange(std::move(change));
}

BookOutcome BookModule::MergePersons(const QStringList &keys, const PersonRecord &merged)
{
    if (keys.size() < 2)
        return {BookOutcome::NotFound};
    if (auto stop = beginChange())
        return *stop;
    const auto closer = qScopeGuard([this] { finishChange(); });
    // Every slot that changes: the kept one, and the last ones that move into the places left.
    QMap<int, PersonRecord> moved;
    QList<int> gone;
    for (const QString &key : keys) {
        int slot = 0;
        if (auto error = FindPerson(key, CurrentPerson, slot))
            return failed(*error);
        if (slot == 0)
            return {BookOutcome::NotFound, {}, key};
        if (key == keys.first())
            moved.insert(slot, merged);
        else
            gone.append(slot);
    }
    if (!keys.contains(merged.key())) {
        int slot = 0;
        PersonRecord other;
        if (auto error = FindPerson(merged.key(), other, slot))
            return failed(*error);
        if (slot != 0)
            return {BookOutcome::Duplicate, {}, merged.key()};
    }
    BookHeader next = Header;
    QList<Region> kept;
    std::sort(gone.begin(), gone.end(), std::greater<>());
    for (const int slot : std::as_const(gone)) {
        const int last = next.PersonCount;
        kept.append(Region{RecordPosition(last), {}});
        if (slot != last) {
            if (!moved.contains(last)) {
                if (auto error = ReadPerson(last, CurrentPerson))
                    return failed(*error);
                moved.insert(last, CurrentPerson);
            }
            moved.insert(slot, moved.value(last));
        }
        moved.remove(last);
        next.PersonCount = qint16(last - 1);
    }
    QList<Region> regions;
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        regions.append({RecordPosition(it.key()), encodePerson(it.value())});
    regions.append({0, encodeHeader(next)});
    Change change;
    change.regions = regions;
    change.next = next;
    change.kept = kept;
    change.command = QStringLiteral("Merge");
    change.label = tr("Merge %1").arg(merged.key());
    return commitChange(std::move(change));
}
