// Every writing command against a medium that fails at each of its operations in turn, and that
// crashes at each of them and comes back after a kill or a power cut. Whatever happens, the book
// afterwards holds the persons of the last command that completed, each whole and once; a
// command either lands whole or leaves the book as it was, and says which.

#include "memoryfiles.h"
#include "storage/bookmodule.h"
#include "bookbytes.h"

#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace BookFormat;

namespace {

const QString Book = QStringLiteral("/books/BOOK.TLM");
const QString Journal = BookJournal::pathFor(Book);

PersonRecord person(const QString &last, const QString &first, const QString &telephone = {})
{
    PersonRecord p = personRecord(last, first, telephone);
    p.Postal = fixedWidth("1 Long Road\r\nTown", 240);
    return p;
}

// A book of three, as another writer left it.
QByteArray startingBook()
{
    HandBuilt::Header h;
    h.count = 3;
    h.flags = {1, 1, 1, 0, 0, 0};
    h.captions[0] = "Birthday";
    return HandBuilt::book(HandBuilt::header(h),
                           {HandBuilt::slot({"Smith", "Anna", "1 Road"}),
                            HandBuilt::slot({"Adams", "Zed", "", "zed@example.org"}),
                            HandBuilt::slot({"Brown", "Bob", "", "", "555-3"})});
}

// What a book holds: its header, and its persons' records in key order.
struct State {
    QByteArray header;
    QList<QByteArray> records;
    friend bool operator==(const State &, const State &) = default;
};

QString describe(const State &state)
{
    QStringList keys;
    for (const QByteArray &record : state.records)
        keys.append(QString::fromLatin1(record.left(20)).trimmed());
    return QStringLiteral("count %1: %2").arg(decodeHeader(state.header).PersonCount).arg(keys.join(" | "));
}

// Opens the book afresh, as the next start of the program would (putting back a command that was
// cut short), and reads what it holds from the medium's bytes.
State reopen(const std::shared_ptr<MemoryDisk> &disk, BookHeader *header = nullptr)
{
    BookModule book(std::make_unique<MemoryFiles>(disk));
    book.BookPath = Book;
    if (auto error = book.LoadHeader())
        qFatal("cannot reopen: %s", qPrintable(error->message));
    if (header)
        *header = book.Header;
    const QByteArray bytes = disk->bytes(Book);
    State state{bytes.left(HeaderSize).leftJustified(HeaderSize, '\0'), {}};
    for (int k = 1; k <= book.Header.PersonCount; ++k)
        state.records.append(bytes.mid(RecordPosition(k), RecordSize).leftJustified(RecordSize, '\0'));
    std::sort(state.records.begin(), state.records.end());
    return state;
}

using Command = std::function<BookOutcome(BookModule &)>;

// The entry the fixture's acknowledged command left in the history.
const QString PriorEntry = QStringLiteral("Add: Add Prior, Pat");

// The label of the newest entry that the book's history shows for the book as it now is.
QString newestEntry(const std::shared_ptr<MemoryDisk> &disk)
{
    BookModule book(std::make_unique<MemoryFiles>(disk));
    book.BookPath = Book;
    if (auto error = book.LoadHeader())
        return "cannot open: " + error->message;
    QString label = QStringLiteral("no entry");
    if (auto error = book.ReadHistory([&](const HistoryEntry &entry) {
            label = entry.command + ": " + entry.label;
            return false;
        }))
        return "unreadable: " + error->message;
    return label;
}

// The history claims no change that the book does not hold, and keeps the one it holds.
QString historyMismatch(const std::shared_ptr<MemoryDisk> &disk, bool before, bool after, const QString &afterEntry)
{
    const QString newest = newestEntry(disk);
    if (before && !after && newest != PriorEntry)
        return "the book is as before, but the history's newest entry is " + newest;
    if (after && !before && newest != afterEntry)
        return "the book holds the change, but the history's newest entry is " + newest;
    return {};
}

// Whether any journal is left, beside the book or in the user's state folder.
bool journalLeft(const MemoryDisk &disk)
{
    const QStringList paths = disk.paths();
    return std::any_of(paths.begin(), paths.end(), [](const QString &path) { return path.endsWith("-journal"); });
}

struct Fixture {
    std::shared_ptr<MemoryDisk> disk = std::make_shared<MemoryDisk>();
    BookModule book{std::make_unique<MemoryFiles>(disk)};

    // The starting book, and one acknowledged command on it that a power cut must not undo.
    // Where the book's folder refuses the journal, it goes to the user's state folder.
    explicit Fixture(bool folderRefusesJournal = false)
    {
        if (folderRefusesJournal)
            disk->refusedFolders.append(QStringLiteral("/books"));
        disk->put(Book, startingBook());
        book.BookPath = Book;
        if (book.LoadHeader() || book.AddPerson(person("Prior", "Pat")).kind != BookOutcome::Done)
            qFatal("cannot set up the book");
    }
};

// The command undisturbed: how many operations it takes, the book it leaves and its entry.
struct CleanRun {
    int operations = 0;
    State after;
    QString entry;
};
CleanRun cleanRun(const Command &command, bool folderRefusesJournal)
{
    Fixture clean(folderRefusesJournal);
    clean.disk->arm(MemoryDisk::Fault::None, 0);
    if (command(clean.book).kind != BookOutcome::Done)
        qFatal("the command fails on a sound medium");
    const int operations = clean.disk->operations;
    return {operations, reopen(clean.disk), newestEntry(clean.disk)};
}

QString keyOfSlot(int k)
{
    static const QStringList keys{"Smith, Anna", "Adams, Zed", "Brown, Bob", "Prior, Pat"};
    return keys.at(k - 1);
}

} // namespace

class TestBookFaults : public QObject
{
    Q_OBJECT

private slots:
    void failureAtEveryOperation_data();
    void failureAtEveryOperation();
    void failureWhereTheFolderRefusesTheJournal_data();
    void failureWhereTheFolderRefusesTheJournal();
    void crashAtEveryOperation_data();
    void crashAtEveryOperation();
    void crashWhereTheFolderRefusesTheJournal_data();
    void crashWhereTheFolderRefusesTheJournal();
    void readsFailAtEveryOperation_data();
    void readsFailAtEveryOperation();
    void crashDuringTheRestoreAtEveryOperation();
    void leftoverJournalIsPutBackOrKeptAside_data();
    void leftoverJournalIsPutBackOrKeptAside();
    void journalIsAppliedOnlyWhenItsOwnerMayWriteTheBook_data();
    void journalIsAppliedOnlyWhenItsOwnerMayWriteTheBook();
    void journalThatCannotBeMovedAsideLeavesTheNextChangeWorking();
    void unreadableJournalShowsTheBookAndStopsWrites();
    void newBookAppearsWholeOrNotAtAll_data();
    void newBookAppearsWholeOrNotAtAll();
    void clearedHistorySaysSoWhenItsLastStepFails_data();
    void clearedHistorySaysSoWhenItsLastStepFails();
    void newBookUnderAnOldNameBeginsItsOwnHistory();

private:
    // With `batches` false, the commands that write one slot or the header only: the journal's
    // place is what differs, and the large batch adds time without adding a case.
    static void addCommands(bool batches = true);
    static void failAtEveryOperation(const Command &command, bool folderRefusesJournal);
    static void crashAtEach(const Command &command, bool folderRefusesJournal);
};

void TestBookFaults::addCommands(bool batches)
{
    QTest::addColumn<Command>("command");
    auto row = [](const char *name, Command command) { QTest::newRow(name) << command; };
    row("add", [](BookModule &b) { return b.AddPerson(person("Evans", "Eve", "555-9")); });
    if (batches) {
        row("add many", [](BookModule &b) {
            return b.AddPersons({person("One", "A"), person("Two", "B"), person("Three", "C")});
        });
        // More persons than one block of slots carries, as a large import writes them.
        row("add a batch in blocks", [](BookModule &b) {
            QList<PersonRecord> persons;
            for (int i = 0; i < 300; ++i)
                persons.append(person(QStringLiteral("Batch%1").arg(i), "B"));
            return b.AddPersons(persons);
        });
    }
    row("edit", [](BookModule &b) { return b.UpdatePerson("Brown, Bob", person("Brown", "Bob", "555-77")); });
    row("remove first", [](BookModule &b) { return b.RemovePerson(keyOfSlot(1)); });
    row("remove middle", [](BookModule &b) { return b.RemovePerson(keyOfSlot(2)); });
    row("remove last", [](BookModule &b) { return b.RemovePerson(keyOfSlot(4)); });
    row("options OK", [](BookModule &b) {
        BookHeader h = b.Header;
        h.ShowTelephone = 0;
        h.ShowUserDef2 = 1;
        h.UserDef2Caption = fixedWidth("Nickname", CaptionWidth);
        return b.SaveHeader(h);
    });
    // Undo takes the Add back to its count; the slot stays past it.
    row("undo", [](BookModule &b) { return b.Undo(); });
    // New keeps its header in memory until the options dialog's OK writes it.
    row("new over the book", [](BookModule &b) {
        BookHeader h = BookHeader::newBook();
        h.ShowTelephone = 1;
        return b.SaveHeader(h);
    });
}

void TestBookFaults::failureAtEveryOperation_data()
{
    addCommands();
}

void TestBookFaults::failureAtEveryOperation()
{
    QFETCH(Command, command);
    failAtEveryOperation(command, false);
}

void TestBookFaults::failureWhereTheFolderRefusesTheJournal_data()
{
    addCommands(false);
}

void TestBookFaults::failureWhereTheFolderRefusesTheJournal()
{
    QFETCH(Command, command);
    failAtEveryOperation(command, true);
}

void TestBookFaults::failAtEveryOperation(const Command &command, bool folderRefusesJournal)
{
    const auto [operations, after, afterEntry] = cleanRun(command, folderRefusesJournal);
    QVERIFY(operations > 5);

    for (auto fault : {MemoryDisk::Fault::Once, MemoryDisk::Fault::FromThenOn, MemoryDisk::Fault::ShortWrite}) {
        for (int at = 1; at <= operations; ++at) {
            Fixture f(folderRefusesJournal);
            const QByteArray bytesBefore = f.disk->bytes(Book);
            const State before = reopen(f.disk);
            const BookHeader headerBefore = f.book.Header;
            f.disk->arm(fault, at);
            const BookOutcome outcome = command(f.book);
            f.disk->disarm();
            const QStringList log = f.disk->log;
            const QString where = QStringLiteral("fault %1 at operation %2 of\n%3")
                                      .arg(int(fault)).arg(at).arg(log.join('\n'));

            // A write that failed is not carried out afterwards all the same.
            const auto failedAt = std::find_if(log.begin(), log.end(), [at](const QString &line) {
                return line.section(' ', 0, 0) == QString::number(at);
            });
            const QString failed = failedAt == log.end() ? QString() : failedAt->section(' ', 1);
            if (failed.startsWith("write BOOK.TLM")) {
                for (auto later = failedAt + 1; later != log.end(); ++later)
                    QVERIFY2(later->section(' ', 1) != failed, qPrintable(where));
            }

            // A failure that says nothing was changed has put the old bytes back already,
            // before any later opening could.
            if (outcome.kind == BookOutcome::Failed && outcome.error.message.contains("Nothing was changed"))
                QVERIFY2(f.disk->bytes(Book) == bytesBefore, qPrintable(where));
            // A promise to put the book back needs both the book and its journal.
            if (outcome.error.message.contains("put back"))
                QVERIFY2(f.disk->contains(Book) && journalLeft(*f.disk), qPrintable(where + "\n" + outcome.error.message));

            BookHeader onDisk;
            const State now = reopen(f.disk, &onDisk);
            QVERIFY2(!journalLeft(*f.disk), qPrintable(where));
            const QString mismatch = historyMismatch(f.disk, now == before, now == after, afterEntry);
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch + "\n" + where));
            if (outcome.kind == BookOutcome::Done) {
                QVERIFY2(now == after, qPrintable(where));
                QVERIFY2(f.book.Header == onDisk, qPrintable(where));
                continue;
            }
            QVERIFY2(outcome.kind == BookOutcome::Failed, qPrintable(where));
            QVERIFY2(outcome.error.message.contains("BOOK.TLM"), qPrintable(outcome.error.message));
            QVERIFY2(outcome.error.message.contains("Input/output error")
                         || outcome.error.message.contains("No space left on device"),
                     qPrintable(outcome.error.message));
            QVERIFY2(f.book.Header == headerBefore, qPrintable(where));
            if (outcome.maybeWritten) {
                QVERIFY2(fault == MemoryDisk::Fault::FromThenOn, qPrintable(where));
                QVERIFY2(now == before || now == after, qPrintable(where));
            } else {
                QVERIFY2(now == before, qPrintable(where));
                QVERIFY2(onDisk == headerBefore, qPrintable(where));
            }
        }
    }
}

void TestBookFaults::crashAtEveryOperation_data()
{
    addCommands();
}

void TestBookFaults::crashAtEveryOperation()
{
    QFETCH(Command, command);
    crashAtEach(command, false);
}

void TestBookFaults::crashWhereTheFolderRefusesTheJournal_data()
{
    addCommands(false);
}

// Without a journal a kill in the middle of Remove left one person twice and another gone.
void TestBookFaults::crashWhereTheFolderRefusesTheJournal()
{
    QFETCH(Command, command);
    crashAtEach(command, true);
}

void TestBookFaults::crashAtEach(const Command &command, bool folderRefusesJournal)
{
    const auto [operations, after, afterEntry] = cleanRun(command, folderRefusesJournal);

    using Restart = MemoryDisk::Restart;
    for (Restart how : {Restart::AfterKill, Restart::NothingUnsynced, Restart::EvenSectors, Restart::OddSectors}) {
        for (int at = 1; at <= operations + 1; ++at) {
            Fixture f(folderRefusesJournal);
            const State before = reopen(f.disk);
            f.disk->armCrash(at);
            bool completed = false;
            try {
                completed = command(f.book).kind == BookOutcome::Done;
            } catch (const MemoryDisk::Crash &) {
            }
            const QString where = QStringLiteral("restart %1 after a crash at operation %2 of\n%3")
                                      .arg(int(how)).arg(at).arg(f.disk->log.join('\n'));
            f.disk->restart(how);
            const State now = reopen(f.disk);
            QVERIFY2(!journalLeft(*f.disk), qPrintable(where));
            const QString mismatch = historyMismatch(f.disk, now == before, now == after, afterEntry);
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch + "\n" + where));
            // Acknowledged means on the medium: a power cut after the command returned keeps it.
            if (completed)
                QVERIFY2(now == after, qPrintable(where));
            else
                QVERIFY2(now == before || now == after, qPrintable(where + "\nnow " + describe(now)));
        }
    }
}

void TestBookFaults::readsFailAtEveryOperation_data()
{
    QTest::addColumn<bool>("leftoverJournal");
    QTest::newRow("book at rest") << false;
    QTest::newRow("a cut-short edit to put back") << true;
}

// The reads of a command fail where the medium fails; they report it, change no memory, and
// leave the book as the last completed command left it.
void TestBookFaults::readsFailAtEveryOperation()
{
    QFETCH(bool, leftoverJournal);

    Fixture f;
    const State before = reopen(f.disk);
    const BookHeader header = f.book.Header;
    if (leftoverJournal) {
        // Crash in the middle of an edit, after its journal and part of its slot are down.
        f.disk->armCrash(0);
        f.disk->arm(MemoryDisk::Fault::None, 0);
        QCOMPARE(f.book.UpdatePerson("Adams, Zed", person("Adams", "Zed", "1")).kind, BookOutcome::Done);
        const QStringList log = f.disk->log;
        const auto firstBookWrite = std::find_if(log.begin(), log.end(), [](const QString &line) {
            return line.contains("write BOOK.TLM ");
        });
        QVERIFY(firstBookWrite != log.end());
        const int crashAt = int(firstBookWrite - log.begin()) + 2;
        Fixture g;
        g.disk->armCrash(crashAt);
        QVERIFY_THROWS_EXCEPTION(MemoryDisk::Crash,
                                 (void)g.book.UpdatePerson("Adams, Zed", person("Adams", "Zed", "1")));
        g.disk->restart(MemoryDisk::Restart::AfterKill);
        QVERIFY(g.disk->contains(Journal));
        *f.disk = *g.disk;
    }
    const MemoryDisk snapshot = *f.disk;

    using Read = std::function<MaybeError(BookModule &)>;
    const QList<std::pair<const char *, Read>> reads = {
        {"load", [](BookModule &b) { return b.LoadHeader(); }},
        {"keys", [](BookModule &b) { QStringList keys; return b.ReadKeys(keys); }},
        {"locate", [](BookModule &b) { PersonRecord p; int slot = 0; return b.LocatePerson("Brown, Bob", p, slot); }},
    };
    for (const auto &[name, read] : reads) {
        for (auto fault : {MemoryDisk::Fault::Once, MemoryDisk::Fault::FromThenOn}) {
            for (int at = 1;; ++at) {
                *f.disk = snapshot;
                BookModule book(std::make_unique<MemoryFiles>(f.disk));
                book.BookPath = Book;
                book.Header = header;
                f.disk->arm(fault, at);
                const MaybeError error = read(book);
                const int operations = f.disk->operations;
                f.disk->disarm();
                const QString where = QStringLiteral("%1, fault %2 at %3:\n%4")
                                          .arg(name).arg(int(fault)).arg(at).arg(f.disk->log.join('\n'));
                if (error) {
                    QVERIFY2(error->message.contains("BOOK.TLM"), qPrintable(error->message));
                    QVERIFY2(book.Header == header, qPrintable(where));
                }
                QVERIFY2(reopen(f.disk) == before, qPrintable(where));
                if (at > operations)
                    break;
            }
        }
    }
}

// A journal left by an edit cut short after its journal and part of its slot were down.
MemoryDisk cutShortEdit()
{
    Fixture f;
    f.disk->armCrash(0);
    f.disk->arm(MemoryDisk::Fault::None, 0);
    if (f.book.UpdatePerson("Adams, Zed", person("Adams", "Zed", "1")).kind != BookOutcome::Done)
        qFatal("the edit fails");
    const QStringList log = f.disk->log;
    const auto firstBookWrite = std::find_if(log.begin(), log.end(), [](const QString &line) {
        return line.contains("write BOOK.TLM ");
    });
    Fixture g;
    g.disk->arm(MemoryDisk::Fault::ShortWrite, int(firstBookWrite - log.begin()) + 1);
    g.disk->armCrash(int(firstBookWrite - log.begin()) + 2);
    try {
        (void)g.book.UpdatePerson("Adams, Zed", person("Adams", "Zed", "1"));
    } catch (const MemoryDisk::Crash &) {
    }
    g.disk->restart(MemoryDisk::Restart::AfterKill);
    if (!g.disk->contains(Journal))
        qFatal("no journal left");
    return *g.disk;
}

// The opening that puts a cut-short change back can itself be cut short at any of its calls;
// the next opening still finds the journal its own and finishes the restore.
void TestBookFaults::crashDuringTheRestoreAtEveryOperation()
{
    const MemoryDisk leftBehind = cutShortEdit();
    Fixture clean;
    const State before = reopen(clean.disk);
    auto disk = std::make_shared<MemoryDisk>(leftBehind);
    disk->arm(MemoryDisk::Fault::None, 0);
    reopen(disk);
    const int operations = disk->operations;
    QVERIFY(disk->log.join('\n').contains("truncate BOOK.TLM") || disk->log.join('\n').contains("write BOOK.TLM "));

    using Restart = MemoryDisk::Restart;
    for (Restart how : {Restart::AfterKill, Restart::NothingUnsynced, Restart::EvenSectors, Restart::OddSectors}) {
        for (int at = 1; at <= operations + 1; ++at) {
            *disk = leftBehind;
            disk->armCrash(at);
            try {
                BookModule book(std::make_unique<MemoryFiles>(disk));
                book.BookPath = Book;
                (void)book.LoadHeader();
            } catch (const MemoryDisk::Crash &) {
            }
            const QString where = QStringLiteral("restart %1 after a crash at operation %2 of\n%3")
                                      .arg(int(how)).arg(at).arg(disk->log.join('\n'));
            disk->restart(how);
            QVERIFY2(reopen(disk) == before, qPrintable(where));
            QVERIFY2(!journalLeft(*disk), qPrintable(where));
            QVERIFY2(!disk->contains(Journal + ".unapplied"), qPrintable(where));
        }
    }
}

void TestBookFaults::leftoverJournalIsPutBackOrKeptAside_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("applied");
    QTest::newRow("its own, cut short") << "own" << true;
    QTest::newRow("its own, never whole") << "torn" << true;
    QTest::newRow("stale: a person added after the crash") << "stale" << false;
    QTest::newRow("another book's") << "other" << false;
    QTest::newRow("a restored backup's") << "backup" << false;
}

// A journal is put back only onto the book it names, when every range holds its before or
// after bytes; anything else is kept aside under another name and the book is left alone.
void TestBookFaults::leftoverJournalIsPutBackOrKeptAside()
{
    QFETCH(QString, kind);
    QFETCH(bool, applied);

    Fixture clean;
    const QByteArray before = clean.disk->bytes(Book);
    auto disk = std::make_shared<MemoryDisk>(cutShortEdit());
    const QByteArray journal = disk->bytes(Journal);
    QVERIFY(disk->bytes(Book) != before);
    if (kind == "torn") {
        disk->put(Book, before);
        disk->put(Journal, journal.chopped(9));
    } else if (kind == "stale") {
        // Another program adds a person once the crashed one is gone.
        QByteArray book = disk->bytes(Book);
        book[0] = char(book[0] + 1);
        book.append(QByteArray(SlotStride, 'S'));
        disk->put(Book, book);
    } else if (kind == "other") {
        // The book was copied while the journal lay beside it: the journal names the original.
        MemoryFiles files(disk);
        const QByteArray halfEdited = disk->bytes(Book);
        QVERIFY(!files.moveAside(Book, QStringLiteral("/elsewhere/BOOK.TLM")));
        disk->put(Book, halfEdited);
    } else if (kind == "backup") {
        // The backup is a file of its own put in the book's place.
        MemoryFiles files(disk);
        QVERIFY(!files.remove(Book));
        disk->put(Book, before);
    }
    const QByteArray book = disk->bytes(Book);

    BookModule reader(std::make_unique<MemoryFiles>(disk));
    reader.BookPath = Book;
    QVERIFY(!reader.LoadHeader());
    QVERIFY(!disk->contains(Journal));
    const QString kept = Journal + ".unapplied";
    const QStringList notices = reader.takeNotices();
    if (applied) {
        QCOMPARE(disk->bytes(Book), before);
        QVERIFY(!disk->contains(kept));
        QVERIFY(notices.isEmpty());
        return;
    }
    QCOMPARE(disk->bytes(Book), book);
    QCOMPARE(disk->bytes(kept), journal);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(kept) && notices.first().contains(Book), qPrintable(notices.first()));
    // Told once: the next opening finds nothing to tell.
    QVERIFY(!reader.LoadHeader());
    QVERIFY(reader.takeNotices().isEmpty());
}

void TestBookFaults::journalIsAppliedOnlyWhenItsOwnerMayWriteTheBook_data()
{
    QTest::addColumn<quint32>("journalOwner");
    QTest::addColumn<quint32>("journalMode");
    QTest::addColumn<quint32>("bookOwner");
    QTest::addColumn<quint32>("user");
    QTest::addColumn<bool>("applied");
    auto row = [](const char *name, quint32 journalOwner, quint32 journalMode, quint32 bookOwner, quint32 user, bool applied) {
        QTest::newRow(name) << journalOwner << journalMode << bookOwner << user << applied;
    };
    row("the owner's, found by the owner", 1000, 0600, 1000, 1000, true);
    row("the owner's, readable by all", 1000, 0644, 1000, 1000, true);
    row("the owner's, found by root", 1000, 0600, 1000, 0, true);
    row("the owner's, found by another user who may write the book", 1000, 0600, 1000, 2000, true);
    row("the user's own, on a book another user owns", 2000, 0600, 1000, 2000, true);
    row("root's own, on a user's book", 0, 0600, 1000, 0, true);
    row("another user's", 2000, 0600, 1000, 1000, false);
    row("another user's, beside root's book", 2000, 0644, 0, 0, false);
    row("another user's, found by root", 2000, 0600, 1000, 0, false);
    row("the owner's, its group may write it", 1000, 0620, 1000, 1000, false);
    row("the owner's, others may write it", 1000, 0602, 1000, 1000, false);
}

// A journal writes into the book what its owner put in it: it is applied only when that is
// somebody who may write the book anyway (its owner, or the user whose command finds it), and
// nobody else may have changed it since. Any other is kept aside, whatever it holds.
void TestBookFaults::journalIsAppliedOnlyWhenItsOwnerMayWriteTheBook()
{
    QFETCH(quint32, journalOwner);
    QFETCH(quint32, journalMode);
    QFETCH(quint32, bookOwner);
    QFETCH(quint32, user);
    QFETCH(bool, applied);

    Fixture clean;
    const QByteArray before = clean.disk->bytes(Book);
    auto disk = std::make_shared<MemoryDisk>(cutShortEdit());
    const QByteArray halfEdited = disk->bytes(Book);
    const QByteArray journal = disk->bytes(Journal);
    disk->setOwnership(Book, bookOwner, 0666);
    disk->setOwnership(Journal, journalOwner, journalMode);
    disk->user = user;

    BookModule reader(std::make_unique<MemoryFiles>(disk));
    reader.BookPath = Book;
    QVERIFY(!reader.LoadHeader());
    QVERIFY(!disk->contains(Journal));
    const QStringList notices = reader.takeNotices();
    if (applied) {
        QCOMPARE(disk->bytes(Book), before);
        QVERIFY(notices.isEmpty());
        return;
    }
    QCOMPARE(disk->bytes(Book), halfEdited);
    QCOMPARE(disk->bytes(Journal + ".unapplied"), journal);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(Journal + ".unapplied")
                 && (notices.first().contains("another user") || notices.first().contains("may write it")),
             qPrintable(notices.first()));
}

// A journal that proves nothing and cannot be moved aside (another user's, in a folder with the
// sticky bit) stays beside the book; the next change puts its own journal in the user's state
// folder instead of failing on the name.
void TestBookFaults::journalThatCannotBeMovedAsideLeavesTheNextChangeWorking()
{
    Fixture f;
    f.disk->put(Journal, "not a journal");
    f.disk->unmovable.append(Journal);
    BookModule book(std::make_unique<MemoryFiles>(f.disk));
    book.BookPath = Book;
    QVERIFY(!book.LoadHeader());
    const QStringList notices = book.takeNotices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains("could not be moved aside"), qPrintable(notices.first()));

    f.disk->arm(MemoryDisk::Fault::None, 0);
    const BookOutcome added = book.AddPerson(person("Evans", "Eve"));
    QVERIFY2(added.kind == BookOutcome::Done, qPrintable(added.error.message));
    QVERIFY2(f.disk->log.filter(QRegularExpression("open [0-9a-f]+-[0-9a-f]+\\.TLM-journal$")).size() == 1,
             qPrintable(f.disk->log.join('\n')));
    QCOMPARE(f.disk->bytes(Journal), QByteArray("not a journal"));
    QCOMPARE(reopen(f.disk).records.size(), 5);
    QVERIFY(book.takeNotices().isEmpty());
}

// A journal its owner cannot read may hold a change cut short, or not: the book is shown as it
// is with a word on what stands in the way, nothing is written, and the journal stays.
void TestBookFaults::unreadableJournalShowsTheBookAndStopsWrites()
{
    auto disk = std::make_shared<MemoryDisk>(cutShortEdit());
    const QByteArray halfEdited = disk->bytes(Book);
    disk->unreadable.append(Journal);
    BookModule book(std::make_unique<MemoryFiles>(disk));
    book.BookPath = Book;
    QVERIFY(!book.LoadHeader());
    QStringList keys;
    QVERIFY(!book.ReadKeys(keys));
    QCOMPARE(keys.size(), 4);
    const QStringList notices = book.takeNotices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(Journal) && notices.first().contains("Permission denied")
                 && notices.first().contains("readable"),
             qPrintable(notices.first()));

    const BookOutcome refused = book.AddPerson(person("Evans", "Eve"));
    QCOMPARE(refused.kind, BookOutcome::Failed);
    QVERIFY2(refused.error.message.contains(Journal) && refused.error.message.contains("nothing was written"),
             qPrintable(refused.error.message));
    QCOMPARE(disk->bytes(Book), halfEdited);
    QVERIFY(disk->contains(Journal));
    QVERIFY(book.takeNotices().isEmpty());
}

void TestBookFaults::newBookAppearsWholeOrNotAtAll_data()
{
    QTest::addColumn<Command>("command");
    QTest::newRow("add") << Command([](BookModule &b) { return b.AddPerson(person("Evans", "Eve", "555-9")); });
    QTest::newRow("import") << Command([](BookModule &b) {
        QList<PersonRecord> persons;
        for (int i = 0; i < 300; ++i)
            persons.append(person(QStringLiteral("Batch%1").arg(i), "B"));
        return b.AddPersons(persons);
    });
    QTest::newRow("new, options OK") << Command([](BookModule &b) { return b.SaveHeader(BookHeader::newBook()); });
}

// A command that makes a missing book, failing or crashing at each of its operations: the book
// is there whole, or not there at all (never empty, never in part), nothing promises what does
// not happen, and no journal stays beside nothing.
void TestBookFaults::newBookAppearsWholeOrNotAtAll()
{
    QFETCH(Command, command);
    // As an import into a new book starts: nothing is read first.
    auto start = [](const std::shared_ptr<MemoryDisk> &disk) {
        auto book = std::make_unique<BookModule>(std::make_unique<MemoryFiles>(disk));
        book->BookPath = Book;
        return book;
    };
    auto clean = std::make_shared<MemoryDisk>();
    QCOMPARE(command(*start(clean)).kind, BookOutcome::Done);
    const QByteArray whole = clean->bytes(Book);
    QVERIFY(!whole.isEmpty());
    auto counted = std::make_shared<MemoryDisk>();
    auto countedBook = start(counted);
    counted->arm(MemoryDisk::Fault::None, 0);
    QCOMPARE(command(*countedBook).kind, BookOutcome::Done);
    const int operations = counted->operations;

    // The next command finds the book whole, or makes it whole; no journal stays beside it.
    auto next = [&](const std::shared_ptr<MemoryDisk> &disk, const QString &where) {
        if (disk->contains(Book)) {
            QVERIFY2(!start(disk)->LoadHeader(), qPrintable(where));
        } else {
            auto again = start(disk);
            QVERIFY2(command(*again).kind == BookOutcome::Done, qPrintable(where));
        }
        QVERIFY2(disk->bytes(Book) == whole, qPrintable(where));
        QVERIFY2(!journalLeft(*disk), qPrintable(where));
    };
    auto check = [&](MemoryDisk &disk, const QString &where) {
        QVERIFY2(!disk.contains(Book) || disk.bytes(Book) == whole, qPrintable(where));
    };
    for (auto fault : {MemoryDisk::Fault::Once, MemoryDisk::Fault::FromThenOn, MemoryDisk::Fault::ShortWrite}) {
        for (int at = 1; at <= operations; ++at) {
            auto disk = std::make_shared<MemoryDisk>();
            auto book = start(disk);
            disk->arm(fault, at);
            const BookOutcome outcome = command(*book);
            disk->disarm();
            const QString where = QStringLiteral("fault %1 at operation %2 of\n%3\n%4")
                                      .arg(int(fault)).arg(at).arg(disk->log.join('\n'), outcome.error.message);
            QVERIFY2(!outcome.error.message.contains("put back"), qPrintable(where));
            if (outcome.kind == BookOutcome::Done || outcome.maybeWritten)
                QVERIFY2(disk->bytes(Book) == whole, qPrintable(where));
            else
                QVERIFY2(!disk->contains(Book), qPrintable(where));
            next(disk, where);
        }
    }
    using Restart = MemoryDisk::Restart;
    for (Restart how : {Restart::AfterKill, Restart::NothingUnsynced, Restart::EvenSectors, Restart::OddSectors}) {
        for (int at = 1; at <= operations + 1; ++at) {
            auto disk = std::make_shared<MemoryDisk>();
            auto book = start(disk);
            disk->armCrash(at);
            bool completed = false;
            try {
                completed = command(*book).kind == BookOutcome::Done;
            } catch (const MemoryDisk::Crash &) {
            }
            book.reset();
            const QString where = QStringLiteral("restart %1 after a crash at operation %2 of\n%3")
                                      .arg(int(how)).arg(at).arg(disk->log.join('\n'));
            disk->restart(how);
            check(*disk, where);
            if (completed)
                QVERIFY2(disk->bytes(Book) == whole, qPrintable(where));
            next(disk, where);
        }
    }
}

void TestBookFaults::clearedHistorySaysSoWhenItsLastStepFails_data()
{
    // The operation of Clear History that fails, after the old history went, and what the
    // message then says.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("told");
    QTest::newRow("naming the new history") << "move BOOK.TLM-history.new" << "takes it in";
    QTest::newRow("syncing the folder") << "syncfolder BOOK.TLM-history" << "old entries may be back";
}

void TestBookFaults::clearedHistorySaysSoWhenItsLastStepFails()
{
    QFETCH(QString, operation);
    QFETCH(QString, told);
    Fixture clean;
    clean.disk->arm(MemoryDisk::Fault::None, 0);
    QVERIFY(!clean.book.ClearHistory());
    const QStringList log = clean.disk->log;
    const auto failing = std::find_if(log.rbegin(), log.rend(), [&](const QString &line) {
        return line.section(' ', 1).startsWith(operation);
    });
    QVERIFY(failing != log.rend());

    Fixture f;
    f.disk->arm(MemoryDisk::Fault::Once, failing->section(' ', 0, 0).toInt());
    const MaybeError error = f.book.ClearHistory();
    QVERIFY(error);
    QVERIFY2(error->message.contains("was cleared") && error->message.contains(told), qPrintable(error->message));
    // And so it is: the next command finds no entry to undo.
    QCOMPARE(newestEntry(f.disk), "no entry");
}

// A book removed and made again under its name by an import, on a medium that gives the new file
// the old one's inode: the old book's persons are not offered to the new one.
void TestBookFaults::newBookUnderAnOldNameBeginsItsOwnHistory()
{
    auto disk = std::make_shared<MemoryDisk>();
    const QString path = QStringLiteral("/books/NEW.TLM");
    {
        BookModule book(std::make_unique<MemoryFiles>(disk));
        book.BookPath = path;
        QCOMPARE(book.AddPersons({person("Fox", "Fay"), person("Gray", "Gus")}).kind, BookOutcome::Done);
        QCOMPARE(book.Undo().kind, BookOutcome::Done);
    }
    MemoryFiles files(disk);
    FileLayer::Identity old;
    QVERIFY(!files.identityOf(path, old));
    QVERIFY(!files.remove(path));
    disk->reuseInode(old.inode);

    BookModule book(std::make_unique<MemoryFiles>(disk));
    book.BookPath = path;
    QCOMPARE(book.AddPersons({person("Hill", "Hal"), person("Irwin", "Ida")}).kind, BookOutcome::Done);
    FileLayer::Identity now;
    QVERIFY(!files.identityOf(path, now));
    QCOMPARE(now.inode, old.inode);
    QList<BookModule::RemovedPerson> removed;
    QVERIFY(!book.ReadRemoved(removed));
    QVERIFY(removed.isEmpty());
    QCOMPARE(book.takeNotices().size(), 1);
    QVERIFY(disk->contains(BookHistory::pathFor(path) + ".unapplied"));
    QString newest;
    QVERIFY(!book.ReadHistory([&](const HistoryEntry &entry) {
        newest = entry.label;
        return false;
    }));
    QCOMPARE(newest, "Import of 2 persons");
}

QTEST_GUILESS_MAIN(TestBookFaults)
#include "tst_bookfaults.moc"
