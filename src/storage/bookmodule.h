#pragma once

#include "bookhistory.h"
#include "bookjournal.h"
#include "bookrecords.h"
#include "filelayer.h"
#include "personsearch.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// A failure of the file system, worded for the user: it names the file and the reason.
struct BookError {
    QString message;
    // The same failure as one the user was told of earlier in this command.
    bool repeated = false;
};
using MaybeError = std::optional<BookError>;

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

// The one open book: its path, its header and the shared person buffer, with the record
// operations on the book file. The file is open only between OpenBook and CloseBook, within
// one command, and locked against other instances while it is.
//
// Every command that writes is all or nothing: it checks under the lock that the header on disk
// is still the one this program read or wrote last, records in a journal (see BookJournal)
// which book it changes and what each range holds before and after, writes and syncs, and
// removes the journal. A failure puts the old bytes back at once; a crash leaves the journal,
// and the next opening by any instance puts them back, once the journal proves to be this
// book's. A journal that proves nothing is moved aside, never applied and never deleted, and
// the user is told through takeNotices(). Where the book's folder refuses the journal (a
// folder the user may not write to) it is kept in the user's state folder instead.
//
// Only a book that this program has not read or written yet is made when it is missing (the
// command line's file, New's choice, an import's new book); a book that vanishes later is
// reported and never remade. Opened to be read, a missing book is made empty; made by a change,
// it is written without a name and named once the change is on disk, so that it appears whole
// or not at all, and a change that fails or writes nothing leaves no file.
class BookModule
{
    Q_DECLARE_TR_FUNCTIONS(BookModule)

public:
    using Access = FileLayer::Access;

    explicit BookModule(std::unique_ptr<FileLayer> files = std::make_unique<PosixFileLayer>());
    ~BookModule();
    BookModule(const BookModule &) = delete;
    BookModule &operator=(const BookModule &) = delete;

    QString BookPath;
    BookHeader Header;
    PersonRecord CurrentPerson;

    [[nodiscard]] bool isOpen() const { return !BookPath.isEmpty(); }
    // What the user should know although nothing failed (a journal kept aside); each is handed
    // out once.
    [[nodiscard]] QStringList takeNotices();

    // Called with true when an opening starts to wait for another instance's lock, and with
    // false once the wait is over, so that the windows can show the busy pointer meanwhile.
    std::function<void(bool waiting)> waitIndicator;

    // One command of the windows, for its lifetime: once a wait for the lock gives up within
    // it, every later opening gives up at once, and a failure to open that the command met
    // already comes back `repeated`, so that a stuck instance or a vanished book is reported
    // once and the window is left as it was.
    class Command
    {
    public:
        explicit Command(BookModule &book);
        ~Command();
        Command(const Command &) = delete;
        Command &operator=(const Command &) = delete;

    private:
        BookModule &m_book;
    };

    [[nodiscard]] MaybeError LoadHeader();
    // Writes `header`; only once it is on disk does it become `Header`.
    [[nodiscard]] BookOutcome SaveHeader(const BookHeader &header);
    [[nodiscard]] MaybeError SaveHeader();

    [[nodiscard]] static qint64 RecordPosition(int k) { return BookFormat::RecordPosition(k); }

    // Opens and locks the book, putting it back as it was when a command was cut short in it.
    [[nodiscard]] MaybeError OpenBook(Access access);
    void CloseBook();

    // On the open book. WritePerson writes straight through; the commands below put their
    // writes together into one change that lands whole or not at all.
    [[nodiscard]] MaybeError ReadPerson(int k, PersonRecord &buffer);
    [[nodiscard]] MaybeError WritePerson(int k, const PersonRecord &buffer);
    // Scans from slot 1 for the person whose key is `target`; `slot` is 0 when none matches,
    // and `buffer` then holds the last slot read.
    [[nodiscard]] MaybeError FindPerson(const QString &target, PersonRecord &buffer, int &slot);

    // The reads of a list refresh, in one opening: the key of every slot up to PersonCount,
    // in slot order, leaving the last slot in CurrentPerson. Nothing is opened for an empty
    // book.
    [[nodiscard]] MaybeError ReadKeys(QStringList &keys);

    // Every person in slot order, 1 to PersonCount, in one opening that only reads; `visit`
    // answers false to stop early. CurrentPerson is left alone.
    [[nodiscard]] MaybeError ReadPersons(const std::function<bool(int slot, const PersonRecord &)> &visit);

    // Every person one of whose fields holds what `search` looks for, in slot order 1 to
    // PersonCount, in one opening that only reads: `found` gets the slot and its RecordSize
    // bytes as stored. CurrentPerson is left alone.
    [[nodiscard]] MaybeError SearchPersons(const PersonSearch &search,
                                           const std::function<void(int slot, QByteArrayView record)> &found);

    // FindPerson in an opening of its own.
    [[nodiscard]] MaybeError LocatePerson(const QString &target, PersonRecord &buffer, int &slot);

    // Appends `person` as slot PersonCount + 1 unless its key is taken or the book is full.
    [[nodiscard]] BookOutcome AddPerson(const PersonRecord &person);
    // Appends all of `persons` in their order as one change: one scan of the stored keys, the
    // slots, then one header write; whole or not at all. A key that is stored already, or that
    // comes twice in `persons`, refuses the whole batch as Duplicate; so does a batch that would
    // take the book past its most persons, as Full. Keys are compared as stored, in the book's
    // code page.
    [[nodiscard]] BookOutcome AddPersons(const QList<PersonRecord> &persons);

    // Makes the persons to append from the keys the book holds (as stored, in its code page)
    // and the header to write with them (its count is set afterwards); it must leave out any
    // key that is stored already or comes twice. A value stops the command with that outcome.
    using BatchBuilder = std::function<std::optional<BookOutcome>(const QSet<QByteArray> &storedKeys,
                                                                  PersonBatch &batch, BookHeader &next)>;
    // AddPersons for callers that choose which persons to take once they know the stored keys:
    // `build` runs under the command's lock, after its check that nobody changed the book, so
    // the keys cannot change before the batch is written; one scan of the keys, one write of
    // the slots, one header write, whole or not at all. A batch that would take the book past
    // its most persons is refused as Full. With `dryRun` the book is only read.
    [[nodiscard]] BookOutcome AddBatch(const BatchBuilder &build, bool dryRun = false);
    // Writes `person` into the slot whose key is `key`; nothing when no slot has that key. With
    // `shown`, the slot must still hold that record (what the dialog showed), or nothing is
    // written and the outcome is Changed with `key` set.
    [[nodiscard]] BookOutcome UpdatePerson(const QString &key, const PersonRecord &person,
                                           const PersonRecord *shown = nullptr);
    // Moves the last slot into the slot whose key is `key` and lowers the count. The only
    // person of a book goes without a scan; otherwise nothing changes when no slot has that key.
    [[nodiscard]] BookOutcome RemovePerson(const QString &key);
    // Makes one person of the persons with `keys`, as one change: `merged` goes into the first
    // one's slot and the others leave the book as Remove takes them, the last slots moving into
    // their places. NotFound when one of them is gone; Duplicate when `merged`'s key is another
    // person's who is not merged.
    [[nodiscard]] BookOutcome MergePersons(const QStringList &keys, const PersonRecord &merged);

    // The book's history (see BookHistory). Each opens the history as untrusted input and
    // uses it only once it proves to be this book's.
    //
    // Names the next command that changes the book in its history entry: `command` is an
    // identifier ("Sync"), `label` what Undo's menu item names ("Remove Weiß, Åsa"). Without it
    // a command names itself. It holds for one command, whether it writes or not.
    void setNextCommandLabel(const QString &command, const QString &label);
    // Visits the entries newest first until `visit` returns false, or down to the one after
    // `newerThan`: older entries are not read at all. A book without a history visits nothing.
    [[nodiscard]] MaybeError ReadHistory(const std::function<bool(const HistoryEntry &)> &visit, quint64 newerThan = 0);
    // Keeps every entry from `sequence` on when the history is trimmed to its bound.
    [[nodiscard]] MaybeError KeepHistoryFrom(quint64 sequence);
    // The newest entry's sequence, 0 for none; nothing when the history could not be read.
    [[nodiscard]] std::optional<quint64> NewestHistorySequence();
    // Empties the history; its sequences go on from where they were.
    [[nodiscard]] MaybeError ClearHistory();

    // What Undo and Redo would take back now: the entry's sequence and its label. A sequence
    // of 0 means there is nothing.
    struct Step {
        quint64 sequence = 0;
        QString label;
    };
    [[nodiscard]] MaybeError NextSteps(Step &undo, Step &redo);
    // Takes the newest change back, or makes the newest Undo again, as a command of its own.
    // Only where the book still holds what that change left; otherwise the outcome is Changed,
    // its error naming what stands in the way, and nothing is written. NotFound: nothing to do.
    [[nodiscard]] BookOutcome Undo(QString *label = nullptr);
    [[nodiscard]] BookOutcome Redo(QString *label = nullptr);

    // A person that left the book, as the history tells it.
    struct RemovedPerson {
        quint64 sequence = 0;
        QDateTime when;
        QString command;
        QString label;
        PersonRecord person;
    };
    // The persons that left the book by a Remove, an Undo or a sync, newest first, leaving
    // out those that are back in the book as they were.
    [[nodiscard]] MaybeError ReadRemoved(QList<RemovedPerson> &removed);
    // Puts the person `key` that left the book with entry `sequence` back; a key taken since
    // gets " (2)", " (3)"... `restoredAs` names the key it got.
    [[nodiscard]] BookOutcome RestorePerson(quint64 sequence, const QString &key, QString *restoredAs = nullptr);

private:
    // Bytes at an offset of the book.
    struct Region {
        qint64 offset = 0;
        QByteArray bytes;
    };
    // One change to the book: `regions` are written (the slots of `batch` at `batchOffset`
    // first), the book is cut to `cutTo` when that is shorter, `kept` ranges are only recorded
    // in the history (a slot that drops out of the count); `next` becomes `Header`.
    struct Change {
        QList<Region> regions;
        BookHeader next;
        const PersonBatch *batch = nullptr;
        qint64 batchOffset = 0;
        qint64 cutTo = -1;
        QList<Region> kept;
        QString command;
        QString label;
        quint64 undoes = 0;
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
    // What a failed write puts back at once: the old bytes and the old length.
    struct UndoBytes {
        qint64 bookSize = 0;
        QList<Region> regions;
    };

    [[nodiscard]] BookError failure(const QString &pattern, const QString &reason) const;
    [[nodiscard]] FileLayer::Failure lockBook();
    [[nodiscard]] MaybeError openAndSettle(Access access);
    // Opens and locks the file the path names (or, where the book may be made, a new one without
    // a name yet).
    [[nodiscard]] MaybeError openLocked(Access access);
    // The words for a book that could not be opened.
    [[nodiscard]] MaybeError openFailed(const FileLayer::Error &failed, bool mayCreate);
    // Deals with the journal at `path` found at an opening: puts it back, removes it, or keeps
    // it aside. `reopen` asks for the book to be opened for writing first.
    [[nodiscard]] MaybeError settleJournal(const QString &path, Access access, bool &reopen);
    // Moves a journal that proves nothing aside (`handle` open on it, or -1) and tells why, once.
    void keepJournalAside(const QString &path, FileLayer::Handle handle, const QString &reason);
    // Moves a side file that proves nothing to NAME.unapplied (or .unapplied-N); `kept` says where.
    [[nodiscard]] FileLayer::Failure moveAsideUnapplied(const QString &path, QString &kept);
    // A journal that cannot be read: a reading opening goes on and tells so once, a writing one
    // stops, naming the journal and what to do.
    [[nodiscard]] MaybeError journalInTheWay(const QString &path, Access access, const FileLayer::Error &error);
    // Gives a book made by this command its name; a failure with code 0 left it named all the same.
    [[nodiscard]] FileLayer::Failure publishCreated();
    void finishChange();
    [[nodiscard]] FileLayer::Failure createJournal(FileLayer::Handle &handle, QString &path);
    // Opens the book for a change and checks that nobody else changed it; a value means stop.
    [[nodiscard]] std::optional<BookOutcome> beginChange();
    // Writes `regions` as one change; `next` becomes `Header` once they are on disk. Slots of a
    // `batch` from `batchOffset` go first.
    [[nodiscard]] BookOutcome commit(Change change);
    // commit(), and for a book this command made, its name once the change is on disk.
    [[nodiscard]] BookOutcome commitChange(Change change);
    // The steps of commit.
    [[nodiscard]] FileLayer::Failure readBefore(const Change &change, UndoBytes &undo, QByteArray &headerBefore,
                                                QList<BookJournal::Range> &ranges);
    [[nodiscard]] FileLayer::Failure writeJournal(const UndoBytes &undo, const QByteArray &headerBefore,
                                                  const QList<BookJournal::Range> &ranges, QString &journalPath);
    [[nodiscard]] FileLayer::Failure writeBook(const Change &change, const UndoBytes &undo);
    [[nodiscard]] FileLayer::Failure appendHistory(HistoryFile &history, const Change &change, const UndoBytes &undo,
                                                   const QByteArray &headerBefore,
                                                   const QList<BookJournal::Range> &ranges);
    void dropAppended(HistoryFile &history);
    void cutTail(qint64 length);
    [[nodiscard]] BookOutcome rollBack(const UndoBytes &undo, const QString &journalPath, bool journalLeft,
                                       const FileLayer::Error &cause);

    // Opens the open book's history. With `forWrite` a missing one is made, a torn end or an
    // entry whose change was rolled back is cut off, and one that does not prove to be this
    // book's is kept aside; without it such a history is an error.
    [[nodiscard]] MaybeError openHistory(bool forWrite, HistoryFile &history);
    [[nodiscard]] MaybeError createHistory(HistoryFile &history, quint64 base);
    [[nodiscard]] MaybeError settleHistory(bool forWrite, HistoryFile &history, bool &proven, QString &reason);
    void keepHistoryAside(const QString &path, const QString &reason);
    void closeHistory(HistoryFile &history);
    [[nodiscard]] BookError historyFailure(const QString &path, const QString &reason) const;
    // Rewrites the history with the entries from `first` (an index into `entries`, newest
    // first) on and the given head; -1 keeps none.
    [[nodiscard]] MaybeError rewriteHistory(HistoryFile &history, int keepCount, quint64 keepFrom);
    void trimHistory(HistoryFile &history);
    // A history as this program last left it: taken as it is while its file still has that
    // length and ends with the same entry, so a command does not walk every entry again.
    struct KnownHistory {
        QString path;
        FileLayer::Identity book;
        qint64 size = 0;
        QByteArray tail;
        QList<BookHistory::Summary> entries;
    };
    [[nodiscard]] FileLayer::Failure historyTail(const HistoryFile &history, qint64 size, QByteArray &tail);
    [[nodiscard]] bool isKnown(HistoryFile &history, qint64 size);
    void rememberHistory(const HistoryFile &history);
    // Reads the history of the book opened for reading, proven, newest first.
    [[nodiscard]] MaybeError withHistory(bool forWrite, const std::function<MaybeError(HistoryFile &)> &use);
    [[nodiscard]] BookOutcome takeBack(bool redo, QString *label);
    static void findSteps(const QList<BookHistory::Summary> &entries, int &undo, int &redo);
    [[nodiscard]] QString standingInTheWay(const BookHistory::Record &record, qint64 at);
    void remember(const QByteArray &headerBytes);
    // On the book opened by beginChange: writes `batch` after slot `count`, then `next` with the
    // new count, as one change.
    [[nodiscard]] BookOutcome appendSlots(int count, const PersonBatch &batch, BookHeader next);
    // Hands `batch` to `take` in blocks as they are written from its first slot, the offset
    // counted from there; `old` holds the file's bytes from there as the journal keeps them.
    [[nodiscard]] static FileLayer::Failure forEachBatchBlock(
        const PersonBatch &batch, QByteArrayView old,
        const std::function<FileLayer::Failure(qint64 at, QByteArrayView block)> &take);

    // Reads slots `first` to `last` in order, in large blocks, handing each slot's bytes to
    // `visit` until it returns false.
    template<typename Visit>
    MaybeError scanSlots(int first, int last, Visit visit);

    std::unique_ptr<FileLayer> m_files;
    FileLayer::Handle m_handle = -1;
    // The header as this program last read or wrote it, and the book it belongs to. A write
    // to another path (a file just chosen by New, which replaces what was there) is not checked.
    QString m_knownPath;
    QByteArray m_knownHeader;
    // The open book's file, and whether this opening made it (still without its name).
    FileLayer::Identity m_identity;
    bool m_created = false;
    // Set while beginChange opens the book: a missing book is then made without a name.
    bool m_changing = false;
    // The journal that an opening for writing is meant to put back.
    QString m_pendingJournal;
    QStringList m_notices;
    QSet<QString> m_toldJournals;
    int m_commandDepth = 0;
    bool m_gaveUpWaiting = false;
    QString m_gaveUpReason;
    QSet<QString> m_toldInCommand;
    QString m_nextCommand;
    QString m_nextLabel;
    std::optional<KnownHistory> m_knownHistory;
};
