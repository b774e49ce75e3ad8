// The tool as scripts meet it: a real process, its exit status and both output streams.

#include "hostilejournals.h"
#include "bookbytes.h"
#include "searchtable.h"
#include "storage/bookmodule.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Status is -1 when the process did not start or did not exit normally. Standard output and
// standard error are kept apart, so each test can check both.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// `asOwner`: the tool reads and writes files as their modes say, even when the test runs as root.
Run tool(const QStringList &arguments, const QByteArray &input = {}, bool asOwner = false)
{
    QProcess process;
    if (asOwner)
        process.setChildProcessModifier(&HostileJournals::dropReadingEverything);
    process.start(QStringLiteral(TOOL_PATH), arguments);
    // A tool that could not be started gives the default Run, with status -1 and no output.
    if (!process.waitForStarted())
        return {};
    // Closing the write channel gives the tool end of file after `input`, so a command that reads
    // standard input ("-") does not wait for more.
    process.write(input);
    process.closeWriteChannel();
    // Waits up to 60 s. A tool still running after that is read as it stands.
    process.waitForFinished(60000);
    // A crash gives -1 rather than an exit code, so it never passes as an expected 0, 1 or 2.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

class TestTool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void listsAndShowsAsTheWindowDoes();
    void exportsAndImportsThroughFilesAndPipes();
    void dryRunAndRefusalsChangeNothing();
    void checkFindsDamage_data();
    void checkFindsDamage();
    void checkWithOnlyNotesSucceeds();
    void checkFindsControlCharactersInSingleLineFields();
    void checkFindsBytesTheCodePageLeavesUndefined();
    void importTakesTheUsersColumnMap();
    void importReadsTheFilesEncodingOrTheNamedOne();
    void importNamesWhatWentNowhere();
    void importThatAddsNobodySaysWhy_data();
    void importThatAddsNobodySaysWhy();
    void badUsageAndMissingFiles_data();
    void badUsageAndMissingFiles();
    void failedImportIntoAMissingBookLeavesNoFile();
    void queryAnswersAsMailProgramsRead_data();
    void queryAnswersAsMailProgramsRead();
    void queryOfEveryoneAndOfAHiddenAddress();
    void queryAnswersEveryPersonOfAKeyHeldTwice();
    void queryNamesAPersonAsTheMailProgramShowsIt_data();
    void queryNamesAPersonAsTheMailProgramShowsIt();
    void exportWritesTheListsOrder_data();
    void exportWritesTheListsOrder();
    void importSkipsGroupsAndKeepsTheirNames();
    void realImportWritesAndSyncsInOrder();
    void journalNotThisBooksIsKeptAside_data();
    void journalNotThisBooksIsKeptAside();
    void undoAndRedoGiveBackTheBytes_data();
    void undoAndRedoGiveBackTheBytes();
    void removedPersonsAreListedAndPutBack();
    void undoRefusedWhereAnotherProgramWrote();
    void undoOfTheImportThatMadeTheBookEmptiesIt();
    void aNewBookOfTheSameNameTakesNoOldHistory_data();
    void aNewBookOfTheSameNameTakesNoOldHistory();
    void addEditAndRemoveWriteAsTheWindowDoes();
    void personCommandsRefuseAsTheWindowDoes_data();
    void personCommandsRefuseAsTheWindowDoes();
    void duplicatesAreListedForScripts();
    void mergeMakesOnePersonThatUndoTakesBack();

private:
    // One temporary directory serves every test function of this object. Tests that reuse a name
    // there remove their files, or start from a fresh copy.
    QTemporaryDir m_dir;
    // The path of this test's own copy of three.tlm, the three-person book most tests change.
    QString three;
};

void TestTool::init()
{
    QVERIFY(m_dir.isValid());
    // init runs before each test function, so every test starts from an unchanged copy of the
    // fixture.
    three = copyFixture(m_dir, QStringLiteral("three.tlm"));
    // A fresh copy has no history yet.
    QFile::remove(three + "-history");
}

void TestTool::listsAndShowsAsTheWindowDoes()
{
    // list prints one key per line, sorted, and prints nothing on standard error for a sound book.
    Run run = tool({"list", three});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray("Adams, Zed\nBrown, Bob\nSmith, Anna\n"));
    QCOMPARE(run.err, QByteArray());

    // A count that the file cannot hold lists what the window lists, with a note why.
    const QString over = copyFixture(m_dir, QStringLiteral("overcount.tlm"));
    run = tool({"list", over});
    QCOMPARE(run.status, 0);
    // The header counts 5 persons, so five lines come out even though only one slot is in the
    // file.
    QCOMPARE(run.out.count('\n'), 5);
    QCOMPARE(run.err, over.toUtf8() + ": note: the count says 5 persons, but the file holds only 1; the rest list as "
                                     "empty keys (\"tollimer-tool check\" tells more)\n");

    // show prints one field per line. A postal address continues on lines indented by four spaces,
    // and the user-defined fields are shown under their captions.
    run = tool({"show", three, "Smith, Anna"});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray("Last Name: Smith\nFirst Name: Anna\n"
                                 "Postal Address: 12 High Street\n    Little Whinging\n    Surrey\n"
                                 "Telephone: +44 20 7946 0018\nEMail Address: anna@example.org\n"
                                 "Birthday 1970-01-01\nRelation Cousin\n"));
    // An unknown key gives status 1. Standard output stays empty and the message goes to standard
    // error with the tool's prefix and the book path.
    run = tool({"show", three, "Smith, Nobody"});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, "tollimer-tool: " + three.toUtf8() + ": no person has the key \"Smith, Nobody\"\n");
}

void TestTool::exportsAndImportsThroughFilesAndPipes()
{
    const QString vcf = m_dir.filePath(QStringLiteral("out.vcf"));
    // With -o the cards go into the file and nothing is printed on either stream.
    Run run = tool({"export", three, "-o", vcf});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out + run.err, QByteArray());
    const QByteArray cards = readFile(vcf);
    // Without a format the export writes vCard 4.0, one card for each of the three persons.
    QCOMPARE(cards.count("BEGIN:VCARD\r\nVERSION:4.0\r\n"), 3);
    // --format=vcard sent to standard output gives the same bytes as the -o file.
    QCOMPARE(tool({"export", three, "--format=vcard"}).out, cards);
    QVERIFY(tool({"export", three, "--vcard-version", "3.0"}).out.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    // CSV with --key exports that person alone: a header row and one row, both ending in CRLF,
    // with empty cells for the missing fields.
    QCOMPARE(tool({"export", three, "-f", "csv", "--key", "Adams, Zed"}).out,
             QByteArray("\xEF\xBB\xBF" "LastName,FirstName,Postal,Email,Telephone,UserDef1 (Birthday),UserDef2 (Nickname),UserDef3 (Relation)\r\n"
                        "Adams,Zed,,zed@example.org,555-0101,,,\r\n"));

    // Standard input, format named; the book is created; quiet when all went in unchanged.
    const QString created = m_dir.filePath(QStringLiteral("sub/NEW.TLM"));
    // Only the subfolder is made here; the book inside it is left for the import to create.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("sub")));
    // "-" reads the cards from standard input. With no file name to go by, -f names the format.
    run = tool({"import", created, "-", "-f", "vcard"}, cards);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out + run.err, QByteArray());
    // The round trip is exact: exporting the new book gives back the very bytes that were
    // imported.
    QCOMPARE(tool({"export", created}).out, cards);
    QCOMPARE(tool({"list", created}).out, tool({"list", three}).out);
}

void TestTool::dryRunAndRefusalsChangeNothing()
{
    const QByteArray before = readFile(three);
    const QString vcf = m_dir.filePath(QStringLiteral("more.vcf"));
    // Two cards. The first has the key of a person already in the book; the second is new and
    // carries a PHOTO, which the report names as dropped.
    writeFile(vcf, "BEGIN:VCARD\r\nN:Smith;Anna\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:New;One\r\nPHOTO:x\r\nEND:VCARD\r\n");
    Run run = tool({"import", "--dry-run", three, vcf});
    // A duplicate was refused, so the dry run ends with status 1. The report names the card's file
    // and line, and the book stays unchanged.
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, "Dry run, nothing written.\nAdded: 1\nRefused as duplicates: 1\nDuplicates:\n  Smith, Anna ("
                          + vcf.toUtf8() + ", line 1)\nChanged on the way:\n  New, One: a photo dropped\n");
    QCOMPARE(readFile(three), before);
    const QString missing = m_dir.filePath(QStringLiteral("NONE.TLM"));
    // -n is the short form of the dry-run flag. Into a book that does not exist, both cards count
    // as added, status is 0, and no file is made.
    run = tool({"import", "-n", missing, vcf});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.startsWith("Dry run, nothing written.\nAdded: 2\n"), run.err.constData());
    QVERIFY(!QFile::exists(missing));

    // The book's own path as the export's output would replace the book with its cards.
    run = tool({"export", three, "-o", three});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("is the book being exported"), run.err.constData());
    QCOMPARE(readFile(three), before);

    // The real import also ends with status 1 because of the duplicate, yet the new person is
    // added, as the list below shows.
    run = tool({"import", three, vcf});
    QCOMPARE(run.status, 1);
    QCOMPARE(tool({"list", three}).out, QByteArray("Adams, Zed\nBrown, Bob\nNew, One\nSmith, Anna\n"));
}

void TestTool::checkFindsDamage_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("report");

    // A sound book reports its count and 0 problems, with status 0. Each report starts with the
    // book's path, which the test puts in front.
    QTest::newRow("sound") << "three.tlm" << 0 << QByteArray(": 3 persons, 0 problems\n");
    // Five counted, one slot present: slots 2 to 5 read as zeros.
    QTest::newRow("count beyond the file") << "overcount.tlm" << 1
        << QByteArray(": 5 persons, 5 problems\n"
                      "problem: the count says 5 persons, but the file (1514 bytes) holds 1 complete slots; the missing ones read as zeros\n"
                      "problem: slot 2: the key is empty\nproblem: slot 3: the key is empty\n"
                      "problem: slot 4: the key is empty\nproblem: slot 5: the key is empty\n");
    // A negative count is one problem. The 1320 bytes after the header then belong to no listed
    // person and are reported as a note, not as a problem.
    QTest::newRow("count below zero") << "negative.tlm" << 1
        << QByteArray(": -3 persons, 1 problems\nproblem: the person count is -3, below zero: the book lists nobody\n"
                      "note: 1320 bytes after the last person belong to no one (left by removed persons)\n");
}

void TestTool::checkFindsDamage()
{
    QFETCH(QString, fixture);
    QFETCH(int, status);
    QFETCH(QByteArray, report);
    // Each row checks its own copy of the fixture, and check must leave that copy exactly as it
    // found it.
    const QString book = copyFixture(m_dir, fixture);
    const QByteArray before = readFile(book);
    const Run run = tool({"check", book});
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, book.toUtf8() + report);
    QCOMPARE(readFile(book), before);
}

// A key over two lines in a listing, or a terminal's escapes in a name: the check names the
// person and the fields, and its own report stays on one line per problem.
void TestTool::checkFindsControlCharactersInSingleLineFields()
{
    const QString book = m_dir.filePath(QStringLiteral("CONTROLS.TLM"));
    HandBuilt::Header h;
    // Two slots are built by hand. The first has control characters in the last name, the first
    // name and the e-mail, plus a CRLF in the postal field. The second has a bare CR and LF only
    // in the postal field.
    h.count = 2;
    writeFile(book, HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Ev\x1b[31mil", "Bo\nb", "1 Road\r\nTown", "b\x07@example.org"}),
                                                           HandBuilt::slot({"Smith", "Anna", "1 Road\rTown\nShire"})}));
    const Run run = tool({"check", book});
    QCOMPARE(run.status, 1);
    // Only slot 1 is a problem. Postal may hold several lines, so neither slot's postal break is
    // reported. FullName is reported too, since it is built from the two names. Each control
    // character shows as '?' in the quoted key, which keeps the report to one line.
    QCOMPARE(run.out, book.toUtf8() + ": 2 persons, 1 problems\n"
                      "problem: slot 1 (\"Ev?[31mil, Bo?b\"): control characters in FullName, LastName, FirstName, Email, "
                      "which hold one line\n");
}

// Bytes Windows-1252 leaves undefined, which earlier imports stored and every export carried as
// control characters: the check names the person, the bytes and the fields, and the captions;
// the book itself stays as it is, and is still read.
void TestTool::checkFindsBytesTheCodePageLeavesUndefined()
{
    const QString book = m_dir.filePath(QStringLiteral("UNDEFINED.TLM"));
    HandBuilt::Header h;
    h.count = 2;
    // The six flags are set, and captions[1], which the report calls user-defined field 2, holds
    // one of the undefined bytes.
    h.flags = {1, 1, 1, 1, 0, 0};
    h.captions[1] = "Spitz\x9Dname";
    writeFile(book, HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Smith", "Anna"}),
                                                           HandBuilt::slot({"Ren\x8D", "Jo\x81", "1 Road\r\nTo\x90wn\x8D"})}));
    const QByteArray before = readFile(book);
    const Run run = tool({"check", book});
    QCOMPARE(run.status, 1);
    // Two problems: the caption, and slot 2. The bytes of slot 2 are named once each, in ascending
    // order, although 0x8D occurs twice and comes first in the slot.
    QCOMPARE(run.out, book.toUtf8() + ": 2 persons, 2 problems\n"
                      "problem: the caption of user-defined field 2 holds bytes that Windows-1252 leaves undefined (0x9D); "
                      "they are no characters\n"
                      "problem: slot 2 (\"Ren?, Jo?\"): bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x90) in "
                      "FullName, LastName, FirstName, Postal; they are no characters\n");
    QCOMPARE(readFile(book), before);
    // The book is still read. list writes each undefined byte as the code point of the same value,
    // which in UTF-8 is 0xC2 followed by that byte.
    QCOMPARE(tool({"list", book}).out, QByteArray("Ren\xC2\x8D, Jo\xC2\x81\nSmith, Anna\n"));
}

// A header the import does not know is read through the user's map.
void TestTool::importTakesTheUsersColumnMap()
{
    const QString book = m_dir.filePath(QStringLiteral("MAPPED.TLM"));
    const QString csv = QStringLiteral(TEST_DATA_DIR "/exchange/unknown-header.csv");
    // Unmapped, the unknown header gives no name column, so the import is refused with status 1.
    Run run = tool({"import", book, csv});
    QCOMPARE(run.status, 1);
    QVERIFY(run.err.contains("the header row names no name column"));
    // The map is COLUMN=FIELD entries separated by commas, with spaces allowed after a comma. An
    // entry with nothing after "=" is also accepted, with nothing on standard error.
    run = tool({"import", book, csv, "--map", "Taufname=FirstName, Sippe=LastName,Rufnummer=Telephone,Notiz="});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 0);
    QCOMPARE(tool({"show", book, "Brandt, Heike"}).out, QByteArray("Last Name: Brandt\nFirst Name: Heike\nPostal Address:\nTelephone: 030 555 0123\nEMail Address:\n"));
    // With --separator semicolon the CSV uses ';'. Unlike three.tlm's export, the user-defined
    // columns here carry no captions.
    QCOMPARE(tool({"export", book, "-f", "csv", "--separator", "semicolon"}).out,
             QByteArray("\xEF\xBB\xBF" "LastName;FirstName;Postal;Email;Telephone;UserDef1;UserDef2;UserDef3\r\n"
                        "Brandt;Heike;;;030 555 0123;;;\r\n"));
}

// A Russian mail program's Windows-1251 export: the map names its columns as they read in that
// encoding; named otherwise, they are not there. A guess says how to name another encoding.
void TestTool::importReadsTheFilesEncodingOrTheNamedOne()
{
    const QString book = m_dir.filePath(QStringLiteral("RUSSIAN.TLM"));
    const QString csv = QStringLiteral(TEST_DATA_DIR "/exchange/russian-mail-program.csv");
    const QString map = QStringLiteral("Имя=FirstName,Фамилия=LastName,Отчество=,Адрес эл. почты=Email,Мобильный телефон=Telephone");
    // Forced to read the file as Windows-1252, the mapped column names do not match the header, so
    // no name column is found. The encoding used is still reported on standard error.
    Run run = tool({"import", book, csv, "--map", map, "--encoding", "cp1252"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("Read as Windows-1252: " + csv.toUtf8() + "\n"), run.err.constData());
    QVERIFY(run.err.contains("the header row names no name column"));
    // Left to itself, the tool reads the file as Windows-1251. It does not call that a guess, so
    // no --encoding hint follows.
    run = tool({"import", book, csv, "--map", map});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.contains("Read as Windows-1251: " + csv.toUtf8() + "\n"), run.err.constData());
    QVERIFY(!run.err.contains("--encoding"));
    QCOMPARE(tool({"show", book, "Petrov, Ivan"}).out,
             QByteArray("Last Name: Petrov\nFirst Name: Ivan\nPostal Address:\nTelephone: +7 916 123-45-67\n"
                        "EMail Address: ivan.petrov@example.ru\n"));

    const QString czech = m_dir.filePath(QStringLiteral("czech.csv"));
    // A header in plain ASCII, followed by a row whose bytes read differently in several
    // single-byte code pages.
    writeFile(czech, QByteArray("Last Name;First Name\r\nDvo\xF8\xE1k;Anton\xEDn\r\n"));
    run = tool({"import", m_dir.filePath(QStringLiteral("CZECH.TLM")), czech});
    QCOMPARE(run.status, 0);
    // The tool reads the file as Windows-1252 but calls it a guess, and names likely other
    // encodings to try with --encoding.
    QVERIFY2(run.err.contains("Read as Windows-1252, a guess: " + czech.toUtf8() + "\n" + czech.toUtf8()
                              + ": to read it in another encoding, name one with --encoding (likely: Windows-1252, Windows-1250"),
             run.err.constData());
}

// A header the import half knows: the tool names the columns whose values went into no field
// and how to map them; mapped, they go in. Rows with nothing in them are counted with their lines.
void TestTool::importNamesWhatWentNowhere()
{
    const QString csv = QStringLiteral(TEST_DATA_DIR "/exchange/club-list-de.csv");
    Run run = tool({"import", m_dir.filePath(QStringLiteral("CLUB.TLM")), csv});
    QCOMPARE(run.status, 0);
    // A column the import does not know is reported with how to map it, and the nine field names
    // are listed. The import itself still succeeds.
    QVERIFY2(run.err.contains(csv.toUtf8() + ": the values of \"Geburtstag\" went into no field; to import them, name their "
                              "fields with --map \"COLUMN=FIELD,...\" (fields: LastName, FirstName, FullName, Postal, Email, "
                              "Telephone, UserDef1, UserDef2, UserDef3)\n"),
             run.err.constData());
    const QString mapped = m_dir.filePath(QStringLiteral("CLUBMAPPED.TLM"));
    // Once the column is mapped to UserDef1, the --map hint is gone and its values reach the
    // export.
    run = tool({"import", mapped, csv, "--map", "Geburtstag=UserDef1"});
    QCOMPARE(run.status, 0);
    QVERIFY2(!run.err.contains("--map"), run.err.constData());
    QCOMPARE(tool({"export", mapped, "-f", "csv"}).out,
             QByteArray("\xEF\xBB\xBF" "LastName,FirstName,Postal,Email,Telephone,UserDef1,UserDef2,UserDef3\r\n"
                        "Kr\xC3\xA4mer,Anke,,anke@example.de,0170 1234567,03.04.1981,,\r\n"
                        "Z\xC3\xB6llner,Jens,,jens@example.de,0171 7654321,12.11.1975,,\r\n"));

    const QString empty = QStringLiteral(TEST_DATA_DIR "/exchange/nothing-usable.csv");
    run = tool({"import", m_dir.filePath(QStringLiteral("EMPTY.TLM")), empty});
    // One row is added, and two rows with nothing to import are counted, along with their line
    // numbers in the file.
    QVERIFY2(run.err.contains("Added: 1\nRefused as duplicates: 0\nSkipped, with nothing to import: 2 (" + empty.toUtf8() + ", lines 4, 5)\n"),
             run.err.constData());
}

// Notes are harmless: a book with nothing but notes is sound.
void TestTool::checkWithOnlyNotesSucceeds()
{
    const QString book = m_dir.filePath(QStringLiteral("NOTES.TLM"));
    HandBuilt::Header h;
    h.count = 1;
    // The header counts one person but two slots follow. The second slot's bytes are a note, not a
    // problem, so the status stays 0.
    writeFile(book, HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Smith", "Anna"}), HandBuilt::slot({"Gone", "Guy"})}));
    const Run run = tool({"check", book});
    QCOMPARE(run.out, book.toUtf8() + ": 1 persons, 0 problems\n"
                      "note: 1325 bytes after the last person belong to no one (left by removed persons)\n");
    QCOMPARE(run.status, 0);
}

void TestTool::importThatAddsNobodySaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");

    // In every row, '@' stands for the temporary folder and is replaced there in the expected
    // reason.
    QTest::newRow("CSV header alone") << "header.csv" << QByteArray("Last Name,First Name,E-mail Address\r\n")
                                      << "@/header.csv: no person below the header row";
    // 200000 empty lines and no header row at all.
    QTest::newRow("CSV of empty lines") << "empty.csv" << QByteArray(200000, '\n') << "@/empty.csv: no header row found";
    // A one-column header, then 100000 empty lines and a row of 1000 commas. Rows of empty cells
    // still count as no person.
    QTest::newRow("CSV header and empty rows") << "rows.csv" << "Name\r\n" + QByteArray(100000, '\n') + QByteArray(1000, ',')
                                               << "@/rows.csv: no person below the header row";
    QTest::newRow("empty file") << "zero.vcf" << QByteArray() << "@/zero.vcf: no vCard found";
    // A card with nothing but BEGIN, VERSION and END: the reason gives its line and says it was
    // skipped.
    QTest::newRow("vCard of nothing") << "blank.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n")
                                      << "@/blank.vcf: line 1: the card that begins here holds no name, e-mail address, "
                                         "telephone number or address; skipped";
}

// Exit status 1 always comes with the reason on standard error, and no book is left behind.
void TestTool::importThatAddsNobodySaysWhy()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    const QString file = m_dir.filePath(name);
    writeFile(file, content);
    const QString book = m_dir.filePath(QStringLiteral("NEW.TLM"));
    const Run run = tool({"import", book, file});
    QCOMPARE(run.status, 1);
    const QString err = QString::fromUtf8(run.err);
    // The report always opens with "Added: 0". The reason follows on its own line, indented by two
    // spaces.
    QVERIFY2(err.startsWith(QStringLiteral("Added: 0\n")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("\n  ") + QString(why).replace(QLatin1Char('@'), m_dir.path()) + QLatin1Char('\n')), qPrintable(err));
    // The folder is shared by all rows, so the book and the input are removed. Otherwise the next
    // row would meet an existing NEW.TLM.
    QFile::remove(book);
    QFile::remove(file);
}

void TestTool::badUsageAndMissingFiles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    // Usage errors exit with 2 and end with a hint naming the help of the command. Missing files
    // exit with 1 and carry no hint. --help exits with 0.
    QTest::newRow("no command") << QStringList{} << 2 << "tollimer-tool: no command given\nTry \"tollimer-tool --help\".\n";
    QTest::newRow("unknown command") << QStringList{"frob"} << 2 << "tollimer-tool: unknown command \"frob\"\nTry \"tollimer-tool --help\".\n";
    QTest::newRow("unknown option") << QStringList{"list", "--fast", "B.TLM"} << 2
                                    << "tollimer-tool: unknown option --fast\nTry \"tollimer-tool list --help\".\n";
    QTest::newRow("unknown format") << QStringList{"export", "B.TLM", "-f", "xml"} << 2
                                    << "tollimer-tool: unknown format \"xml\"\nTry \"tollimer-tool export --help\".\n";
    QTest::newRow("option without value") << QStringList{"export", "B.TLM", "-o"} << 2
                                          << "tollimer-tool: option -o needs a value\nTry \"tollimer-tool export --help\".\n";
    QTest::newRow("missing book") << QStringList{"list", "@/NONE.TLM"} << 1 << "tollimer-tool: @/NONE.TLM: no such file\n";
    // The missing input file is reported with the system's own error text.
    QTest::newRow("missing import file") << QStringList{"import", "@/B.TLM", "@/none.vcf"} << 1
                                         << "tollimer-tool: @/none.vcf: No such file or directory\n";
    QTest::newRow("map without a field") << QStringList{"import", "@/B.TLM", "@/none.csv", "--map", "Vorname"} << 2
        << "tollimer-tool: \"Vorname\" in --map is not COLUMN=FIELD\nTry \"tollimer-tool import --help\".\n";
    // A field that does not exist is refused, and all nine fields are named.
    QTest::newRow("map to no field") << QStringList{"import", "@/B.TLM", "@/none.csv", "--map", "Vorname=Given"} << 2
        << "tollimer-tool: \"Given\" in --map is no field; the fields are LastName, FirstName, FullName, Postal, Email, "
           "Telephone, UserDef1, UserDef2, UserDef3\nTry \"tollimer-tool import --help\".\n";
    QTest::newRow("unknown encoding") << QStringList{"import", "@/B.TLM", "@/none.csv", "--encoding", "klingon"} << 2
        << "tollimer-tool: unknown encoding \"klingon\"\nTry \"tollimer-tool import --help\".\n";
    QTest::newRow("unknown separator") << QStringList{"export", "B.TLM", "-f", "csv", "--separator", "tab"} << 2
                                       << "tollimer-tool: unknown separator \"tab\"\nTry \"tollimer-tool export --help\".\n";
    QTest::newRow("query without text") << QStringList{"query", "B.TLM"} << 2
                                        << "tollimer-tool: query takes a book and a text\nTry \"tollimer-tool query --help\".\n";
    QTest::newRow("query of a missing book") << QStringList{"query", "@/NONE.TLM", "anna"} << 1
                                             << "tollimer-tool: @/NONE.TLM: no such file\n";
    // Help prints nothing on standard error; the usage text goes to standard output.
    QTest::newRow("help") << QStringList{"import", "--help"} << 0 << QString();
}

void TestTool::badUsageAndMissingFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, error);
    // '@' is replaced in the arguments and in the expected message alike, so paths inside the
    // temporary folder can be compared.
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), m_dir.path());
    const Run run = tool(arguments);
    QCOMPARE(run.status, status);
    QCOMPARE(QString::fromUtf8(run.err), QString(error).replace(QLatin1Char('@'), m_dir.path()));
    if (status == 0)
        QVERIFY(run.out.startsWith("Usage: tollimer-tool import BOOK FILE..."));
    // No row may create B.TLM in the temporary folder. That includes the import rows, which fail
    // on their options or their input before anything is written.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("B.TLM"))));
}

namespace {

// A query's answer as a mail program reads it: the first line is skipped, each other line is
// split at its tabs into address, name and the rest. Answers "address<TAB>name" per line.
QStringList mailProgramReads(const QByteArray &out)
{
    // Split at line breaks, an answer that ends in one gives an empty last element. For example,
    // "a\nb\n" gives "a", "b" and "".
    QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.takeLast() != QString())
        return {"the answer does not end in a line break"};
    if (lines.isEmpty())
        return {"no first line"};
    // The first line is the summary, which a mail program skips.
    lines.removeFirst();
    QStringList entries;
    for (const QString &line : std::as_const(lines)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 3 || !fields[2].isEmpty())
            return {"not address<TAB>name<TAB>: " + line};
        entries.append(fields[0] + QLatin1Char('\t') + fields[1]);
    }
    return entries;
}

} // namespace

void TestTool::queryAnswersAsMailProgramsRead_data()
{
    // The rows come from SearchTable, which the window's search tests also use, so the tool and
    // the window answer the same texts alike.
    SearchTable::addColumns();
    SearchTable::addRows();
}

void TestTool::queryAnswersAsMailProgramsRead()
{
    QFETCH(QString, text);
    QFETCH(QStringList, query);
    const QString book = m_dir.filePath(QStringLiteral("Friends.TLM"));
    writeFile(book, SearchTable::book());
    const Run run = tool({"query", book, text});
    QCOMPARE(mailProgramReads(run.out), query);
    // Status 1 exactly when no address matches. Even then, standard error stays empty.
    QCOMPARE(run.status, query.isEmpty() ? 1 : 0);
    QCOMPARE(run.err, QByteArray());
    const QByteArray firstLine = run.out.left(run.out.indexOf('\n'));
    // The first line is "No address", "1 address" or "N addresses", then the book's file name
    // without its folder, then the text in quotes.
    QCOMPARE(firstLine, (query.isEmpty() ? QStringLiteral("No address")
                         : query.size() == 1 ? QStringLiteral("1 address")
                                             : QStringLiteral("%1 addresses").arg(query.size()))
                            .toUtf8() + " in Friends.TLM for \"" + text.toUtf8() + "\"");
    // A query never changes the book.
    QCOMPARE(readFile(book), SearchTable::book());
}

void TestTool::queryOfEveryoneAndOfAHiddenAddress()
{
    const QString book = m_dir.filePath(QStringLiteral("Friends.TLM"));
    writeFile(book, SearchTable::book());
    // An empty text answers every address; a text that looks like an option is a text; the
    // text's tabs and line breaks cannot break the first line.
    Run run = tool({"query", book, ""});
    QCOMPARE(run.status, 0);
    QCOMPARE(mailProgramReads(run.out), QStringList({"zed@example.org\tZed Adams", "bob@example.net\tBob Brown",
                                                     "jm@example.org\tJ\u00fcrgen M\u00fcller",
                                                     "anna.smith@example.org\tAnna Smith"}));
    // "-net" is taken as text, not as an option. It matches nothing, gives status 1, and nothing
    // goes to standard error.
    run = tool({"query", book, "-net"});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QByteArray());
    // Even with a line break and a tab in the text, the summary stays one line, and the one answer
    // still parses.
    run = tool({"query", book, "bob\n\t"});
    QCOMPARE(run.status, 0);
    QCOMPARE(mailProgramReads(run.out), QStringList({"bob@example.net\tBob Brown"}));

    // A book that hides its e-mail addresses has none to offer, and says so.
    HandBuilt::Header hidden;
    hidden.flags = {1, 0, 1, 0, 0, 0};
    writeFile(book, HandBuilt::book(hidden, {{.last = "Adams", .first = "Zed", .email = "zed@example.org"}}));
    run = tool({"query", book, "zed"});
    QCOMPARE(run.status, 1);
    // The answer is that one line and nothing else, so a mail program finds no entries in it.
    QCOMPARE(run.out, QByteArray("Friends.TLM hides its e-mail addresses; none to offer\n"));
}

// A book another program wrote may hold one key twice: both addresses are offered, next to
// each other in the order of the book.
void TestTool::queryAnswersEveryPersonOfAKeyHeldTwice()
{
    const QString book = m_dir.filePath(QStringLiteral("Friends.TLM"));
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 0, 0, 0};
    // The same key appears in the first and the third slot, with Adams between them.
    writeFile(book, HandBuilt::book(h, {{.last = "Smith", .first = "Anna", .email = "anna@example.org"},
                                        {.last = "Adams", .first = "Zed", .email = "zed@example.org"},
                                        {.last = "Smith", .first = "Anna", .email = "a.smith@example.net"}}));
    const Run run = tool({"query", book, "a"});
    QCOMPARE(run.status, 0);
    // Adams comes first by key. The two Smith entries follow side by side, in the order of their
    // slots.
    QCOMPARE(mailProgramReads(run.out), QStringList({"zed@example.org\tZed Adams", "anna@example.org\tAnna Smith",
                                                     "a.smith@example.net\tAnna Smith"}));
}

void TestTool::queryNamesAPersonAsTheMailProgramShowsIt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("query");
    // With only one name, the display name is that name alone, without a stray space.
    QTest::newRow("only a last name") << "solo" << QStringList{"solo@example.org\tSolo"};
    QTest::newRow("only a first name") << "cher" << QStringList{"cher@example.org\tCher"};
    // Both names are stored as single bytes in the book's code page, and the answer writes them in
    // UTF-8.
    QTest::newRow("both names") << "staur" << QStringList{"nikos@example.gr\tN\u00edkos Staur\u00eddes"};
    // Typed in Greek as the book would have stored it: in its Latin spelling.
    QTest::newRow("Greek text") << "\u03a3\u03c4\u03b1\u03c5" << QStringList{"nikos@example.gr\tN\u00edkos Staur\u00eddes"};
}

void TestTool::queryNamesAPersonAsTheMailProgramShowsIt()
{
    QFETCH(QString, text);
    QFETCH(QStringList, query);
    const QString book = m_dir.filePath(QStringLiteral("Names.TLM"));
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 0, 0, 0};
    writeFile(book, HandBuilt::book(h, {{.last = "Solo", .email = "solo@example.org"},
                                        {.first = "Cher", .email = "cher@example.org"},
                                        {.last = "Staur\xed" "des", .first = "N\xed" "kos", .email = "nikos@example.gr"}}));
    const Run run = tool({"query", book, text});
    QCOMPARE(run.status, 0);
    QCOMPARE(mailProgramReads(run.out), query);
}

void TestTool::exportWritesTheListsOrder_data()
{
    QTest::addColumn<QStringList>("options");
    // What comes right before each name: "FN:" followed by "given last" in a vCard, or the line
    // break before a "last,given" row in CSV.
    QTest::addColumn<QByteArray>("first");  // what begins each person's part
    QTest::newRow("vCard") << QStringList() << QByteArray("FN:");
    QTest::newRow("CSV") << QStringList{"-f", "csv"} << QByteArray("\r\n");
}

// Slots in the order Smith, Zorn, Müller, Adams, Brown, Staurídes: written as the list shows them.
void TestTool::exportWritesTheListsOrder()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, first);
    const QString book = m_dir.filePath(QStringLiteral("Friends.TLM"));
    writeFile(book, SearchTable::book());
    const Run run = tool(QStringList{"export", book} + options);
    QCOMPARE(run.status, 0);
    // The search position moves past each match, so every key has to appear after the previous
    // one. A key that is missing or out of order makes indexOf return -1, or a position before
    // `at`, and the check fails.
    qsizetype at = 0;
    for (const QString &key : SearchTable::keys()) {
        // The key "Smith, Anna" splits into "Smith" and "Anna" at its first ", ".
        const QByteArray last = key.section(QStringLiteral(", "), 0, 0).toUtf8();
        const QByteArray given = key.section(QStringLiteral(", "), 1).toUtf8();
        const QByteArray name = options.isEmpty() ? given + ' ' + last : last + ',' + given;
        const qsizetype found = run.out.indexOf(first + name, at);
        QVERIFY2(found >= at, qPrintable(key));
        at = found + 1;
    }
}

// A Mac's export with two groups, into a book whose second field is captioned for groups.
void TestTool::importSkipsGroupsAndKeepsTheirNames()
{
    const QString book = m_dir.filePath(QStringLiteral("Groups.TLM"));
    HandBuilt::Header h;
    // The fifth flag is set and the captions are replaced, with the second one for groups. The
    // book starts with no persons.
    h.flags = {1, 1, 1, 0, 1, 0};
    h.captions[0] = "";
    h.captions[1] = "Groups";
    h.captions[2] = "";
    writeFile(book, HandBuilt::book(h, {}));
    const QString file = QStringLiteral(TEST_DATA_DIR "/exchange/group-apple.vcf");
    Run run = tool({"import", book, file});
    QCOMPARE(run.status, 0);
    // Two persons are added and two group cards are skipped. One group lists a member who is not
    // in the file, and that is a problem, not a failure.
    QCOMPARE(QString::fromUtf8(run.err), "Added: 2\nRefused as duplicates: 0\nGroups skipped: 2\nProblems:\n  " + file
                                             + ": line 1: the group \"Staff\": 1 member(s) not in the file\n");
    // Each person's groups land in the second user-defined field, joined with ", " ("Staff,
    // Board"). The header stays as it was written.
    HandBuilt::Header shown = h;
    QCOMPARE(readFile(book), HandBuilt::book(shown, {{.last = "Smith", .first = "Anna", .email = "anna@example.org", .user2 = "Staff"},
                                                    {.last = "Brown", .first = "Bob", .telephone = "+44 7700 900123",
                                                     .user2 = "Staff, Board"}}));
}

// The help promises that a failed import leaves no file: the book it made goes again.
void TestTool::failedImportIntoAMissingBookLeavesNoFile()
{
    const QString book = m_dir.filePath(QStringLiteral("failed/NEW.TLM"));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("failed")));
    // The tool inherits a file-size limit that its journal passes, and ignores the signal.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lowered = saved;
    // A 100-byte limit on the files the child writes. The child inherits it, since setrlimit
    // applies to this process and its children.
    lowered.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &lowered);
    const Run run = tool({"import", book, "-", "-f", "vcard"},
                         "BEGIN:VCARD\r\nVERSION:4.0\r\nN:New;Nina;;;\r\nFN:Nina New\r\nEND:VCARD\r\n");
    // The limit is restored at once, so the test's own file writes are not cut short.
    setrlimit(RLIMIT_FSIZE, &saved);
    QCOMPARE(run.status, 1);
    // The system's error text appears together with the tool's statement that nothing changed.
    QVERIFY2(run.err.contains("File too large") && run.err.contains("Nothing was changed"), run.err.constData());
    // The folder must be empty, counting hidden and system entries too: no book and no journal may
    // be left.
    QCOMPARE(QDir(m_dir.filePath(QStringLiteral("failed"))).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// The crash model runs on the in-memory medium; this is the real layer's side of it, read from
// the system calls of a real import: the journal whole and synced, and listed in its folder,
// before the book's first byte; the book synced before the journal goes; its removal synced.
void TestTool::realImportWritesAndSyncsInOrder()
{
    const QString vcf = m_dir.filePath(QStringLiteral("one.vcf"));
    writeFile(vcf, "BEGIN:VCARD\r\nVERSION:4.0\r\nN:New;Nina;;;\r\nFN:Nina New\r\nEND:VCARD\r\n");
    const QString trace = m_dir.filePath(QStringLiteral("strace.log"));
    QProcess strace;
    // The leak checker of a sanitizer build cannot run under a tracer; the trace is what counts.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    strace.setProcessEnvironment(environment);
    // The book's history exists already: the command appends its entry.
    const QString first = m_dir.filePath(QStringLiteral("first.vcf"));
    writeFile(first, "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Old;Olga;;;\r\nFN:Olga Old\r\nEND:VCARD\r\n");
    // This import, run outside the trace, creates the history, so the traced import appends to an
    // existing one.
    QCOMPARE(tool({"import", three, first}).status, 0);
    // -f follows child threads and processes. -y prints each descriptor's path in angle brackets.
    // -e limits the trace to the calls that write, sync, truncate or remove.
    strace.start(QStringLiteral("strace"), {"-f", "-y", "-o", trace, "-e", "trace=openat,pwrite64,fdatasync,fsync,unlink,ftruncate",
                                            QStringLiteral(TOOL_PATH), "import", three, vcf});
    QVERIFY(strace.waitForFinished(60000));
    QVERIFY2(strace.exitCode() == 0, strace.readAllStandardError().constData());

    const QString journal = three + "-journal";
    const QString history = three + "-history";
    const QString folder = m_dir.path();
    QStringList events;
    for (const QString &line : QString::fromUtf8(readFile(trace)).split('\n')) {
        // A line counts for a call when it contains "call(" and the descriptor's path in angle
        // brackets. A directory's fsync shows the folder's path there.
        auto on = [&](const QString &call, const QString &path) { return line.contains(call + "(") && line.contains("<" + path + ">"); };
        if (on("pwrite64", history))
            events << "write history";
        else if (on("fdatasync", history) || on("fsync", history))
            events << "sync history";
        else if (on("pwrite64", journal))
            events << "write journal";
        else if (on("fdatasync", journal))
            events << "sync journal";
        else if (on("fsync", folder))
            events << "sync folder";
        else if (on("pwrite64", three))
            events << "write book";
        else if (on("fdatasync", three))
            events << "sync book";
        else if (line.contains("unlink(\"" + journal + "\")"))
            events << "remove journal";
        else if (line.contains("ftruncate("))
            events << "truncate";
    }
    // removeDuplicates keeps the first of each event, so the list gives the order in which each
    // step first happened. Later folder syncs are checked separately below.
    events.removeDuplicates();
    // The history's entry lands once the book holds the change and before the journal goes.
    QCOMPARE(events, QStringList({"write journal", "sync journal", "sync folder", "write book", "sync book",
                                  "write history", "sync history", "remove journal"}));
    // The folder is synced again after the removal.
    const QString log = QString::fromUtf8(readFile(trace));
    // At least one fsync comes after the unlink of the journal in the whole log.
    QVERIFY(log.lastIndexOf("fsync(") > log.indexOf("unlink(\"" + journal));
    // Both imports went in: the list holds the three original persons, plus the two added ones.
    QCOMPARE(tool({"list", three}).out, QByteArray("Adams, Zed\nBrown, Bob\nNew, Nina\nOld, Olga\nSmith, Anna\n"));
}

void TestTool::journalNotThisBooksIsKeptAside_data()
{
    QTest::addColumn<HostileJournals::Kind>("kind");
    // One row for each kind of journal that HostileJournals can leave beside a book.
    for (const HostileJournals::Case &c : HostileJournals::all())
        QTest::newRow(c.name) << c.kind;
}

// list only reads, yet a journal beside the book is settled first: put back when it is the
// book's own, otherwise kept aside under another name and named once on standard error. One that
// cannot be read stays, named with what to do; the book is listed as it is, and import writes
// nothing.
void TestTool::journalNotThisBooksIsKeptAside()
{
    QFETCH(HostileJournals::Kind, kind);
    const QString book = m_dir.filePath(QStringLiteral("HOSTILE.TLM"));
    const QString journal = book + "-journal";
    // The name a foreign journal is moved to when it is kept aside.
    const QString kept = journal + ".unapplied";
    // Each row's book is a new one: an earlier row's history would be another file's.
    QFile::remove(book + "-history");
    // Leaves the book and its journal of this kind, and returns what to expect: the book's bytes
    // afterwards, whether the journal is in the way or was applied, and any link target.
    const HostileJournals::Left left = HostileJournals::leave(book, kind);
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\nN:New;Nina;;;\r\nFN:Nina New\r\nEND:VCARD\r\n";

    // An unreadable journal is only unreadable when the tool runs as its owner. Otherwise a root
    // test run could read it.
    const Run run = tool({"list", book}, {}, left.inTheWay);
    QCOMPARE(run.status, 0);
    // The list shows the keys of the book as it should stand once the journal is settled.
    QCOMPARE(QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts), HostileJournals::keysIn(left.bookAfter));
    QCOMPARE(readFile(book), left.bookAfter);
    if (left.inTheWay) {
        QVERIFY(QFileInfo::exists(journal));
        QVERIFY(!QFileInfo::exists(kept));
        // The message quotes the journal, gives the system's reason, and tells the user to move it
        // away.
        QVERIFY2(run.err.contains("\"" + journal.toUtf8() + "\"") && run.err.contains("could not be read")
                     && run.err.contains("Permission denied") && run.err.contains("move it away"),
                 run.err.constData());
        // Import refuses while such a journal is in the way: nonzero status, book unchanged,
        // journal still there.
        const Run refused = tool({"import", book, "-", "-f", "vcard"}, card, true);
        QVERIFY(refused.status != 0);
        QVERIFY2(refused.err.contains("\"" + journal.toUtf8() + "\"") && refused.err.contains("nothing was written"),
                 refused.err.constData());
        QCOMPARE(readFile(book), left.bookAfter);
        QVERIFY(QFileInfo::exists(journal));
        return;
    }
    // Otherwise the journal's name is free: no file, and no dangling link.
    QVERIFY(!QFileInfo(journal).exists() && !QFileInfo(journal).isSymLink());
    // The book's own journal is put back without a word, and nothing is kept aside.
    if (left.applied) {
        QVERIFY(run.err.isEmpty());
        QVERIFY(!QFileInfo::exists(kept));
        return;
    }
    // The kept name may be a link whose target is missing, so existence alone cannot prove it.
    QVERIFY(QFileInfo(kept).exists() || QFileInfo(kept).isSymLink());
    QVERIFY2(run.err.contains(journal.toUtf8()) && run.err.contains(kept.toUtf8()) && run.err.contains(book.toUtf8()),
             run.err.constData());
    // Moving a link aside must not create the file it points to.
    if (!left.linkTarget.isEmpty())
        QVERIFY(!QFileInfo::exists(left.linkTarget));

    // Told once: the next command finds nothing to tell, and writes through a journal of its own.
    const Run again = tool({"import", book, "-", "-f", "vcard"}, card);
    QCOMPARE(again.status, 0);
    QVERIFY2(again.err.isEmpty(), again.err.constData());
    if (!left.linkTarget.isEmpty())
        QVERIFY(!QFileInfo::exists(left.linkTarget));
    // The import added Nina, so one more line than the settled book's keys.
    QCOMPARE(tool({"list", book}).out.count('\n'), HostileJournals::keysIn(left.bookAfter).size() + 1);
    // check names what was kept, as a note: the book itself is sound.
    const Run checked = tool({"check", book});
    QCOMPARE(checked.status, 0);
    QVERIFY2(checked.out.contains("note: a journal that was not this book's is kept beside it as \"" + kept.toUtf8() + "\""),
             checked.out.constData());
}

void TestTool::undoAndRedoGiveBackTheBytes_data()
{
    QTest::addColumn<QByteArray>("cards");
    QTest::addColumn<QByteArray>("label");
    const QByteArray nina = "BEGIN:VCARD\r\nVERSION:4.0\r\nN:New;Nina;;;\r\nFN:Nina New\r\nEND:VCARD\r\n";
    const QByteArray omar = "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Other;Omar;;;\r\nFN:Omar Other\r\nEND:VCARD\r\n";
    // One card is recorded as "Add" with its key. Two cards are recorded as an import counting
    // them.
    QTest::newRow("one person") << nina << QByteArray("Add New, Nina");
    QTest::newRow("an import") << nina + omar << QByteArray("Import of 2 persons");
}

void TestTool::undoAndRedoGiveBackTheBytes()
{
    QFETCH(QByteArray, cards);
    QFETCH(QByteArray, label);
    const QByteArray before = readFile(three);
    QCOMPARE(tool({"import", three, "-", "-f", "vcard"}, cards).status, 0);
    const QByteArray after = readFile(three);
    Run run = tool({"history", three});
    QCOMPARE(run.status, 0);
    // A fresh copy has no history, so the import leaves exactly one entry.
    QCOMPARE(run.out.count('\n'), 1);
    QVERIFY2(run.out.contains("\t" + label + "\t"), run.out.constData());

    run = tool({"undo", three});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, "Undid " + label + "\n");
    // The count goes back; the slots past it stay, as a Remove leaves its last one.
    QCOMPARE(readFile(three), before + after.mid(before.size()));
    run = tool({"redo", three});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, "Redid " + label + "\n");
    QCOMPARE(readFile(three), after);
    // Newest first, each with what it did.
    run = tool({"history", three});
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    // Undo and Redo are entries of their own, so the history now holds three.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].contains("\tRedo " + label + "\t"));
    QVERIFY(lines[1].contains("\tUndo " + label + "\t"));
    QVERIFY(lines[2].contains("\t" + label + "\t"));

    // --clear empties the history. Undo then has nothing to work on and leaves the book as Redo
    // made it.
    QCOMPARE(tool({"history", three, "--clear"}).status, 0);
    QCOMPARE(tool({"history", three}).out, QByteArray());
    run = tool({"undo", three});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, "tollimer-tool: " + three.toUtf8() + ": nothing to undo\n");
    QCOMPARE(readFile(three), after);
}

// Removed by the window's storage in this process; listed and put back by the tool in another,
// as after a restart of the program.
void TestTool::removedPersonsAreListedAndPutBack()
{
    {
        // The window's storage removes the person and adds another under the same key, in a scope
        // that ends before the tool runs.
        BookModule book;
        book.BookPath = three;
        QVERIFY(!book.LoadHeader());
        QCOMPARE(book.RemovePerson("Smith, Anna").kind, BookOutcome::Done);
        QCOMPARE(book.AddPerson(personRecord("Smith", "Anna")).kind, BookOutcome::Done);
    }
    Run run = tool({"history", three, "--removed"});
    QCOMPARE(run.status, 0);
    // The removed-persons listing ends with the kind of change and the key, separated by tabs.
    QVERIFY2(run.out.endsWith("\tRemove\tSmith, Anna\n"), run.out.constData());
    QCOMPARE(run.out.count('\n'), 1);

    run = tool({"restore", three, "Smith, Anna"});
    QCOMPARE(run.status, 0);
    // The key is in use again, so the restored person is given "(2)".
    QCOMPARE(run.out, QByteArray("Restored Smith, Anna (2)\n"));
    QCOMPARE(tool({"list", three}).out, QByteArray("Adams, Zed\nBrown, Bob\nSmith, Anna\nSmith, Anna (2)\n"));
    QVERIFY(tool({"show", three, "Smith, Anna (2)"}).out.contains("anna@example.org"));
    run = tool({"restore", three, "Nobody, Here"});
    QCOMPARE(run.status, 1);
    // Only removed persons can be restored. Any other key gives status 1.
    QVERIFY(run.err.contains("no removed person has the key \"Nobody, Here\""));
}

void TestTool::undoRefusedWhereAnotherProgramWrote()
{
    {
        BookModule book;
        book.BookPath = three;
        QVERIFY(!book.LoadHeader());
        // The window's edit is recorded in the history, which gives Undo something to take back.
        QCOMPARE(book.UpdatePerson("Brown, Bob", personRecord("Brown", "Bob", "555-77")).kind, BookOutcome::Done);
    }
    // A program that keeps no history writes into the same person's telephone number.
    QByteArray bytes = readFile(three);
    int slot = 0;
    // Finds the slot whose record starts with the 10 bytes "Brown, Bob". Slots are numbered from
    // 1.
    for (int k = 1; k <= 3; ++k) {
        if (bytes.mid(BookFormat::RecordPosition(k), 10) == "Brown, Bob")
            slot = k;
    }
    QVERIFY(slot > 0);
    // Six bytes of the telephone field are rewritten directly, outside the history, as another
    // program would.
    bytes.replace(BookFormat::RecordPosition(slot) + BookFormat::Telephone.offset, 6, "555-88");
    writeFile(three, bytes);

    const Run run = tool({"undo", three});
    QCOMPARE(run.status, 1);
    // Undo sees that the person changed after its entry was made, refuses, and leaves the book
    // exactly as the other program wrote it.
    QVERIFY2(run.err.contains("Could not undo \"Edit Brown, Bob\". \"Brown, Bob\" was changed since"), run.err.constData());
    QCOMPARE(readFile(three), bytes);
}

// The import made the book: its Undo leaves an empty book of the same options, the persons'
// bytes past the count, and Redo brings them back.
void TestTool::undoOfTheImportThatMadeTheBookEmptiesIt()
{
    const QString book = m_dir.filePath(QStringLiteral("MADE.TLM"));
    const QString csv = m_dir.filePath(QStringLiteral("made.csv"));
    writeFile(csv, "Last Name,First Name\r\nFox,Fay\r\nGray,Gus\r\n");
    QCOMPARE(tool({"import", book, csv}).status, 0);
    const QByteArray imported = readFile(book);
    QCOMPARE(tool({"undo", book}).status, 0);
    QCOMPARE(tool({"list", book}).out, QByteArray());
    QByteArray expected = imported;
    // The count is the first two bytes, low byte first. Undo of the import that made the book sets
    // it to zero and leaves every slot in place.
    expected.replace(0, 2, QByteArray("\0\0", 2));
    QCOMPARE(readFile(book), expected);
    // Redo brings back the count, and with it the file the import wrote.
    QCOMPARE(tool({"redo", book}).status, 0);
    QCOMPARE(readFile(book), imported);
}

void TestTool::aNewBookOfTheSameNameTakesNoOldHistory_data()
{
    QTest::addColumn<bool>("sameInode");
    // The file system may or may not give the new book the old one's inode.
    QTest::newRow("removed, then made by an import") << false;
    // The new book's bytes written into the old book's file: the inode is the same for sure.
    QTest::newRow("new book written into the old file") << true;
}

// A book removed and made anew under its name is another book: the old one's history (its
// removed persons, its Undo) is not this one's, whatever inode the new one has.
void TestTool::aNewBookOfTheSameNameTakesNoOldHistory()
{
    QFETCH(bool, sameInode);
    // A folder of its own, so the book and its history files meet nothing from other tests.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString book = dir.filePath(QStringLiteral("B.TLM"));
    const QString a = dir.filePath(QStringLiteral("a.csv"));
    const QString b = dir.filePath(QStringLiteral("b.csv"));
    writeFile(a, "Last Name,First Name\r\nFox,Fay\r\n");
    writeFile(b, "Last Name,First Name\r\nGray,Gus\r\n");
    QCOMPARE(tool({"import", book, a}).status, 0);
    QCOMPARE(tool({"undo", book}).status, 0);
    // The import of one person, followed by its Undo, leaves the old book with a history to take.
    QVERIFY(tool({"history", book}).out.contains("Undo Add Fox, Fay"));
    // The other book is made elsewhere and its bytes are written into the old file, which keeps
    // the old file's inode.
    if (sameInode) {
        const QString elsewhere = dir.filePath(QStringLiteral("other/B.TLM"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("other")));
        QCOMPARE(tool({"import", elsewhere, b}).status, 0);
        writeFile(book, readFile(elsewhere));
    } else {
        QVERIFY(QFile::remove(book));
        QCOMPARE(tool({"import", book, b}).status, 0);
    }

    // Refused: the old history is kept aside, or, read only, not used.
    const Run run = tool({"restore", book, "Fox, Fay"});
    QCOMPARE(run.status, 1);
    // With the same inode, the old history is found but does not fit the new book. Otherwise the
    // old history is not used at all, so the removed key is unknown.
    QVERIFY2(run.err.contains(sameInode ? "Its newest change is not in the book" : "no removed person has the key \"Fox, Fay\""),
             run.err.constData());
    QCOMPARE(tool({"list", book}).out, QByteArray("Gray, Gus\n"));
    // Neither the list nor the removed-persons listing shows the old book's person.
    QVERIFY(!tool({"history", book, "--removed"}).out.contains("Fox"));
}

// A slot's bytes as Add writes them: each field as given in Windows-1252, padded with spaces.
static QByteArray slotBytes(const QByteArray &last, const QByteArray &first, const QByteArray &postal = {},
                            const QByteArray &email = {}, const QByteArray &telephone = {})
{
    // A record is RecordSize spaces with each field written at its offset. The spaces left after a
    // value are the padding.
    QByteArray bytes(BookFormat::RecordSize, ' ');
    const auto put = [&bytes](BookFormat::Field field, const QByteArray &value) {
        // The replacement has the value's own length, so the record keeps its size.
        bytes.replace(field.offset, value.size(), value);
    };
    // FullName is "last, first", as the key is written.
    put(BookFormat::FullName, last + ", " + first);
    put(BookFormat::LastName, last);
    put(BookFormat::FirstName, first);
    put(BookFormat::Postal, postal);
    put(BookFormat::Email, email);
    put(BookFormat::Telephone, telephone);
    return bytes;
}

void TestTool::addEditAndRemoveWriteAsTheWindowDoes()
{
    const QByteArray before = readFile(three);
    // A last name in UTF-8 that has no Windows-1252 form. The tool stores it in a Latin spelling,
    // and warns on standard error.
    const QByteArray greek = "\xCE\xA0\xCE\xB1\xCF\x80\xCE\xB1\xCE\xB4\xCF\x8C\xCF\x80\xCE\xBF\xCF\x85\xCE\xBB\xCE\xBF\xCF\x82";
    // The "\n" in the postal argument is a backslash followed by n, which the tool turns into a
    // line break stored as CRLF.
    Run run = tool({"add", three, "--last", QString::fromUtf8(greek), "--first", "Anna", "--postal", "1 Odos\\nAthina",
                    "--email", "anna@example.gr"});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray("Added Papad\xC3\xB3poulos, Anna\n"));
    QVERIFY2(run.err.contains("is stored as \xE2\x80\x9CPapad\xC3\xB3poulos\xE2\x80\x9D"), run.err.constData());
    QByteArray expected = before;
    // The count byte goes from 3 to 4.
    expected[0] = 4;
    // The old last record is followed by the zero bytes that fill its slot to SlotStride, and then
    // by the new record.
    expected.append(QByteArray(BookFormat::SlotStride - BookFormat::RecordSize, '\0'));
    expected.append(slotBytes("Papad\xF3poulos", "Anna", "1 Odos\r\nAthina", "anna@example.gr"));
    // Only the prefix is compared, so any bytes past the new record do not count.
    QCOMPARE(readFile(three).left(expected.size()), expected);

    // New names make a new key; the other fields stay as they were.
    run = tool({"edit", three, "Papad\u00f3poulos, Anna", "--first", "Bea", "--telephone", "+30 21 0000"});
    QCOMPARE(run.status, 0);
    expected.replace(BookFormat::RecordPosition(4), BookFormat::RecordSize,
                     slotBytes("Papad\xF3poulos", "Bea", "1 Odos\r\nAthina", "anna@example.gr", "+30 21 0000"));
    QCOMPARE(readFile(three).left(expected.size()), expected);

    // Each is one change that undo takes back, down to the bytes.
    QCOMPARE(tool({"remove", three, "Papad\u00f3poulos, Bea", "Adams, Zed"}).status, 0);
    QCOMPARE(tool({"list", three}).out, QByteArray("Brown, Bob\nSmith, Anna\n"));
    for (int step = 0; step < 4; ++step)
        QCOMPARE(tool({"undo", three}).status, 0);
    // After the undos, the original bytes are back at the start of the file.
    QCOMPARE(readFile(three).left(before.size()), before);
}

void TestTool::personCommandsRefuseAsTheWindowDoes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("said");
    // A placeholder; the test puts the path of its own copy of three.tlm in its place.
    const QString book = QStringLiteral("BOOK");
    QTest::newRow("key taken") << QStringList{"add", book, "--last", "Smith", "--first", "Anna"} << 1
                               << QByteArray("You cannot have duplicate entries in the Tollimer!");
    QTest::newRow("new key taken") << QStringList{"edit", book, "Adams, Zed", "--last", "Smith", "--first", "Anna"} << 1
                                   << QByteArray("You cannot have duplicate entries in the Tollimer!");
    QTest::newRow("no Latin spelling") << QStringList{"add", book, "--last", "\u738B"} << 1
                                       << QByteArray("(U+738B) cannot be stored");
    // 121 characters is one more than the 120 the field holds, and the message names both numbers.
    QTest::newRow("too long") << QStringList{"add", book, "--last", QString(121, 'x')} << 1
                              << QByteArray("holds at most 120 characters; the text would have 121");
    QTest::newRow("hidden field") << QStringList{"add", book, "--last", "New", "--user2", "Bo"} << 1
                                  << QByteArray("the book hides the");
    QTest::newRow("line break in a name") << QStringList{"add", book, "--last", "New\\nLine"} << 1
                                          << QByteArray("control character or line break");
    QTest::newRow("one key missing") << QStringList{"remove", book, "Adams, Zed", "Nobody, Here"} << 1
                                     << QByteArray("no person has the key \"Nobody, Here\"");
    // Missing or empty options are usage errors and exit with 2. Refusals based on the book exit
    // with 1.
    QTest::newRow("no names") << QStringList{"add", book, "--email", "a@example.org"} << 2
                              << QByteArray("add needs --last or --first");
    QTest::newRow("nothing to change") << QStringList{"edit", book, "Adams, Zed"} << 2
                                       << QByteArray("edit needs at least one field");
}

void TestTool::personCommandsRefuseAsTheWindowDoes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, said);
    // Index 1 is the book argument of every row.
    arguments.replace(1, three);
    const QByteArray before = readFile(three);
    const Run run = tool(arguments);
    QCOMPARE(run.status, status);
    QVERIFY2(run.err.contains(said), run.err.constData());
    QCOMPARE(readFile(three), before);
    // A refused command changes nothing and does not even create the history file.
    QVERIFY(!QFile::exists(three + "-history"));
}

void TestTool::duplicatesAreListedForScripts()
{
    // The three fixture persons are not duplicates, so nothing is printed.
    QCOMPARE(tool({"duplicates", three}).out, QByteArray());
    QCOMPARE(tool({"add", three, "--last", "Brown", "--first", "B."}).status, 0);
    QCOMPARE(tool({"add", three, "--last", "Anna", "--first", "Smith", "--email", "ANNA@example.org"}).status, 0);
    const Run run = tool({"duplicates", three});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray("Anna, Smith\tSmith, Anna\tsame e-mail, names alike\n"
                                 "Brown, B.\tBrown, Bob\tnames alike\n"));
    QCOMPARE(run.err, QByteArray());
}

void TestTool::mergeMakesOnePersonThatUndoTakesBack()
{
    QCOMPARE(tool({"add", three, "--last", "Smith", "--first", "A.", "--email", "a.smith@example.org"}).status, 0);
    const QByteArray before = readFile(three);
    // The first key's names, a value only the other has, and what differs named on the way.
    Run run = tool({"merge", three, "Smith, Anna", "Smith, A.", "--keep-from", "Smith, A.", "email"});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray("Merged Smith, Anna; Smith, A. into Smith, Anna\n"));
    // Each value that was not kept is named on standard error, with a note that the history keeps
    // it.
    QCOMPARE(run.err, QByteArray("tollimer-tool: name of Smith, A. not kept: \"Smith, A.\" (it stays in the history)\n"
                                 "tollimer-tool: e-mail of Smith, Anna not kept: \"anna@example.org\" (it stays in the history)\n"));
    QCOMPARE(tool({"list", three}).out, QByteArray("Adams, Zed\nBrown, Bob\nSmith, Anna\n"));
    QVERIFY(tool({"show", three, "Smith, Anna"}).out.contains("EMail Address: a.smith@example.org\n"));
    // The second key appears in the removed-persons listing as merged.
    QVERIFY(tool({"history", three, "--removed"}).out.endsWith("\tMerge\tSmith, A.\n"));
    // Two persons became one: the count goes back from 4 to 3.
    QCOMPARE(readFile(three).left(2), QByteArray("\3\0", 2));

    QCOMPARE(tool({"undo", three}).status, 0);
    // Unlike an import's Undo, Undo of a merge gives back every byte of the file.
    QCOMPARE(readFile(three), before);

    // An unknown key gives status 1 and leaves the book unchanged.
    run = tool({"merge", three, "Smith, Anna", "Nobody, Here"});
    QCOMPARE(run.status, 1);
    QCOMPARE(readFile(three), before);
    // "birthday" is not taken as a --keep-from field. It is a usage error with status 2, and the
    // book stays as it was.
    run = tool({"merge", three, "Smith, Anna", "Smith, A.", "--keep-from", "Smith, A.", "birthday"});
    QCOMPARE(run.status, 2);
    QCOMPARE(readFile(three), before);
}

QTEST_GUILESS_MAIN(TestTool)
#include "tst_tool.moc"
