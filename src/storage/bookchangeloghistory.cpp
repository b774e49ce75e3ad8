// The change log's history: the entry each change leaves, read, trimmed and cleared.

#include "bookchangelog.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <utility>

using namespace BookFormat;

namespace {

// The folder will not take a new file, although the book in it may be writable.
bool folderRefuses(int code)
{
    return code == EACCES || code == EPERM || code == EROFS;
}

// A side file that is a link, a folder or no regular file at all.
bool notAFile(int code)
{
    return code == ELOOP || code == ENOTSUP || code == ENXIO || code == EISDIR;
}

// What keeps a history from being opened without saying anything of the book: not a file, or
// another user's.
bool standsInTheWay(int code)
{
    return notAFile(code) || code == EACCES || code == EPERM;
}

// Histories are copied in pieces of this size, never whole.
constexpr qint64 CopyPiece = 1024 * 1024;

// Makes the file a rewritten history is written to before it takes the place of `target`:
// beside it, or, where another user's file stands in the way there, in the user's state
// folder (`statePath`), which then keeps the history.
FileLayer::Failure createRewrite(FileLayer &files, const QString &statePath, QString &target,
                                 FileLayer::Handle &handle)
{
    auto create = [&] {
        (void)files.remove(target + QStringLiteral(".new"));
        return files.openSide(target + QStringLiteral(".new"), FileLayer::SideAccess::CreateNew, handle);
    };
    FileLayer::Failure failed = create();
    if (!failed || target == statePath || !(failed->code == EEXIST || folderRefuses(failed->code)))
        return failed;
    target = statePath;
    if ((failed = files.makeFolder(QFileInfo(target).absolutePath())))
        return failed;
    return create();
}

} // namespace

BookError ChangeLog::historyFailure(const QString &path, const QString &reason) const
{
    return {tr("Could not use the history \"%1\" of the book file \"%2\":\n%3")
                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(m_file.path()), reason)};
}

void ChangeLog::closeHistory(HistoryFile &history)
{
    if (history.handle >= 0)
        files().close(history.handle);
    history.handle = -1;
}

void ChangeLog::keepHistoryAside(const QString &path, const QString &reason)
{
    QString kept;
    FileLayer::Failure failed;
    if (!keepAsideOnce(path, kept, failed))
        return;
    const QString told = tr("The history \"%1\" of the book file \"%2\" does not describe the book as it is, so "
                            "Undo and Recently Removed do not use it:\n%3")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(m_file.path()), reason);
    m_notices.append(failed ? tr("%1\nIt could not be moved aside (%2).").arg(told, failed->reason)
                            : tr("%1\nIt is kept as \"%2\", and a new history is begun.")
                                  .arg(told, QDir::toNativeSeparators(kept)));
}

FileLayer::Failure ChangeLog::vetSide(FileLayer::Handle side, bool &trusted)
{
    trusted = false;
    FileLayer::Ownership book;
    FileLayer::Ownership history;
    if (auto failed = files().ownership(m_file.handle(), book))
        return failed;
    if (auto failed = files().ownership(side, history))
        return failed;
    // The journal's rule: its owner may write the book anyway, and nobody else may write it.
    trusted = !BookJournal::untrustedBecause(history, book, files().currentUser());
    // Whoever the book keeps out may not read its history, kept aside or not.
    (void)files().restrictMode(side, book.mode);
    return std::nullopt;
}

MaybeError ChangeLog::openHistory(bool forWrite, HistoryFile &history)
{
    closeHistory(history);
    const QString beside = BookHistory::pathFor(m_file.path());
    const QString state = BookHistory::statePathFor(m_file.identity());
    // A rewrite cut short after the old history went: the new one is whole, and takes its place.
    for (const QString &path : {beside, state}) {
        if (forWrite && !files().exists(path) && files().exists(path + QStringLiteral(".new")) &&
            !files().moveAside(path + QStringLiteral(".new"), path))
            (void)files().syncFolder(path);
    }
    // Read, one beside the book that cannot be used gives way to the user's own, which writes
    // took instead.
    const auto givesWay = [&](const QString &path) { return path == beside && files().exists(state); };
    quint64 base = 0;
    for (const QString &path : {beside, state}) {
        if (!files().exists(path))
            continue;
        if (m_file.created()) {
            // Whatever it names, the book it tells of is gone: this one is new, though the file
            // system may have given it the old one's inode.
            keepHistoryAside(path, tr("Its book is gone; the book of this name is a new one."));
            continue;
        }
        history = HistoryFile{};
        history.path = path;
        if (auto failed = files().openSide(path, forWrite ? FileLayer::SideAccess::Update : FileLayer::SideAccess::Read,
                                            history.handle)) {
            history.handle = -1;
            const QString reason = notAFile(failed->code) ? tr("It is a link or not a regular file.") : failed->reason;
            // Another user's file, or no file at all, where the history goes stops no change:
            // the user's state folder takes the history, as it takes the journal.
            if (standsInTheWay(failed->code) && forWrite) {
                keepHistoryAside(path, reason);
                continue;
            }
            if (standsInTheWay(failed->code) && givesWay(path))
                continue;
            return historyFailure(path, reason);
        }
        bool proven = false;
        QString reason;
        bool trusted = false;
        if (auto failed = vetSide(history.handle, trusted)) {
            closeHistory(history);
            return historyFailure(path, failed->reason);
        }
        if (!trusted) {
            reason = tr("It belongs to another user, or others may change it.");
            closeHistory(history);
            if (!forWrite && !givesWay(path))
                return historyFailure(path, reason);
            if (forWrite)
                keepHistoryAside(path, reason);
            continue;
        }
        if (auto error = settleHistory(forWrite, history, proven, reason)) {
            closeHistory(history);
            return error;
        }
        if (proven) {
            // The book's permissions as they are now: a book made private makes its history so.
            // Only the owner may change them; anyone else leaves them as they are.
            if (forWrite)
                (void)files().copyMode(m_file.handle(), history.handle);
            return std::nullopt;
        }
        base = std::max(base, history.entries.isEmpty() ? history.base : history.entries.constFirst().sequence);
        closeHistory(history);
        if (!forWrite && !givesWay(path))
            return historyFailure(path, reason);
        if (forWrite)
            keepHistoryAside(path, reason);
    }
    history = HistoryFile{};
    if (!forWrite)
        return std::nullopt;
    return createHistory(history, base);
}

MaybeError ChangeLog::settleHistory(bool forWrite, HistoryFile &history, bool &proven, QString &reason)
{
    proven = false;
    qint64 size = 0;
    FileLayer::Failure failed = files().size(history.handle, size);
    if (failed)
        return historyFailure(history.path, failed->reason);
    if (!BookHistory::readHead(files(), history.handle, m_file.identity(), history.keepFrom, history.base, reason, failed)) {
        if (failed)
            return historyFailure(history.path, failed->reason);
        return std::nullopt;
    }
    if (isKnown(history, size)) {
        proven = true;
        return std::nullopt;
    }
    bool damaged = false;
    if ((failed = BookHistory::summaries(files(), history.handle, size, history.entries, history.end, damaged)))
        return historyFailure(history.path, failed->reason);
    if (damaged) {
        // Never cut off the entries after it: they hold the newest changes and removed persons.
        reason = tr("An entry in it is damaged, with newer entries after it.");
        return std::nullopt;
    }
    // An end that is not a whole entry was being written when a command was cut short.
    bool cut = history.end < size;
    // A crash after the entry was synced and before the command's journal went puts the book
    // back: the book then holds the entry's before bytes, and the entry goes. Twice at most.
    for (int dropped = 0; !history.entries.isEmpty(); ++dropped) {
        std::optional<BookHistory::Record> newest;
        if ((failed = BookHistory::readRecord(files(), history.handle, history.entries.constFirst(), newest)))
            return historyFailure(history.path, failed->reason);
        bool held = false;
        qint64 difference = 0;
        if (newest && (failed = BookHistory::holds(files(), m_file.handle(), *newest, true, held, difference)))
            return historyFailure(history.path, failed->reason);
        if (held) {
            proven = true;
            break;
        }
        if (newest && (failed = BookHistory::holds(files(), m_file.handle(), *newest, false, held, difference)))
            return historyFailure(history.path, failed->reason);
        // Another program changed the book since: the history is still this book's, and
        // Undo's own check tells what stands in the way. Unless it is another book that took
        // this one's inode: the inode alone proves nothing.
        if (newest && !held) {
            if ((failed = BookHistory::sameBook(files(), m_file.handle(), *newest, proven)))
                return historyFailure(history.path, failed->reason);
            if (!proven)
                reason = tr("Its newest change is not in the book: the book is another one of the same name.");
            break;
        }
        if (dropped >= 2) {
            proven = true;
            break;
        }
        history.end = history.entries.constFirst().at;
        history.entries.removeFirst();
        cut = true;
    }
    proven = proven || history.entries.isEmpty();
    if (proven && cut && forWrite) {
        if ((failed = files().truncate(history.handle, history.end)) || (failed = files().sync(history.handle)))
            return historyFailure(history.path, failed->reason);
        size = history.end;
    }
    if (proven && history.end == size)
        rememberHistory(history);
    return std::nullopt;
}

FileLayer::Failure ChangeLog::historyTail(const HistoryFile &history, qint64 size, QByteArray &tail)
{
    // An entry ends with its checksum and its length: the newest entry's are as good as its name.
    tail.clear();
    if (size <= BookHistory::HeadSize)
        return std::nullopt;
    return files().readAt(history.handle, size - 16, 16, tail);
}

bool ChangeLog::isKnown(HistoryFile &history, qint64 size)
{
    if (!m_knownHistory || m_knownHistory->path != history.path || !(m_knownHistory->book == m_file.identity()) ||
        m_knownHistory->size != size)
        return false;
    QByteArray tail;
    if (historyTail(history, size, tail) || tail != m_knownHistory->tail)
        return false;
    history.entries = m_knownHistory->entries;
    history.end = size;
    return true;
}

void ChangeLog::rememberHistory(const HistoryFile &history)
{
    m_knownHistory.reset();
    KnownHistory known{history.path, m_file.identity(), history.end, {}, history.entries};
    if (!historyTail(history, history.end, known.tail))
        m_knownHistory = std::move(known);
}

MaybeError ChangeLog::createHistory(HistoryFile &history, quint64 base)
{
    history = HistoryFile{};
    history.path = BookHistory::pathFor(m_file.path());
    FileLayer::Failure failed = files().openSide(history.path, FileLayer::SideAccess::CreateNew, history.handle);
    if (failed && (folderRefuses(failed->code) || failed->code == EEXIST)) {
        // A folder that will not take it: the user's own state folder does.
        history.path = BookHistory::statePathFor(m_file.identity());
        failed = files().makeFolder(QFileInfo(history.path).absolutePath());
        if (!failed)
            failed = files().openSide(history.path, FileLayer::SideAccess::CreateNew, history.handle);
    }
    if (failed) {
        history.handle = -1;
        return historyFailure(history.path, failed->reason);
    }
    history.created = true;
    history.base = base;
    history.end = BookHistory::HeadSize;
    // The book's permissions before any byte of it: it will hold removed persons.
    failed = files().copyMode(m_file.handle(), history.handle);
    if (!failed)
        failed = files().writeAt(history.handle, 0, BookHistory::encodeHead(m_file.identity(), 0, base));
    if (!failed)
        failed = files().sync(history.handle);
    if (!failed)
        failed = files().syncFolder(history.path);
    if (failed) {
        closeHistory(history);
        if (!files().remove(history.path))
            (void)files().syncFolder(history.path);
        return historyFailure(history.path, failed->reason);
    }
    return std::nullopt;
}

FileLayer::Failure ChangeLog::appendHistory(HistoryFile &history, const QString &command, const Change &change,
                                            const Ranges &ranges)
{
    const quint64 sequence = (history.entries.isEmpty() ? history.base : history.entries.constFirst().sequence) + 1;
    const qint64 whenMs = QDateTime::currentMSecsSinceEpoch();
    BookHistory::Summary summary{sequence, change.undoes, command, change.label, history.end,
                                 BookHistory::entrySize(command, change.label, ranges.sizeBefore, ranges.sizeAfter,
                                                        ranges.ranges)};
    history.appendedAt = history.end;
    if (auto failed = BookHistory::writeEntry(files(), history.handle, history.end, sequence, whenMs, change.undoes,
                                              command, change.label, ranges.sizeBefore, ranges.sizeAfter,
                                              ranges.headerBefore, ranges.headerAfter, ranges.ranges))
        return failed;
    if (auto failed = files().sync(history.handle))
        return failed;
    history.entries.prepend(summary);
    history.end += summary.size;
    return std::nullopt;
}

void ChangeLog::dropAppended(HistoryFile &history)
{
    m_knownHistory.reset();
    if (history.handle < 0 || history.appendedAt < 0)
        return;
    // Whatever of the entry reached the disk goes; should that fail too, the next opening drops
    // the entry, as the book will not hold it.
    if (!history.entries.isEmpty() && history.entries.constFirst().at == history.appendedAt)
        history.entries.removeFirst();
    history.end = history.appendedAt;
    history.appendedAt = -1;
    if (!files().truncate(history.handle, history.end))
        (void)files().sync(history.handle);
}

MaybeError ChangeLog::rewriteHistory(HistoryFile &history, int keepCount, quint64 keepFrom,
                                     FileLayer::Failure *afterGone)
{
    m_knownHistory.reset();
    keepCount = qBound(0, keepCount, int(history.entries.size()));
    const quint64 base = keepCount < history.entries.size() ? history.entries.at(keepCount).sequence
                         : history.entries.isEmpty()       ? history.base
                                                            : history.entries.constLast().sequence - 1;
    const qint64 from = keepCount > 0 ? history.entries.at(keepCount - 1).at : history.end;
    QString target = history.path;
    FileLayer::Handle handle = -1;
    FileLayer::Failure failed = createRewrite(files(), BookHistory::statePathFor(m_file.identity()), target, handle);
    const QString fresh = target + QStringLiteral(".new");
    if (failed)
        return historyFailure(fresh, failed->reason);
    failed = files().copyMode(m_file.handle(), handle);
    if (!failed)
        failed = files().writeAt(handle, 0, BookHistory::encodeHead(m_file.identity(), keepFrom, base));
    QByteArray piece;
    for (qint64 at = from; !failed && at < history.end; at += CopyPiece) {
        const qint64 size = std::min(CopyPiece, history.end - at);
        failed = files().readAt(history.handle, at, size, piece);
        if (!failed)
            failed = files().writeAt(handle, BookHistory::HeadSize + (at - from), piece);
    }
    if (!failed)
        failed = files().sync(handle);
    files().close(handle);
    if (failed) {
        (void)files().remove(fresh);
        return historyFailure(fresh, failed->reason);
    }
    // The whole new history is on disk before the old one goes; should the move fail after,
    // the next command takes the new one in.
    closeHistory(history);
    if ((failed = files().remove(history.path)))
        return historyFailure(history.path, failed->reason);
    const QString old = std::exchange(history.path, target);
    failed = files().moveAside(fresh, target);
    if (!failed)
        failed = files().syncFolder(target);
    if (!failed && old != target)
        failed = files().syncFolder(old);
    if (!failed)
        return std::nullopt;
    if (afterGone)
        *afterGone = failed;
    return historyFailure(history.path, failed->reason);
}

void ChangeLog::trimHistory(HistoryFile &history)
{
    if (history.handle < 0 || history.end <= BookHistory::Bound)
        return;
    // Down to three quarters of the bound, so that trimming is rare; the newest entry always
    // stays, and so does every entry the sync still has to read, up to the hard limit.
    qint64 kept = BookHistory::HeadSize;
    int keepCount = 0;
    for (const BookHistory::Summary &entry : std::as_const(history.entries)) {
        const bool wanted = keepCount == 0 || kept + entry.size <= BookHistory::Bound / 4 * 3 ||
                            (history.keepFrom > 0 && entry.sequence >= history.keepFrom &&
                             kept + entry.size <= BookHistory::HardLimit / 2);
        if (!wanted)
            break;
        kept += entry.size;
        ++keepCount;
    }
    if (keepCount < history.entries.size()) {
        // A history that could not be trimmed only stays longer; the command is done.
        (void)rewriteHistory(history, keepCount, history.keepFrom);
    }
}

MaybeError ChangeLog::withHistory(bool forWrite, const std::function<MaybeError(HistoryFile &)> &use)
{
    // A book that is not there has no history, and asking for it makes no book.
    if (!files().exists(m_file.path()))
        return std::nullopt;
    if (auto error = open(forWrite ? Access::Write : Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { m_file.close(); });
    HistoryFile history;
    const auto historyCloser = qScopeGuard([&] { closeHistory(history); });
    if (auto error = openHistory(forWrite, history))
        return error;
    return use(history);
}

MaybeError ChangeLog::read(const std::function<bool(const HistoryEntry &)> &visit, quint64 newerThan)
{
    return withHistory(false, [&](HistoryFile &history) -> MaybeError {
        for (const BookHistory::Summary &summary : std::as_const(history.entries)) {
            // The summary says how old it is: an import's entry is not decoded only to be passed by.
            if (summary.sequence <= newerThan)
                break;
            std::optional<BookHistory::Record> record;
            if (auto failed = BookHistory::readRecord(files(), history.handle, summary, record))
                return historyFailure(history.path, failed->reason);
            // An entry that is not sound ends what the history can tell.
            if (!record || !visit(BookHistory::entryOf(*record)))
                break;
        }
        return std::nullopt;
    });
}

MaybeError ChangeLog::keepFrom(quint64 sequence)
{
    return withHistory(true, [&](HistoryFile &history) -> MaybeError {
        history.keepFrom = sequence;
        FileLayer::Failure failed =
            files().writeAt(history.handle, 0, BookHistory::encodeHead(m_file.identity(), sequence, history.base));
        if (!failed)
            failed = files().sync(history.handle);
        if (failed)
            return historyFailure(history.path, failed->reason);
        return std::nullopt;
    });
}

std::optional<quint64> ChangeLog::newestSequence()
{
    quint64 newest = 0;
    const MaybeError error = withHistory(false, [&](HistoryFile &history) -> MaybeError {
        newest = history.entries.isEmpty() ? history.base : history.entries.constFirst().sequence;
        return std::nullopt;
    });
    if (error)
        return std::nullopt;
    return newest;
}

MaybeError ChangeLog::clear()
{
    return withHistory(true, [&](HistoryFile &history) -> MaybeError {
        if (history.entries.isEmpty())
            return std::nullopt;
        FileLayer::Failure afterGone;
        MaybeError error = rewriteHistory(history, 0, 0, &afterGone);
        if (!afterGone)
            return error;
        // The old entries are gone already: say so, and where the cleared history is.
        const QString path = history.path;
        const QString fresh = path + QStringLiteral(".new");
        if (files().exists(fresh))
            return BookError{tr("The history \"%1\" of the book file \"%2\" was cleared, but the new, empty "
                                "history \"%3\" could not take its name:\n%4\nThe next change to the book "
                                "takes it in.")
                                 .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(m_file.path()),
                                      QDir::toNativeSeparators(fresh), afterGone->reason)};
        return BookError{tr("The history \"%1\" of the book file \"%2\" was cleared, but its folder could not "
                            "be synced:\n%3\nAfter a power cut its old entries may be back.")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(m_file.path()),
                                  afterGone->reason)};
    });
}


MaybeError ChangeLog::readSummaries(QList<BookHistory::Summary> &entries)
{
    entries.clear();
    return withHistory(false, [&](HistoryFile &history) -> MaybeError {
        entries = history.entries;
        return std::nullopt;
    });
}

MaybeError ChangeLog::readPicked(const std::function<int(const QList<BookHistory::Summary> &)> &pick,
                                 std::optional<BookHistory::Record> &record)
{
    record.reset();
    HistoryFile history;
    const auto historyCloser = qScopeGuard([&] { closeHistory(history); });
    if (auto error = openHistory(false, history))
        return error;
    const int at = pick(history.entries);
    if (at < 0)
        return std::nullopt;
    if (auto failed = BookHistory::readRecord(files(), history.handle, history.entries.at(at), record))
        return historyFailure(history.path, failed->reason);
    if (!record)
        return historyFailure(history.path, tr("Its entry of this change is damaged."));
    return std::nullopt;
}
