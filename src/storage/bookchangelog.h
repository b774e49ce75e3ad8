#pragma once

#include "bookfile.h"
#include "bookhistory.h"
#include "bookjournal.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How a command that changes the book ended. Anything but Done left the book as it was and
// `Header` as the file has it, unless `maybeWritten` says otherwise.
struct BookOutcome {
    enum Kind {
        Done,
        Duplicate, // a key is taken already; `key` names it
        Full,      // the persons would not fit under the count's limit
        NotFound,  // no slot holds the key
        Changed,   // another program changed the book since it was read: nothing was written,
                   // `Header` now holds the file's header, and `error` says so for the user;
                   // or, with `key` set, it changed that person since the dialog showed it
        Failed,    // the file system failed; `error` says how
    };
    Kind kind = Done;
    BookError error = {};
    QString key = {};
    // Failed only: the change could neither be finished nor undone, so the book may hold it.
    bool maybeWritten = false;
};

// Persons to append, encoded when they are written: `encode` puts person `index`'s RecordSize
// bytes at `slot`. A large batch is then written in blocks, never held whole in memory.
struct PersonBatch {
    int size = 0;
    std::function<void(int index, char *slot)> encode;
};

// The book's change log: the journal that makes each change all or nothing, and the history
// that keeps every change to take it back. A command hands its change here once; the log
// makes its ranges, writes them to the journal, the book and the history, and puts the book
// back at the next opening when a change was cut short (see BookJournal and BookHistory).
// Each side file is untrusted input, used only once it proves to be this book's; one that
// proves nothing is kept aside and the user told through takeNotices().
class ChangeLog
{
    Q_DECLARE_TR_FUNCTIONS(BookModule)

public:
    using Access = FileLayer::Access;

    // Bytes at an offset of the book.
    struct Region {
        qint64 offset = 0;
        QByteArray bytes;
    };
    // One change to the book: `regions` are written (the slots of `batch` at `batchOffset`
    // first); `kept` ranges (slots the change does not write, such as one that drops out of the
    // count) are only recorded in the history; `next` becomes the header. With `endsAt` the
    // book's content ends there (an Undo of an Add): the bytes past it stay in the file, past
    // the count, as a Remove leaves them, and the history keeps them for Redo. A batch comes
    // with neither `endsAt` nor a kept range.
    struct Change {
        QList<Region> regions;
        BookHeader next;
        const PersonBatch *batch = nullptr;
        qint64 batchOffset = 0;
        qint64 endsAt = -1;
        QList<qint64> kept;
        HistoryCommand command = HistoryCommand::Change;
        QString label;
        quint64 undoes = 0;
    };

    explicit ChangeLog(BookFile &file);
    ChangeLog(const ChangeLog &) = delete;
    ChangeLog &operator=(const ChangeLog &) = delete;

    // Opens and locks the book, putting it back as it was when a command was cut short in it.
    [[nodiscard]] MaybeError open(Access access);
    // What the user should know although nothing failed (a side file kept aside); each once.
    [[nodiscard]] QStringList takeNotices();

    // Opens the book for a change and checks that nobody else changed it since this program
    // last read or wrote it; a value means stop, and `header` then holds the file's header.
    [[nodiscard]] std::optional<BookOutcome> begin(BookHeader &header);
    void finish();
    // Writes `change` whole or not at all; `header` becomes its `next` once it is on disk, and
    // a book this command made gets its name.
    [[nodiscard]] BookOutcome commit(Change change, BookHeader &header);

    // Names the next change in its history entry instead of its own command; `command` is the
    // stored name, kept as given.
    void setNextCommand(const QString &command, const QString &label);

    // The history (see BookModule, whose calls these are).
    [[nodiscard]] MaybeError read(const std::function<bool(const HistoryEntry &)> &visit, quint64 newerThan);
    [[nodiscard]] MaybeError keepFrom(quint64 sequence);
    [[nodiscard]] std::optional<quint64> newestSequence();
    [[nodiscard]] MaybeError clear();
    // The entries' summaries, newest first, in an opening that only reads.
    [[nodiscard]] MaybeError readSummaries(QList<BookHistory::Summary> &entries);
    // On the book opened by begin(): the entry `pick` chooses among the summaries (newest
    // first, -1 for none), read whole; a damaged one is an error.
    [[nodiscard]] MaybeError readPicked(const std::function<int(const QList<BookHistory::Summary> &)> &pick,
                                        std::optional<BookHistory::Record> &record);
    // Hands `batch` to `take` in blocks as they are written from its first slot, the offset
    // counted from there; `old` holds the file's bytes from there as the journal keeps them.
    [[nodiscard]] static FileLayer::Failure forEachBatchBlock(
        const PersonBatch &batch, QByteArrayView old,
        const std::function<FileLayer::Failure(qint64 at, QByteArrayView block)> &take);

private:
    // A change as the log writes it: every range once, for the journal, the book's undo and
    // the history alike. The first `written` ranges are what the change writes; the rest are
    // only recorded in the history.
    struct Ranges {
        qint64 sizeBefore = 0;
        qint64 sizeAfter = 0;
        QByteArray headerBefore;
        QByteArray headerAfter;
        QList<BookJournal::Range> ranges;
        qsizetype written = 0;
    };
    // The history being written along with a change.
    struct HistoryFile {
        QString path;
        FileLayer::Handle handle = -1;
        qint64 end = 0;
        quint64 keepFrom = 0;
        quint64 base = 0;
        QList<BookHistory::Summary> entries; // newest first
        bool created = false;
        qint64 appendedAt = -1; // where this command's entry begins, once it is being written
    };
    // A history as this program last left it: taken as it is while its file still has that
    // length and ends with the same entry, so a command does not walk every entry again.
    struct KnownHistory {
        QString path;
        FileLayer::Identity book;
        qint64 size = 0;
        QByteArray tail;
        QList<BookHistory::Summary> entries;
    };

    [[nodiscard]] FileLayer &files() const { return m_file.files(); }
    [[nodiscard]] BookError failure(const QString &pattern, const QString &reason) const
    {
        return m_file.failure(pattern, reason);
    }
    [[nodiscard]] BookError writeFailure(const QString &reason) const;

    // Recovery at an opening.
    [[nodiscard]] MaybeError openAndSettle(Access access);
    [[nodiscard]] MaybeError settleJournal(const QString &path, Access access, bool &reopen);
    void keepJournalAside(const QString &path, FileLayer::Handle handle, const QString &reason);
    [[nodiscard]] FileLayer::Failure moveAsideUnapplied(const QString &path, QString &kept);
    // moveAsideUnapplied, and whether to tell the user: one that stays where it is is told of
    // once.
    [[nodiscard]] bool keepAsideOnce(const QString &path, QString &kept, FileLayer::Failure &failed);
    [[nodiscard]] MaybeError journalInTheWay(const QString &path, Access access, const FileLayer::Error &error);

    // The steps of commit.
    [[nodiscard]] BookOutcome write(Change change, BookHeader &header);
    [[nodiscard]] FileLayer::Failure makeRanges(const Change &change, Ranges &ranges);
    [[nodiscard]] FileLayer::Failure recordOnly(const Change &change, Ranges &ranges);
    [[nodiscard]] FileLayer::Failure createJournal(FileLayer::Handle &handle, QString &path);
    [[nodiscard]] FileLayer::Failure writeJournal(const Ranges &ranges, QString &journalPath);
    [[nodiscard]] FileLayer::Failure writeBook(const Change &change, const Ranges &ranges);
    [[nodiscard]] BookOutcome rollBack(const Ranges &ranges, const QString &journalPath, bool journalLeft,
                                       const FileLayer::Error &cause);

    // The history file.
    [[nodiscard]] MaybeError openHistory(bool forWrite, HistoryFile &history);
    [[nodiscard]] MaybeError createHistory(HistoryFile &history, quint64 base);
    [[nodiscard]] MaybeError settleHistory(bool forWrite, HistoryFile &history, bool &proven, QString &reason);
    void keepHistoryAside(const QString &path, const QString &reason);
    // Whether a side file may speak for the book, by the rule the journal follows; then takes
    // from it every permission the book does not grant.
    [[nodiscard]] FileLayer::Failure vetSide(FileLayer::Handle side, bool &trusted);
    void closeHistory(HistoryFile &history);
    [[nodiscard]] BookError historyFailure(const QString &path, const QString &reason) const;
    [[nodiscard]] FileLayer::Failure appendHistory(HistoryFile &history, const QString &command,
                                                   const Change &change, const Ranges &ranges);
    void dropAppended(HistoryFile &history);
    // Rewrites the history with its `keepCount` newest entries and the given head. A failure
    // once the old history is gone is also put in `afterGone`.
    [[nodiscard]] MaybeError rewriteHistory(HistoryFile &history, int keepCount, quint64 keepFrom,
                                            FileLayer::Failure *afterGone = nullptr);
    void trimHistory(HistoryFile &history);
    [[nodiscard]] FileLayer::Failure historyTail(const HistoryFile &history, qint64 size, QByteArray &tail);
    [[nodiscard]] bool isKnown(HistoryFile &history, qint64 size);
    void rememberHistory(const HistoryFile &history);
    [[nodiscard]] MaybeError withHistory(bool forWrite, const std::function<MaybeError(HistoryFile &)> &use);

    BookFile &m_file;
    // The journal that an opening for writing is meant to put back.
    QString m_pendingJournal;
    bool m_changing = false;
    QStringList m_notices;
    QSet<QString> m_toldJournals; // the side files the user was told of
    QString m_nextCommand;
    QString m_nextLabel;
    std::optional<KnownHistory> m_knownHistory;
};
