// Every writing command against a medium that fails at each of its operations in turn, and that
// crashes at each of them and comes back after a kill or a power cut. Whatever happens, the book
// afterwards holds the persons of the last command that completed, each whole and once; a
// command either lands whole or leaves the book as it was, and says which.

#include "memoryfiles.h"
#include "storage/bookmodule.h"
#include "bookbytes.h"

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

struct Fixture {
    std::shared_ptr<MemoryDisk> disk = std::make_shared<MemoryDisk>();
    BookModule book{std::make_unique<MemoryFiles>(disk)};

    // The starting book, and one acknowledged command on it that a power cut must not undo.
    Fixture()
    {
        disk->put(Book, startingBook());
        book.BookPath = Book;
        if (book.LoadHeader() || book.AddPerson(person("Prior", "Pat")).kind != BookOutcome::Done)
            qFatal("cannot set up the book");
    }
};

// The command undisturbed: how many operations it takes, and the book it leaves.
std::pair<int, State> cleanRun(const Command &command)
{
    Fixture clean;
    clean.disk->arm(MemoryDisk::Fault::None, 0);
    if (command(clean.book).kind != BookOutcome::Done)
        qFatal("the command fails on a sound medium");
    return {clean.disk->operations, reopen(clean.disk)};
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
    void crashAtEveryOperation_data();
    void crashAtEveryOperation();
    void readsFailAtEveryOperation_data();
    void readsFailAtEveryOperation();
    void leftoverJournalIsPutBackOrThrownAway();

private:
    static void addCommands();
};

void TestBookFaults::addCommands()
{
    QTest::addColumn<Command>("command");
    auto row = [](const char *name, Command command) { QTest::newRow(name) << command; };
    row("add", [](BookModule &b) { return b.AddPerson(person("Evans", "Eve", "555-9")); });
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

    const auto [operations, after] = cleanRun(command);
    QVERIFY(operations > 5);

    for (auto fault : {MemoryDisk::Fault::Once, MemoryDisk::Fault::FromThenOn, MemoryDisk::Fault::ShortWrite}) {
        for (int at = 1; at <= operations; ++at) {
            Fixture f;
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

            BookHeader onDisk;
            const State now = reopen(f.disk, &onDisk);
            QVERIFY2(!f.disk->contains(Journal), qPrintable(where));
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

    const auto [operations, after] = cleanRun(command);

    using Restart = MemoryDisk::Restart;
    for (Restart how : {Restart::AfterKill, Restart::NothingUnsynced, Restart::EvenSectors, Restart::OddSectors}) {
        for (int at = 1; at <= operations + 1; ++at) {
            Fixture f;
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
            QVERIFY2(!f.disk->contains(Journal), qPrintable(where));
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
            return line.contains("write BOOK.TLM");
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

void TestBookFaults::leftoverJournalIsPutBackOrThrownAway()
{
    // A whole journal puts its bytes back and the old length; a torn one is thrown away, since
    // the book was not touched before its journal was complete.
    Fixture f;
    const QByteArray book = f.disk->bytes(Book);
    BookJournal journal;
    journal.bookSize = book.size();
    journal.regions.append({0, book.left(HeaderSize)});
    QByteArray damaged = book;
    damaged.replace(0, 4, "XXXX");
    damaged.append(QByteArray(2000, 'Z'));

    f.disk->put(Journal, journal.encode());
    f.disk->put(Book, damaged);
    reopen(f.disk);
    QCOMPARE(f.disk->bytes(Book), book);
    QVERIFY(!f.disk->contains(Journal));

    f.disk->put(Journal, journal.encode().chopped(1));
    f.disk->put(Book, damaged);
    reopen(f.disk);
    QVERIFY(!f.disk->contains(Journal));
    QCOMPARE(f.disk->bytes(Book), damaged);
}

QTEST_GUILESS_MAIN(TestBookFaults)
#include "tst_bookfaults.moc"
