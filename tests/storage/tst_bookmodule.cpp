/*
 * Tests the book module on real files in a temporary directory: loading headers, listing keys,
 * finding, reading and writing person slots, and saving headers. Most tests write a hand-built
 * book or copy a fixture, call LoadHeader first so the module knows the count, and then open the
 * book to read or write slots before closing it. Books are laid out as a 194-byte header followed
 * by slots every 1325 bytes, each holding a 1320-byte record. FailingFiles makes writes fail or
 * refuses write access, HostileJournals leaves an unfinished change behind, and a second
 * BookModule stands in for another writer.
 */
#include "storage/bookmodule.h"
#include "bookbytes.h"
#include "hostilejournals.h"

#include <QtTest>

using namespace BookFormat;

namespace {

// Slots 1 and 2 differ only in letter case, so finding a person shows whether key comparison is
// case-sensitive; Brown in slot 3 is the only person with a telephone number, so the test can tell
// which record a find left behind.
QByteArray threePersonBook()
{
    HandBuilt::Header h;
    h.count = 3;
    h.flags = {1, 1, 1, 0, 0, 0};
    return HandBuilt::book(HandBuilt::header(h),
                           {HandBuilt::slot({"Smith", "Anna"}), HandBuilt::slot({"smith", "anna"}),
                            HandBuilt::slot({"Brown", "Bob", "", "", "555-3"})});
}

} // namespace

class TestBookModule : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readsIndependentlyWrittenBooks_data();
    void readsIndependentlyWrittenBooks();
    void everyByteSurvivesReadAndWrite();
    void missingFileIsCreatedEmpty();
    void emptyBookIsNotOpenedForKeys();
    void findPersonComparesWholeKeysWithCase_data();
    void findPersonComparesWholeKeysWithCase();
    void findPersonWithoutMatchLeavesLastSlot();
    void writesBeyondOffset32767_data();
    void writesBeyondOffset32767();
    void addKeepsWhatLiesPastTheCount();
    void unopenablePathIsReportedAndChangesNothing();
    void failedHeaderWriteKeepsHeader();
    void readOnlyBookStillLoadsAndLists();
    void removingTheOnlyPersonChecksTheSlot();
    void readOnlyBookWithALeftoverJournalSaysWhatItNeeds();
    void headerChangedElsewhereWithTheSameCountIsSeen_data();
    void headerChangedElsewhereWithTheSameCountIsSeen();

private:
    // One directory serves every test function of this object, so each test uses its own file name
    // so that no test finds another's book.
    QTemporaryDir m_dir;
};

void TestBookModule::init()
{
    QVERIFY(m_dir.isValid());
}

void TestBookModule::readsIndependentlyWrittenBooks_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("lastTelephone");

    QTest::newRow("three") << "three.tlm" << 3
                           << QStringList{"Smith, Anna", "Adams, Zed", "Brown, Bob"} << "";
    QStringList thirty;
    QTest::newRow("thirty") << "thirty.tlm" << 30 << QStringList() << "555-0130";
    QTest::newRow("count beyond the slots") << "overcount.tlm" << 5 << QStringList() << "";
    QTest::newRow("negative count") << "negative.tlm" << -3 << QStringList() << "";
    QTest::newRow("three bytes") << "short.tlm" << 2 << QStringList() << "";
}

void TestBookModule::readsIndependentlyWrittenBooks()
{
    QFETCH(QString, fixture);
    QFETCH(int, count);
    QFETCH(QStringList, keys);
    QFETCH(QString, lastTelephone);

    BookModule book;
    // copyFixture puts a copy in the temporary directory, so the fixture itself is never changed.
    book.BookPath = copyFixture(m_dir, fixture);
    const qint64 length = QFileInfo(book.BookPath).size();
    QVERIFY(!book.LoadHeader());
    QCOMPARE(book.Header.PersonCount, count);

    QStringList read;
    QVERIFY(!book.ReadKeys(read));
    // A negative count yields no keys, not an error: with -3, qMax gives 0 read keys.
    QCOMPARE(read.size(), qMax(count, 0));
    if (!keys.isEmpty())
        QCOMPARE(read, keys);
    if (!lastTelephone.isEmpty())
        QCOMPARE(trimSpaces(book.CurrentPerson.Telephone), lastTelephone);
    // Reading never changes a book.
    QCOMPARE(QFileInfo(book.BookPath).size(), length);

    if (fixture == "three.tlm") {
        QCOMPARE(book.Header.ShowUserDef2, qint16(0));
        QCOMPARE(book.Header.UserDef3Caption, fixedWidth("Relation", 60));
        PersonRecord first;
        // The header alone comes from LoadHeader; slots need OpenBook, and CloseBook must follow
        // before the next test step.
        QVERIFY(!book.OpenBook(BookModule::Access::Read));
        QVERIFY(!book.ReadPerson(1, first));
        QVERIFY(!book.ReadPerson(3, book.CurrentPerson));
        book.CloseBook();
        QCOMPARE(trimSpaces(first.Postal), QString("12 High Street\r\nLittle Whinging\r\nSurrey"));
        // The stored name keeps its leading spaces and is padded to the 120-character field width,
        // so nothing is trimmed on reading.
        QCOMPARE(book.CurrentPerson.LastName, fixedWidth("  Brown", 120));
    } else if (fixture == "overcount.tlm") {
        // Slots past the end of the file read as zeros, not as errors.
        QCOMPARE(read.at(4), QString(240, QChar(0)));
        // The person in the missing fifth slot decodes like a record of 1320 zero bytes.
        QCOMPARE(book.CurrentPerson, decodePerson(QByteArray(RecordSize, '\0')));
    } else if (fixture == "short.tlm") {
        QCOMPARE(book.Header.ShowPostal, qint16(1));
        QCOMPARE(book.Header.ShowEmail, qint16(0));
    }
}

void TestBookModule::everyByteSurvivesReadAndWrite()
{
    BookModule book;
    book.BookPath = copyFixture(m_dir, "allbytes.tlm");
    // Slot 1 is read and written back, and the header is saved unchanged; the file must match byte
    // for byte, including bytes that belong to no field.
    const QByteArray before = readFile(book.BookPath);
    QVERIFY(!book.LoadHeader());
    QVERIFY(!book.OpenBook(BookModule::Access::Write));
    PersonRecord person;
    QVERIFY(!book.ReadPerson(1, person));
    QVERIFY(!book.WritePerson(1, person));
    book.CloseBook();
    QVERIFY(!book.SaveHeader());
    QCOMPARE(readFile(book.BookPath), before);
}

void TestBookModule::missingFileIsCreatedEmpty()
{
    BookModule book;
    book.BookPath = m_dir.filePath("New Friends.tlm");
    // LoadHeader on a missing path creates a zero-length file and leaves the header at its default
    // values.
    QVERIFY(!book.LoadHeader());
    QVERIFY(QFileInfo::exists(book.BookPath));
    QCOMPARE(QFileInfo(book.BookPath).size(), 0);
    QCOMPARE(book.Header, BookHeader());

    // Once read, a book that vanishes is reported and never made again.
    QVERIFY(QFile::remove(book.BookPath));
    const MaybeError error = book.LoadHeader();
    QVERIFY(error);
    QVERIFY2(error->message.contains("no longer there"), qPrintable(error->message));
    // The add must fail and must not create the file again.
    QCOMPARE(book.AddPerson(personRecord("Evans", "Eve")).kind, BookOutcome::Failed);
    QVERIFY(!QFileInfo::exists(book.BookPath));
}

// Another program replaced the one person without changing the header's bytes: Remove must not
// take the newcomer with it.
void TestBookModule::removingTheOnlyPersonChecksTheSlot()
{
    HandBuilt::Header h;
    h.count = 1;
    BookModule book;
    book.BookPath = m_dir.filePath("ONE.TLM");
    writeFile(book.BookPath, HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Smith", "Anna"})}));
    QVERIFY(!book.LoadHeader());
    const QByteArray theirs = HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Jones", "Jo"})});
    // The file is replaced after loading. The header bytes stay the same, so only the slot itself
    // shows the change.
    writeFile(book.BookPath, theirs);

    // The module must check the slot's key before removing; it reports NotFound and writes
    // nothing.
    QCOMPARE(book.RemovePerson("Smith, Anna").kind, BookOutcome::NotFound);
    QCOMPARE(readFile(book.BookPath), theirs);
    QCOMPARE(book.RemovePerson("Jones, Jo").kind, BookOutcome::Done);
    // With its only person gone, the header's first two bytes are zero.
    QCOMPARE(readFile(book.BookPath).left(2), QByteArray("\x00\x00", 2));
}

void TestBookModule::emptyBookIsNotOpenedForKeys()
{
    BookModule book;
    book.BookPath = m_dir.filePath("absent.tlm");
    QStringList keys{"stale"};
    // Unlike LoadHeader, ReadKeys on an absent book creates no file and clears whatever the list
    // held before.
    QVERIFY(!book.ReadKeys(keys));
    QVERIFY(keys.isEmpty());
    QVERIFY(!QFileInfo::exists(book.BookPath));
}

void TestBookModule::findPersonComparesWholeKeysWithCase_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("slot");
    QTest::newRow("capitalised") << "Smith, Anna" << 1;
    QTest::newRow("lower case is another person") << "smith, anna" << 2;
    QTest::newRow("third of three") << "Brown, Bob" << 3;
    QTest::newRow("part of a key") << "Smith" << 0;
    QTest::newRow("empty") << "" << 0;
    // A character the book's code page cannot hold matches no stored key, so the result is slot 0
    // and not an error.
    QTest::newRow("not in the code page") << QString::fromUtf8("Sm\u0416th, Anna") << 0;
}

void TestBookModule::findPersonComparesWholeKeysWithCase()
{
    QFETCH(QString, target);
    QFETCH(int, slot);
    BookModule book;
    book.BookPath = m_dir.filePath("case.tlm");
    writeFile(book.BookPath, threePersonBook());
    QVERIFY(!book.LoadHeader());

    PersonRecord buffer;
    // Starts at -1 so that a find that never sets the slot cannot pass as a miss, which reports 0.
    int found = -1;
    QVERIFY(!book.OpenBook(BookModule::Access::Read));
    QVERIFY(!book.FindPerson(target, buffer, found));
    book.CloseBook();
    QCOMPARE(found, slot);
    if (slot > 0)
        QCOMPARE(buffer.key(), target);
}

void TestBookModule::findPersonWithoutMatchLeavesLastSlot()
{
    BookModule book;
    book.BookPath = m_dir.filePath("nomatch.tlm");
    writeFile(book.BookPath, threePersonBook());
    QVERIFY(!book.LoadHeader());
    int found = -1;
    QVERIFY(!book.OpenBook(BookModule::Access::Read));
    // On a miss, the buffer keeps the last slot compared, here Brown in slot 3, which the next two
    // checks show.
    QVERIFY(!book.FindPerson("Nobody, Here", book.CurrentPerson, found));
    book.CloseBook();
    QCOMPARE(found, 0);
    QCOMPARE(book.CurrentPerson.key(), QString("Brown, Bob"));
    QCOMPARE(trimSpaces(book.CurrentPerson.Telephone), QString("555-3"));
}

void TestBookModule::writesBeyondOffset32767_data()
{
    QTest::addColumn<int>("slot");
    // 26 is the first slot that starts past offset 32767: slot 25 starts at 194 + 24 × 1325 =
    // 31994, and slot 26 starts at 194 + 25 × 1325 = 33319.
    QTest::newRow("26") << 26;
    QTest::newRow("30") << 30;
    QTest::newRow("32767") << 32767;
}

void TestBookModule::writesBeyondOffset32767()
{
    QFETCH(int, slot);
    BookModule book;
    book.BookPath = m_dir.filePath(QStringLiteral("far%1.tlm").arg(slot));
    PersonRecord person;
    person.FullName = fixedWidth("Far, Away", 240);
    // No LoadHeader here: the book is opened for writing on a path that does not exist yet, and
    // the write alone creates the file.
    QVERIFY(!book.OpenBook(BookModule::Access::Write));
    QVERIFY(!book.WritePerson(slot, person));
    book.CloseBook();

    const QByteArray bytes = readFile(book.BookPath);
    // For slot 32767 this gives 194 + 32766 × 1325 = 43415144; the file ends 1320 bytes later,
    // with no gap bytes after the last record.
    const qint64 offset = 194 + qint64(slot - 1) * 1325;
    QCOMPARE(bytes.size(), offset + 1320);
    QCOMPARE(bytes.mid(offset, 9), QByteArray("Far, Away"));
    // Whatever the append jumped over is zeros.
    QCOMPARE(bytes.left(offset).count('\0'), offset);

    // The count is set by hand because nothing here updated it; FindPerson searches only up to the
    // count.
    book.Header.PersonCount = qint16(slot);
    int found = 0;
    QVERIFY(!book.OpenBook(BookModule::Access::Read));
    QVERIFY(!book.FindPerson("Far, Away", person, found));
    book.CloseBook();
    QCOMPARE(found, slot);
}

// A file that reaches past its count: the new slots replace what lies there, and the bytes
// between slots, which belong to no field, stay as they were.
void TestBookModule::addKeepsWhatLiesPastTheCount()
{
    HandBuilt::Header h;
    h.count = 1;
    h.flags = {1, 1, 0, 0, 0, 0};
    const QByteArray gap("\x01\x02\x03\x04\x05");
    QByteArray old = HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Smith", "Anna"}),
                                                           HandBuilt::slot({"Stale", "Sam"})});
    // The five gap bytes after slot 1 start at 194 + 1320 = 1514.
    old.replace(194 + 1320, 5, gap);
    // Slot 2 ends at 2839; these five gap bytes follow it, and "TAIL" starts at 2844, where slot 3
    // begins.
    old += gap + "TAIL"; // into slot 3
    const QString path = m_dir.filePath(QStringLiteral("past.tlm"));
    writeFile(path, old);

    BookModule book;
    book.BookPath = path;
    QVERIFY(!book.LoadHeader());
    // As the person dialog builds them: every field at its width.
    auto person = [](const QString &last, const QString &first) {
        PersonRecord p = personRecord(last, first);
        for (const PersonField &field : personFields())
            p.*field.member = fixedWidth(upToZero(p.*field.member), field.width());
        return p;
    };
    const BookOutcome outcome = book.AddPersons({person("Brown", "Bob"), person("Clark", "Cy"), person("Dunn", "Di")});
    QCOMPARE(outcome.kind, BookOutcome::Done);

    h.count = 4;
    // The expected book has the gap bytes after slots 1 and 2 put back; "TAIL" is gone because
    // slot 3 was written over it.
    QByteArray expected = HandBuilt::book(HandBuilt::header(h),
                                          {HandBuilt::slot({"Smith", "Anna"}), HandBuilt::slot({"Brown", "Bob"}),
                                           HandBuilt::slot({"Clark", "Cy"}), HandBuilt::slot({"Dunn", "Di"})});
    expected.replace(194 + 1320, 5, gap);
    expected.replace(194 + 1325 + 1320, 5, gap);
    const QByteArray actual = readFile(path);
    QCOMPARE(actual.size(), expected.size());
    // Compares byte by byte so that a failure names the first offset that differs, not a
    // whole-array dump.
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i])
            QFAIL(qPrintable(QStringLiteral("byte %1 is %2, not %3").arg(i).arg(int(actual[i])).arg(int(expected[i]))));
    }
    QCOMPARE(book.Header.PersonCount, qint16(4));
}

void TestBookModule::unopenablePathIsReportedAndChangesNothing()
{
    BookModule book;
    // A count set before the failed loads shows that a failing LoadHeader leaves the header in
    // memory as it was.
    book.Header.PersonCount = 7;
    // A directory cannot be opened as a book, nor can a file in a missing directory.
    for (const QString &path : {m_dir.path(), m_dir.filePath("missing/dir/book.tlm")}) {
        book.BookPath = path;
        const MaybeError error = book.LoadHeader();
        QVERIFY(error);
        QVERIFY2(error->message.contains(QDir::toNativeSeparators(path)), qPrintable(error->message));
        QCOMPARE(book.Header.PersonCount, qint16(7));
        // SaveHeader must fail too, and must not create the path or its parent directories, as the
        // check after the loop shows.
        QVERIFY(book.SaveHeader());
    }
    QVERIFY(!QFileInfo::exists(m_dir.filePath("missing")));
}

void TestBookModule::failedHeaderWriteKeepsHeader()
{
    auto file = std::make_unique<FailingFiles>();
    // With zero writes allowed, the first write fails with "No space left on device".
    file->writesBeforeFailure = 0;
    BookModule book(std::move(file));
    book.BookPath = m_dir.filePath("full.tlm");
    writeFile(book.BookPath, threePersonBook());
    QVERIFY(!book.LoadHeader());

    BookHeader changed = book.Header;
    changed.PersonCount = 4;
    const BookOutcome outcome = book.SaveHeader(changed);
    QCOMPARE(outcome.kind, BookOutcome::Failed);
    QVERIFY(outcome.error.message.contains("No space left on device"));
    QVERIFY(outcome.error.message.contains("full.tlm"));
    // After the failed save, the header in memory still has count 3 and the file is unchanged.
    QCOMPARE(book.Header.PersonCount, qint16(3));
    QCOMPARE(readFile(book.BookPath), threePersonBook());
}

void TestBookModule::readOnlyBookStillLoadsAndLists()
{
    auto file = std::make_unique<FailingFiles>();
    // Opening for reading still works, so loading and listing keys succeed; only the save fails.
    file->refuseWriteAccess = true;
    BookModule book(std::move(file));
    book.BookPath = m_dir.filePath("readonly.tlm");
    writeFile(book.BookPath, threePersonBook());
    QVERIFY(!book.LoadHeader());
    QStringList keys;
    QVERIFY(!book.ReadKeys(keys));
    QCOMPARE(keys.size(), 3);
    const MaybeError error = book.SaveHeader();
    QVERIFY(error);
    QVERIFY(error->message.contains("Permission denied"));
}

// An unfinished change waits to be put back, and that needs write access the user lacks: the
// message says so rather than only "Permission denied", and keeps the journal.
void TestBookModule::readOnlyBookWithALeftoverJournalSaysWhatItNeeds()
{
    const QString path = m_dir.filePath("READONLY.TLM");
    // Leaves a book and an unfinished journal next to it at path + "-journal"; the Left result
    // holds the book as it should read once the journal is applied.
    const HostileJournals::Left left = HostileJournals::leave(path, HostileJournals::Kind::Own);
    const QByteArray before = readFile(path);
    auto file = std::make_unique<FailingFiles>();
    file->refuseWriteAccess = true;
    BookModule book(std::move(file));
    book.BookPath = path;
    // Opening needs write access here because the journal must be applied first. The error names
    // that need, the denied access and the journal's path, and the book and journal stay as they
    // were.
    const MaybeError error = book.LoadHeader();
    QVERIFY(error);
    QVERIFY2(error->message.contains("cut short") && error->message.contains("needs write access")
                 && error->message.contains("Permission denied") && error->message.contains(path + "-journal"),
             qPrintable(error->message));
    QCOMPARE(readFile(path), before);
    QVERIFY(QFileInfo::exists(path + "-journal"));

    // With write access the same opening puts the book back.
    BookModule writable;
    writable.BookPath = path;
    // An opening with write access applies the journal, leaves the book as bookAfter, and deletes
    // the journal.
    QVERIFY(!writable.LoadHeader());
    QCOMPARE(readFile(path), left.bookAfter);
    QVERIFY(!QFileInfo::exists(path + "-journal"));
}

void TestBookModule::headerChangedElsewhereWithTheSameCountIsSeen_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("command");
    // Two changes times two commands gives four rows, named like "caption, then add".
    for (const char *change : {"caption", "flag"}) {
        for (const char *command : {"add", "options"})
            QTest::newRow(qPrintable(QStringLiteral("%1, then %2").arg(change, command))) << change << command;
    }
}

// Another writer changes a caption or a show flag, not the count: the next Add or Options OK
// writes nothing over it and takes the header as the file has it.
void TestBookModule::headerChangedElsewhereWithTheSameCountIsSeen()
{
    QFETCH(QString, change);
    QFETCH(QString, command);
    BookModule book;
    book.BookPath = m_dir.filePath("shared.tlm");
    writeFile(book.BookPath, threePersonBook());
    QVERIFY(!book.LoadHeader());

    BookModule other;
    other.BookPath = book.BookPath;
    QVERIFY(!other.LoadHeader());
    BookHeader theirs = other.Header;
    if (change == "caption")
        theirs.UserDef2Caption = fixedWidth("Theirs", CaptionWidth);
    else
        theirs.ShowTelephone = theirs.ShowTelephone ? 0 : 1;
    // The other writer's save keeps the person count at 3, so the count alone cannot show the
    // change.
    QCOMPARE(other.SaveHeader(theirs).kind, BookOutcome::Done);
    const QByteArray written = readFile(book.BookPath);

    BookOutcome outcome;
    if (command == "add") {
        outcome = book.AddPerson(personRecord("Evans", "Eve"));
    } else {
        BookHeader mine = book.Header;
        mine.UserDef1Caption = fixedWidth("Mine", CaptionWidth);
        outcome = book.SaveHeader(mine);
    }
    // The command reports Changed, writes nothing over the other writer's header, and takes on
    // that header as the file has it.
    QCOMPARE(outcome.kind, BookOutcome::Changed);
    QCOMPARE(readFile(book.BookPath), written);
    QCOMPARE(book.Header, theirs);
}

QTEST_GUILESS_MAIN(TestBookModule)
#include "tst_bookmodule.moc"
