#pragma once

#include "bookchangelog.h"
#include "bookfile.h"
#include "bookhistory.h"
#include "bookjournal.h"
#include "bookrecords.h"
#include "bookundo.h"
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

// The one open book: its path, its header and the shared person buffer, with the record
// operations on the book file. It owns the three parts that do the work: the book file
// (BookFile: opening, lock, slots, header), the change log (ChangeLog: journal and history)
// and undo (BookUndo: Undo, Redo, Recently Removed). The file is open only between OpenBook and CloseBook, within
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
        BookFile &m_file;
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
    // Names the next command that changes the book in its history entry: `command` is its
    // kind (HistoryCommand::Sync), `label` what Undo's menu item names ("Remove Weiß, Åsa").
    // Without it a command names itself. It holds for one command, whether it writes or not.
    void setNextCommand(HistoryCommand command, const QString &label);
    // The same by the stored name ("Sync"), kept as given.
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
    using Step = BookUndo::Step;
    [[nodiscard]] MaybeError NextSteps(Step &undo, Step &redo);
    // Takes the newest change back, or makes the newest Undo again, as a command of its own.
    // Only where the book still holds what that change left; otherwise the outcome is Changed,
    // its error naming what stands in the way, and nothing is written. NotFound: nothing to do.
    [[nodiscard]] BookOutcome Undo(QString *label = nullptr);
    [[nodiscard]] BookOutcome Redo(QString *label = nullptr);

    // A person that left the book, as the history tells it.
    using RemovedPerson = BookUndo::RemovedPerson;
    // The persons that left the book by a Remove, an Undo or a sync, newest first, leaving
    // out those that are back in the book as they were.
    [[nodiscard]] MaybeError ReadRemoved(QList<RemovedPerson> &removed);
    // Puts the person `key` that left the book with entry `sequence` back; a key taken since
    // gets " (2)", " (3)"... `restoredAs` names the key it got.
    [[nodiscard]] BookOutcome RestorePerson(quint64 sequence, const QString &key, QString *restoredAs = nullptr);

private:
    // On the book opened by a change: writes `batch` after slot `count`, then `next` with the
    // new count, as one change.
    [[nodiscard]] BookOutcome appendSlots(int count, const PersonBatch &batch, BookHeader next);
    [[nodiscard]] std::optional<BookOutcome> beginChange() { return m_log.begin(Header); }
    [[nodiscard]] BookOutcome commit(ChangeLog::Change change) { return m_log.commit(std::move(change), Header); }

    std::unique_ptr<FileLayer> m_files;
    BookFile m_file;
    ChangeLog m_log;
    BookUndo m_undo;
};
