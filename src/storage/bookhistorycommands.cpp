// BookModule's history: the entry each change leaves, and the commands that read it or take a
// change back.

#include "bookmodule.h"

#include "codepage.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <cerrno>

using namespace BookFormat;

namespace {

// The folder will not take a new file, although the book in it may be writable.
bool folderRefuses(int code)
{
    // Only these three codes send createHistory to the user's state folder; any other failure to
    // create the history beside the book is reported as it stands.
    return code == EACCES || code == EPERM || code == EROFS;
}

// Histories are copied in pieces of this size, never whole.
constexpr qint64 CopyPiece = 1024 * 1024;

// The commands whose entries tell of persons that left the book.
bool removes(const QString &command)
{
    // Any command name not listed counts, including the default "Change", "Undo" and "Redo".
    // ReadRemoved still compares each entry's before and after keys, so an entry that removed
    // nobody adds nothing.
    return command != QLatin1String("Edit") && command != QLatin1String("Options") &&
           command != QLatin1String("Add") && command != QLatin1String("Import") &&
           command != QLatin1String("Restore");
}

} // namespace

void BookModule::setNextCommandLabel(const QString &command, const QString &label)
{
    // RestorePerson sets this pair just before AddPerson and clears both right after, so they
    // apply to that one change only.
    m_nextCommand = command;
    m_nextLabel = label;
}

BookError BookModule::historyFailure(const QString &path, const QString &reason) const
{
    // The message names both the history and the book, each with native separators, followed by
    // the reason on its own line.
    return {tr("Could not use the history \"%1\" of the book file \"%2\":\n%3")
                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(BookPath), reason)};
}

void BookModule::closeHistory(HistoryFile &history)
{
    // A handle of -1 means closed, so a second call does nothing. This lets explicit closes and
    // scope guards both run on the same HistoryFile.
    if (history.handle >= 0)
        m_files->close(history.handle);
    history.handle = -1;
}

void BookModule::keepHistoryAside(const QString &path, const QString &reason)
{
    QString kept;
    // On success `kept` receives the new name. The notice is only appended, not returned, so the
    // command goes on and openHistory tries the next history or creates one.
    const FileLayer::Failure failed = moveAsideUnapplied(path, kept);
    const QString told = tr("The history \"%1\" of the book file \"%2\" does not describe the book as it is, so "
                            "Undo and Recently Removed do not use it:\n%3")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(BookPath), reason);
    m_notices.append(failed ? tr("%1\nIt could not be moved aside (%2).").arg(told, failed->reason)
                            : tr("%1\nIt is kept as \"%2\", and a new history is begun.")
                                  .arg(told, QDir::toNativeSeparators(kept)));
}

MaybeError BookModule::openHistory(bool forWrite, HistoryFile &history)
{
    // Any handle the struct still held is released before it is reused.
    closeHistory(history);
    // Two places are tried in order: beside the book, then the per-book state path. The first that
    // opens, is trusted and proves itself is used.
    const QString beside = BookHistory::pathFor(BookPath);
    // A rewrite cut short after the old history went: the new one is whole, and takes its place.
    if (forWrite && !m_files->exists(beside) && m_files->exists(beside + QStringLiteral(".new"))) {
        // An empty failure means the move worked; the folder is then synced so the new name lasts.
        if (!m_files->moveAside(beside + QStringLiteral(".new"), beside))
            (void)m_files->syncFolder(beside);
    }
    // This is the highest sequence seen in histories that were set aside, so a fresh history keeps
    // counting. For example, if a rejected history's newest entry is 41, then base is 41 and the
    // first new entry is 42.
    quint64 base = 0;
    for (const QString &path : {beside, BookHistory::statePathFor(m_identity)}) {
        if (!m_files->exists(path))
            continue;
        // Each candidate starts from an empty struct, so entries or base from a rejected one don't
        // carry over.
        history = HistoryFile{};
        history.path = path;
        if (auto failed = m_files->openSide(path, forWrite ? FileLayer::SideAccess::Update : FileLayer::SideAccess::Read,
                                            history.handle)) {
            history.handle = -1;
            // These codes are read as the path being a link or not a regular file, unlike an
            // ordinary open failure.
            const bool notAFile = failed->code == ELOOP || failed->code == ENOTSUP || failed->code == ENXIO;
            // When writing, such a path is set aside and the loop moves on. When reading, it is an
            // error, because a reader must not move files.
            if (notAFile && forWrite) {
                keepHistoryAside(path, tr("It is a link or not a regular file."));
                continue;
            }
            return historyFailure(path, notAFile ? tr("It is a link or not a regular file.") : failed->reason);
        }
        bool proven = false;
        QString reason;
        // The history is checked against the open book's handle before any of its bytes are
        // believed.
        if (!m_files->mayTrust(m_handle, history.handle)) {
            reason = tr("It belongs to another user, or others may change it.");
            closeHistory(history);
            if (!forWrite)
                return historyFailure(path, reason);
            keepHistoryAside(path, reason);
            continue;
        }
        // Only I/O failures come back as errors here. A history that doesn't fit this book returns
        // no error, with `proven` false and `reason` set.
        if (auto error = settleHistory(forWrite, history, proven, reason)) {
            closeHistory(history);
            return error;
        }
        // The handle stays open in `history` for the caller.
        if (proven) {
            // The book's permissions as they are now: a book made private makes its history so.
            // Only the owner may change them; anyone else leaves them as they are.
            if (forWrite)
                (void)m_files->copyMode(m_handle, history.handle);
            return std::nullopt;
        }
        // Entries are kept newest first, so constFirst is the newest sequence; an empty history
        // falls back to its base.
        base = std::max(base, history.entries.isEmpty() ? history.base : history.entries.constFirst().sequence);
        closeHistory(history);
        if (!forWrite)
            return historyFailure(path, reason);
        keepHistoryAside(path, reason);
    }
    // With nothing usable, a reader gets an empty history with no handle, which callers treat as
    // having no entries.
    history = HistoryFile{};
    if (!forWrite)
        return std::nullopt;
    return createHistory(history, base);
}

MaybeError BookModule::settleHistory(bool forWrite, HistoryFile &history, bool &proven, QString &reason)
{
    // Two results come back: a MaybeError for I/O failures, and `proven` for whether this history
    // describes the book.
    proven = false;
    qint64 size = 0;
    FileLayer::Failure failed = m_files->size(history.handle, size);
    if (failed)
        return historyFailure(history.path, failed->reason);
    // A false return without `failed` means the head names another book or is unreadable. `reason`
    // then says why and `proven` stays false.
    if (!BookHistory::readHead(*m_files, history.handle, m_identity, history.keepFrom, history.base, reason, failed)) {
        if (failed)
            return historyFailure(history.path, failed->reason);
        return std::nullopt;
    }
    // A match with the remembered size and tail skips reading every summary again.
    if (isKnown(history, size)) {
        proven = true;
        return std::nullopt;
    }
    // This fills the entries newest first and sets `end` to just past the last whole entry.
    if ((failed = BookHistory::summaries(*m_files, history.handle, size, history.entries, history.end)))
        return historyFailure(history.path, failed->reason);
    // An end that is not a whole entry was being written when a command was cut short.
    bool cut = history.end < size;
    // A crash after the entry was synced and before the command's journal went puts the book
    // back: the book then holds the entry's before bytes, and the entry goes. Twice at most.
    for (int dropped = 0; !history.entries.isEmpty(); ++dropped) {
        // Only the newest remaining entry is checked against the book.
        std::optional<BookHistory::Record> newest;
        if ((failed = BookHistory::readRecord(*m_files, history.handle, history.entries.constFirst(), newest)))
            return historyFailure(history.path, failed->reason);
        bool held = false;
        qint64 difference = 0;
        // With true, holds asks whether the book still shows the state this entry left.
        if (newest && (failed = BookHistory::holds(*m_files, m_handle, *newest, true, held, difference)))
            return historyFailure(history.path, failed->reason);
        if (held) {
            proven = true;
            // A cut that a crash left undone: what lies past the entry's end is past the count.
            if (forWrite && newest->sizeAfter < newest->sizeBefore)
                cutTail(newest->sizeAfter);
            break;
        }
        // With false, holds asks whether the book shows the state from before this entry. If it
        // does, the entry never took effect and is dropped below.
        if (newest && (failed = BookHistory::holds(*m_files, m_handle, *newest, false, held, difference)))
            return historyFailure(history.path, failed->reason);
        // Another program changed the book since: the history is still this book's, and
        // Undo's own check tells what stands in the way.
        if ((newest && !held) || dropped >= 2) {
            proven = true;
            break;
        }
        // `end` moves back to the dropped entry's start, so the truncation below removes its
        // bytes. Trace: on passes 0 and 1 the book holds the before state and an entry is dropped
        // each time; on pass 2 the history counts as proven whatever the book holds.
        history.end = history.entries.constFirst().at;
        history.entries.removeFirst();
        cut = true;
    }
    // A history with no entries left cannot contradict the book.
    proven = proven || history.entries.isEmpty();
    // Only a writer shortens the file. A reader keeps the trimmed entry list in memory and leaves
    // the disk as it is.
    if (proven && cut && forWrite) {
        if ((failed = m_files->truncate(history.handle, history.end)) || (failed = m_files->sync(history.handle)))
            return historyFailure(history.path, failed->reason);
        size = history.end;
    }
    // The history is cached only when the file really ends at `end`, so a reader that left a cut
    // tail on disk caches nothing.
    if (proven && history.end == size)
        rememberHistory(history);
    return std::nullopt;
}

FileLayer::Failure BookModule::historyTail(const HistoryFile &history, qint64 size, QByteArray &tail)
{
    // An entry ends with its checksum and its length: the newest entry's are as good as its name.
    tail.clear();
    // A history no bigger than its head has no entry, so `tail` stays empty and this is not a
    // failure.
    if (size <= BookHistory::HeadSize)
        return std::nullopt;
    // These are the last 16 bytes of the file, which belong to the newest entry.
    return m_files->readAt(history.handle, size - 16, 16, tail);
}

bool BookModule::isKnown(HistoryFile &history, qint64 size)
{
    // The path, book identity and size must all match before the tail is read at all.
    if (!m_knownHistory || m_knownHistory->path != history.path || !(m_knownHistory->book == m_identity) ||
        m_knownHistory->size != size)
        return false;
    QByteArray tail;
    if (historyTail(history, size, tail) || tail != m_knownHistory->tail)
        return false;
    // Only the entries and end come from the cache; keepFrom and base were just read from the head
    // by settleHistory.
    history.entries = m_knownHistory->entries;
    history.end = size;
    return true;
}

void BookModule::rememberHistory(const HistoryFile &history)
{
    // The cache is cleared first, so a failed tail read leaves nothing remembered.
    m_knownHistory.reset();
    // The remembered size is `end`, which settleHistory has just seen to equal the file's size.
    KnownHistory known{history.path, m_identity, history.end, {}, history.entries};
    if (!historyTail(history, history.end, known.tail))
        m_knownHistory = std::move(known);
}

MaybeError BookModule::createHistory(HistoryFile &history, quint64 base)
{
    history = HistoryFile{};
    history.path = BookHistory::pathFor(BookPath);
    FileLayer::Failure failed = m_files->openSide(history.path, FileLayer::SideAccess::CreateNew, history.handle);
    // EEXIST is handled like a refusing folder: a file that openHistory could not set aside still
    // blocks the path beside the book, so the state path is used.
    if (failed && (folderRefuses(failed->code) || failed->code == EEXIST)) {
        // A folder that will not take it: the user's own state folder does.
        history.path = BookHistory::statePathFor(m_identity);
        // The state folder may not exist yet, so it is created before the file.
        failed = m_files->makeFolder(QFileInfo(history.path).absolutePath());
        if (!failed)
            failed = m_files->openSide(history.path, FileLayer::SideAccess::CreateNew, history.handle);
    }
    if (failed) {
        history.handle = -1;
        return historyFailure(history.path, failed->reason);
    }
    // `end` starts just past the head and there are no entries, so the first append writes right
    // after the head.
    history.created = true;
    history.base = base;
    history.end = BookHistory::HeadSize;
    // The book's permissions before any byte of it: it will hold removed persons.
    failed = m_files->copyMode(m_handle, history.handle);
    if (!failed)
        failed = m_files->writeAt(history.handle, 0, BookHistory::encodeHead(m_identity, 0, base));
    if (!failed)
        failed = m_files->sync(history.handle);
    // The folder is synced so the new file's name lasts as well as its bytes.
    if (!failed)
        failed = m_files->syncFolder(history.path);
    if (failed) {
        closeHistory(history);
        // The partial file is removed, and the folder is synced only if the removal worked.
        if (!m_files->remove(history.path))
            (void)m_files->syncFolder(history.path);
        return historyFailure(history.path, failed->reason);
    }
    return std::nullopt;
}

FileLayer::Failure BookModule::appendHistory(HistoryFile &history, const Change &change, const UndoBytes &undo,
                                             const QByteArray &headerBefore, const QList<BookJournal::Range> &ranges)
{
    // This is the book's size now, with the change applied.
    qint64 sizeAfter = 0;
    QByteArray headerAfter;
    if (auto failed = m_files->size(m_handle, sizeAfter))
        return failed;
    // A change that ends shorter keeps what it cuts off in its entry, to put back by Redo.
    QByteArray cut;
    const qint64 cutAt = change.cutTo;
    // A negative cutTo means no cut. Example: a 5000-byte book with cutTo 4000 keeps bytes 4000 to
    // 4999 in `cut`, and the entry records a size after of 4000.
    if (cutAt >= 0 && cutAt < sizeAfter) {
        if (auto failed = m_files->readAt(m_handle, cutAt, sizeAfter - cutAt, cut))
            return failed;
        sizeAfter = cutAt;
    }
    if (auto failed = m_files->readAt(m_handle, 0, HeaderSize, headerAfter))
        return failed;
    QList<BookHistory::Range> entryRanges;
    for (const BookJournal::Range &range : ranges)
        entryRanges.append({range.offset, range.length, range.before, range.after});
    QList<QByteArray> keptBytes;
    // All kept records are read into keptBytes before any writer captures one by reference.
    // Appending while capturing could move the elements and leave the lambdas pointing at stale
    // bytes.
    for (const Region &region : change.kept) {
        QByteArray bytes;
        if (auto failed = m_files->readAt(m_handle, region.offset, RecordSize, bytes))
            return failed;
        keptBytes.append(bytes);
    }
    for (qsizetype i = 0; i < change.kept.size(); ++i) {
        const QByteArray &bytes = keptBytes.at(i);
        const qint64 offset = change.kept.at(i).offset;
        // The before bytes are only the part of the record that lay inside the book's old size. A
        // record that starts 100 bytes before the old end keeps 100 before bytes; one wholly past
        // the old end keeps none.
        entryRanges.append({offset, qint64(RecordSize), bytes.left(qBound<qint64>(0, undo.bookSize - offset, qint64(RecordSize))),
                            [&bytes](const std::function<FileLayer::Failure(QByteArrayView)> &write) {
                                return write(bytes);
                            }});
    }
    if (!cut.isEmpty()) {
        // The writer writes nothing, since these bytes are gone once the change is made. The
        // range's before part keeps whatever of them existed before the change.
        entryRanges.append({cutAt, cut.size(), cut.left(qBound<qint64>(0, undo.bookSize - cutAt, cut.size())),
                            [](const std::function<FileLayer::Failure(QByteArrayView)> &) -> FileLayer::Failure {
                                return std::nullopt;
                            }});
    }
    // The new sequence is one past the newest entry, or base + 1 in an empty history.
    const quint64 sequence = (history.entries.isEmpty() ? history.base : history.entries.constFirst().sequence) + 1;
    const QString command = change.command.isEmpty() ? QStringLiteral("Change") : change.command;
    const qint64 whenMs = QDateTime::currentMSecsSinceEpoch();
    // The summary is built before writing, at the current end, so it can be prepended once the
    // entry is on disk.
    BookHistory::Summary summary{sequence, change.undoes, command, change.label, history.end,
                                 BookHistory::entrySize(command, change.label, undo.bookSize, sizeAfter, entryRanges)};
    // This marks where the entry starts, so dropAppended can remove it if the book change then
    // fails.
    history.appendedAt = history.end;
    if (auto failed = BookHistory::writeEntry(*m_files, history.handle, history.end, sequence, whenMs, change.undoes,
                                              command, change.label, undo.bookSize, sizeAfter, headerBefore,
                                              headerAfter, entryRanges))
        return failed;
    // The in-memory list and `end` change only after the entry is synced.
    if (auto failed = m_files->sync(history.handle))
        return failed;
    history.entries.prepend(summary);
    history.end += summary.size;
    return std::nullopt;
}

void BookModule::dropAppended(HistoryFile &history)
{
    // The file is about to change, so any remembered tail is out of date.
    m_knownHistory.reset();
    // A negative appendedAt means nothing was appended since the last drop.
    if (history.handle < 0 || history.appendedAt < 0)
        return;
    // Whatever of the entry reached the disk goes; should that fail too, the next opening drops
    // the entry, as the book will not hold it.
    if (!history.entries.isEmpty() && history.entries.constFirst().at == history.appendedAt)
        history.entries.removeFirst();
    history.end = history.appendedAt;
    history.appendedAt = -1;
    // The file is synced only after the truncation has worked.
    if (!m_files->truncate(history.handle, history.end))
        (void)m_files->sync(history.handle);
}

MaybeError BookModule::rewriteHistory(HistoryFile &history, int keepCount, quint64 keepFrom)
{
    m_knownHistory.reset();
    // Entries are newest first, so keeping `keepCount` means keeping the newest ones.
    keepCount = qBound(0, keepCount, int(history.entries.size()));
    // Example with sequences 10, 9, 8, 7 (newest first): keepCount 2 gives base 8. Keeping all
    // four gives 7 - 1 = 6. keepCount 0 gives 10, so numbering continues at 11.
    const quint64 base = keepCount < history.entries.size() ? history.entries.at(keepCount).sequence
                         : history.entries.isEmpty()       ? history.base
                                                            : history.entries.constLast().sequence - 1;
    // The file holds entries oldest first, so the kept ones run from the oldest kept entry's
    // offset to the end. With keepCount 0, `from` equals `end` and nothing is copied.
    const qint64 from = keepCount > 0 ? history.entries.at(keepCount - 1).at : history.end;
    const QString fresh = history.path + QStringLiteral(".new");
    (void)m_files->remove(fresh);
    FileLayer::Handle handle = -1;
    FileLayer::Failure failed = m_files->openSide(fresh, FileLayer::SideAccess::CreateNew, handle);
    if (failed)
        return historyFailure(fresh, failed->reason);
    failed = m_files->copyMode(m_handle, handle);
    if (!failed)
        failed = m_files->writeAt(handle, 0, BookHistory::encodeHead(m_identity, keepFrom, base));
    QByteArray piece;
    // Bytes are shifted to sit right after the new head. A byte at offset `from` lands at
    // HeadSize, and a byte at `from` + 3 lands at HeadSize + 3.
    for (qint64 at = from; !failed && at < history.end; at += CopyPiece) {
        const qint64 size = std::min(CopyPiece, history.end - at);
        failed = m_files->readAt(history.handle, at, size, piece);
        if (!failed)
            failed = m_files->writeAt(handle, BookHistory::HeadSize + (at - from), piece);
    }
    if (!failed)
        failed = m_files->sync(handle);
    // The new file is closed whether or not copying worked.
    m_files->close(handle);
    if (failed) {
        (void)m_files->remove(fresh);
        return historyFailure(fresh, failed->reason);
    }
    // The whole new history is on disk before the old one goes; should the move fail after,
    // the next command takes the new one in.
    closeHistory(history);
    // If a crash comes between the removal and the move, openHistory finds only ".new" and moves
    // it into place when next opening for write.
    failed = m_files->remove(history.path);
    if (!failed)
        failed = m_files->moveAside(fresh, history.path);
    if (!failed)
        failed = m_files->syncFolder(history.path);
    if (failed)
        return historyFailure(history.path, failed->reason);
    return std::nullopt;
}

void BookModule::trimHistory(HistoryFile &history)
{
    // Nothing happens until the history grows past Bound.
    if (history.handle < 0 || history.end <= BookHistory::Bound)
        return;
    // Down to three quarters of the bound, so that trimming is rare; the newest entry always
    // stays, and so does every entry the sync still has to read, up to the hard limit.
    qint64 kept = BookHistory::HeadSize;
    int keepCount = 0;
    for (const BookHistory::Summary &entry : std::as_const(history.entries)) {
        // Entries are taken newest first and the scan stops at the first one not wanted, so what
        // is kept is always a run of the newest entries.
        const bool wanted = keepCount == 0 || kept + entry.size <= BookHistory::Bound / 4 * 3 ||
                            (history.keepFrom > 0 && entry.sequence >= history.keepFrom &&
                             kept + entry.size <= BookHistory::HardLimit / 2);
        if (!wanted)
            break;
        kept += entry.size;
        ++keepCount;
    }
    // The rewrite happens only if at least one entry would go.
    if (keepCount < history.entries.size()) {
        // A history that could not be trimmed only stays longer; the command is done.
        (void)rewriteHistory(history, keepCount, history.keepFrom);
    }
}

MaybeError BookModule::withHistory(bool forWrite, const std::function<MaybeError(HistoryFile &)> &use)
{
    // A book that is not there has no history, and asking for it makes no book.
    if (!m_files->exists(BookPath))
        return std::nullopt;
    if (auto error = OpenBook(forWrite ? Access::Write : Access::Read))
        return error;
    // Guards run in reverse order, so the history is closed before the book.
    const auto closer = qScopeGuard([this] { CloseBook(); });
    HistoryFile history;
    const auto historyCloser = qScopeGuard([&] { closeHistory(history); });
    if (auto error = openHistory(forWrite, history))
        return error;
    return use(history);
}

MaybeError BookModule::ReadHistory(const std::function<bool(const HistoryEntry &)> &visit, quint64 newerThan)
{
    return withHistory(false, [&](HistoryFile &history) -> MaybeError {
        // Entries are visited newest first. newerThan 0 visits all of them, since sequences start
        // at base + 1.
        for (const BookHistory::Summary &summary : std::as_const(history.entries)) {
            // The summary says how old it is: an import's entry is not decoded only to be passed by.
            if (summary.sequence <= newerThan)
                break;
            // A missing record is how readRecord marks a damaged entry. A visitor that returns
            // false also stops the walk.
            std::optional<BookHistory::Record> record;
            if (auto failed = BookHistory::readRecord(*m_files, history.handle, summary, record))
                return historyFailure(history.path, failed->reason);
            // An entry that is not sound ends what the history can tell.
            if (!record || !visit(BookHistory::entryOf(*record)))
                break;
        }
        return std::nullopt;
    });
}

MaybeError BookModule::KeepHistoryFrom(quint64 sequence)
{
    return withHistory(true, [&](HistoryFile &history) -> MaybeError {
        // The head is rewritten in place with the same base. The entries are untouched; only
        // trimHistory reads keepFrom.
        history.keepFrom = sequence;
        FileLayer::Failure failed =
            m_files->writeAt(history.handle, 0, BookHistory::encodeHead(m_identity, sequence, history.base));
        if (!failed)
            failed = m_files->sync(history.handle);
        if (failed)
            return historyFailure(history.path, failed->reason);
        return std::nullopt;
    });
}

std::optional<quint64> BookModule::NewestHistorySequence()
{
    // If the book is missing, withHistory succeeds without calling the lambda, so this returns 0.
    quint64 newest = 0;
    const MaybeError error = withHistory(false, [&](HistoryFile &history) -> MaybeError {
        newest = history.entries.isEmpty() ? history.base : history.entries.constFirst().sequence;
        return std::nullopt;
    });
    if (error)
        return std::nullopt;
    return newest;
}

MaybeError BookModule::ClearHistory()
{
    // An already empty history is left as it is. Otherwise the rewrite keeps only the head, with
    // base set to the newest sequence.
    return withHistory(true, [&](HistoryFile &history) -> MaybeError {
        if (history.entries.isEmpty())
            return std::nullopt;
        return rewriteHistory(history, 0, 0);
    });
}

void BookModule::findSteps(const QList<BookHistory::Summary> &entries, int &undo, int &redo)
{
    // Both results are indexes into `entries`, with -1 meaning none.
    undo = -1;
    redo = -1;
    QSet<quint64> undone;
    // The Undo entries at the history's end can be made again, less those a Redo made already;
    // any other command ends them.
    int redone = 0;
    bool redoOpen = true;
    // The walk goes newest first and stops once Undo is found and Redo is either found or ruled
    // out.
    for (qsizetype i = 0; i < entries.size() && (undo < 0 || (redo < 0 && redoOpen)); ++i) {
        const BookHistory::Summary &entry = entries.at(i);
        // Example, newest first: 7 Undo (undoes 6), 6 Edit, 5 Edit. Entry 7 gives redo = 0 and
        // marks 6 as undone. Entry 6 closes Redo and is skipped. Entry 5 gives undo = 2.
        if (entry.command == QLatin1String("Undo")) {
            undone.insert(entry.undoes);
            if (redoOpen && redone > 0)
                --redone;
            else if (redoOpen && redo < 0)
                redo = int(i);
            continue;
        }
        // Example: 9 Redo, then 8 Undo. The Redo sets redone to 1 and becomes the Undo target
        // itself. The Undo then just spends that count, so no Redo is offered.
        if (entry.command == QLatin1String("Redo") && redoOpen)
            ++redone;
        else
            redoOpen = false;
        if (undo < 0 && !undone.contains(entry.sequence))
            undo = int(i);
    }
}

MaybeError BookModule::NextSteps(Step &undo, Step &redo)
{
    // Both steps are cleared first, so a missing book or an empty history reports neither.
    undo = {};
    redo = {};
    return withHistory(false, [&](HistoryFile &history) -> MaybeError {
        int undoAt = -1;
        int redoAt = -1;
        findSteps(history.entries, undoAt, redoAt);
        if (undoAt >= 0)
            undo = {history.entries.at(undoAt).sequence, history.entries.at(undoAt).label};
        if (redoAt >= 0)
            redo = {history.entries.at(redoAt).sequence, history.entries.at(redoAt).label};
        return std::nullopt;
    });
}

BookOutcome BookModule::Undo(QString *label)
{
    // Both commands share takeBack; only the step they pick differs.
    return takeBack(false, label);
}

BookOutcome BookModule::Redo(QString *label)
{
    return takeBack(true, label);
}

QString BookModule::standingInTheWay(const BookHistory::Record &record, qint64 at)
{
    // An offset inside the header means the difference is in the book's options or count, not in a
    // person.
    if (at < HeaderSize)
        return tr("The book's options or its number of persons were changed since, by another program or window.");
    // Slots count from 1. An offset of HeaderSize + 2 * SlotStride + 5 gives slot 3.
    const int slot = int((at - HeaderSize) / SlotStride) + 1;
    const HistoryEntry entry = BookHistory::entryOf(record);
    QString key;
    // The key comes from the entry's own after bytes when one range covers the whole record. If
    // several ranges do, the last one wins.
    for (const BookHistory::Record::Bytes &range : record.ranges) {
        const qint64 within = RecordPosition(slot) - range.offset;
        if (within >= 0 && within + RecordSize <= range.after.size())
            key = decodeKey(QByteArrayView(range.after).sliced(within, RecordSize));
    }
    PersonRecord now;
    // Only when the entry doesn't cover the slot is the person now there read; a failed read
    // leaves the key empty.
    if (key.isEmpty() && !ReadPerson(slot, now))
        key = now.key();
    if (key.isEmpty())
        return tr("The book was changed there since, by another program or window.");
    return tr("\"%1\" was changed since, by another program or window.").arg(key);
}

BookOutcome BookModule::takeBack(bool redo, QString *label)
{
    // A stop from beginChange is returned as it is, and finishChange is then not run.
    if (auto stop = beginChange())
        return *stop;
    const auto closer = qScopeGuard([this] { finishChange(); });
    HistoryFile history;
    const auto historyCloser = qScopeGuard([&] { closeHistory(history); });
    // The history is opened only to read. It is closed before the book is checked and changed.
    if (auto error = openHistory(false, history))
        return {BookOutcome::Failed, *error};
    int undoAt = -1;
    int redoAt = -1;
    findSteps(history.entries, undoAt, redoAt);
    const int at = redo ? redoAt : undoAt;
    if (at < 0)
        return {BookOutcome::NotFound};
    std::optional<BookHistory::Record> record;
    if (auto failed = BookHistory::readRecord(*m_files, history.handle, history.entries.at(at), record))
        return {BookOutcome::Failed, historyFailure(history.path, failed->reason)};
    if (!record)
        return {BookOutcome::Failed, historyFailure(history.path, tr("Its entry of this change is damaged."))};
    if (label)
        *label = record->label;
    closeHistory(history);

    // Only where the book still holds what the change left: anything else is another's change.
    bool held = false;
    qint64 difference = 0;
    if (auto failed = BookHistory::holds(*m_files, m_handle, *record, true, held, difference))
        return {BookOutcome::Failed, failure(tr("Could not read the book file \"%1\":\n%2"), failed->reason)};
    // A book that no longer matches is left untouched and the outcome is Changed, with the place
    // of the difference named.
    if (!held) {
        const QString what = redo ? tr("Could not redo \"%1\".") : tr("Could not undo \"%1\".");
        return {BookOutcome::Changed,
                {tr("%1 %2 Nothing was changed.").arg(what.arg(record->label), standingInTheWay(*record, difference))}};
    }
    // The change puts back every range's before bytes and the old header. Ranges with no before
    // bytes lay past the old end, and the cut to sizeBefore removes them. Example: an entry that
    // grew the book from 4000 to 4500 bytes is undone by cutting back to 4000.
    Change change;
    change.next = decodeHeader(record->headerBefore);
    for (const BookHistory::Record::Bytes &range : std::as_const(record->ranges)) {
        if (!range.before.isEmpty())
            change.regions.append({range.offset, range.before});
    }
    change.cutTo = record->sizeBefore;
    change.command = redo ? QStringLiteral("Redo") : QStringLiteral("Undo");
    change.label = record->label;
    // findSteps matches later Undo and Redo entries against this sequence.
    change.undoes = record->sequence;
    // This keeps any command name set beforehand from renaming this Undo or Redo.
    m_nextCommand.clear();
    return commit(std::move(change));
}

MaybeError BookModule::ReadRemoved(QList<RemovedPerson> &removed)
{
    removed.clear();
    MaybeError error = ReadHistory([&](const HistoryEntry &entry) {
        if (!removes(entry.command))
            return true;
        // Removed persons are those whose key is in the before state but not in the after state.
        QSet<QString> stayed;
        for (const PersonRecord &person : entry.after)
            stayed.insert(person.key());
        for (const PersonRecord &person : entry.before) {
            if (!stayed.contains(person.key()))
                removed.append({entry.sequence, entry.when, entry.command, entry.label, person});
        }
        return true;
    });
    // Without anyone removed, the persons in the book are not read at all.
    if (error || removed.isEmpty())
        return error;
    // Those back in the book as they were are not missing any more, also when put back under
    // a free key ("Smith, Anna (2)"): all but the key is compared.
    const auto unkeyed = [](PersonRecord person) {
        // Blanking FullName compares everything but the key, so a person restored under "Smith,
        // Anna (2)" still matches.
        person.FullName = zeroText(BookFormat::FullName.size);
        return encodePerson(person);
    };
    QSet<QByteArray> inBook;
    error = ReadPersons([&](int, const PersonRecord &person) {
        inBook.insert(unkeyed(person));
        return true;
    });
    // Any removed person whose unkeyed bytes match someone now in the book is dropped from the
    // list.
    removed.removeIf([&](const RemovedPerson &gone) { return inBook.contains(unkeyed(gone.person)); });
    return error;
}

BookOutcome BookModule::RestorePerson(quint64 sequence, const QString &key, QString *restoredAs)
{
    std::optional<PersonRecord> found;
    // The walk stops at the entry with this sequence. If several persons there share the key, the
    // last one is taken.
    if (auto error = ReadHistory([&](const HistoryEntry &entry) {
            if (entry.sequence != sequence)
                return true;
            for (const PersonRecord &person : entry.before) {
                if (person.key() == key)
                    found = person;
            }
            return false;
        }))
        return {BookOutcome::Failed, *error};
    if (!found)
        return {BookOutcome::NotFound};
    QStringList keys;
    if (auto error = ReadKeys(keys))
        return {BookOutcome::Failed, *error};
    const QSet<QString> taken(keys.cbegin(), keys.cend());
    QString name = key;
    // Free names are tried in turn. With "Smith, Anna" and "Smith, Anna (2)" both taken, the
    // person comes back as "Smith, Anna (3)".
    for (int n = 2; taken.contains(name) && n < 100000; ++n)
        name = QStringLiteral("%1 (%2)").arg(key).arg(n);
    PersonRecord person = *found;
    if (name != key)
        person.FullName = fixedWidth(name, BookFormat::FullName.size);
    setNextCommandLabel(QStringLiteral("Restore"), tr("Restore %1").arg(name));
    const BookOutcome outcome = AddPerson(person);
    // Both are cleared whatever AddPerson returned, so the Restore label cannot attach to a later
    // change.
    m_nextCommand.clear();
    m_nextLabel.clear();
    if (restoredAs)
        *restoredAs = name;
    return outcome;
}
