/*
 * Tests CsvFormat's parsing, writing and reading through Qt Test's data-driven slots, in which
 * each `_data` slot fills a table of rows and the slot of the same name runs once per row.
 * `CsvFormat::parse` is checked on raw records and the line each one starts on. `appendHeader` and
 * `appendPerson` are checked byte for byte, and some of their output is fed back into
 * `CsvFormat::read`. `read` is given fixture files and inline bytes in other programs' layouts,
 * together with the book's three user-field captions. The tests compare the persons, dropped
 * values, problem notes, unused columns and skipped lines that come back.
 */
#include "exchange/csvformat.h"
#include "bookbytes.h"
#include "droppedof.h"

#include <QtTest>

// `ExchangeNote` must be registered as a metatype before `addColumn<ExchangeNote>` can hold it in
// a test table.
Q_DECLARE_METATYPE(ExchangeNote)

class TestCsvFormat : public QObject
{
    Q_OBJECT

private slots:
    // Each `_data` slot below only builds the table for the slot after it; Qt Test pairs them by
    // name, so renaming one side alone leaves the test without data.
    void parsesRfc4180_data();
    void parsesRfc4180();
    void writesQuotedWhereNeeded();
    void valuesAsExportedBytes_data();
    void valuesAsExportedBytes();
    void formulasFromOtherProgramsStayAsWritten();
    void mapsHeadersOfOtherPrograms_data();
    void mapsHeadersOfOtherPrograms();
    void columnNamedByTheBooksCaptionFillsItsField();
    void addressLineBreaks_data();
    void addressLineBreaks();
    void rowsWithoutNamesTakeTheirKeyFromWhatTheyHave_data();
    void rowsWithoutNamesTakeTheirKeyFromWhatTheyHave();
    void brokenInputIsReported_data();
    void brokenInputIsReported();
    void readerNotesCarryTheirKindAndData_data();
    void readerNotesCarryTheirKindAndData();
    void readsTheColumnsOfCommonLayouts_data();
    void readsTheColumnsOfCommonLayouts();
};

// `lines` holds the file line on which each parsed row starts, so it has one entry per expected
// row.
void TestCsvFormat::parsesRfc4180_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QList<int>>("lines");

    QTest::newRow("quoted comma, quote, line break")
        << QByteArray("a,b\r\n\"x, y\",\"say \"\"hi\"\"\r\nagain\"\r\nlast,\r\n")
        << QList<QStringList>{{"a", "b"}, {"x, y", "say \"hi\"\r\nagain"}, {"last", ""}} << QList<int>{1, 2, 4};
    // The byte-order mark is dropped from the first cell. The literal is split so that the escapes
    // cannot run on into the following characters.
    QTest::newRow("byte-order mark, bare line feeds, no final break")
        << QByteArray("\xef\xbb\xbf" "N\xc3\xa4me\n1\n2")
        << QList<QStringList>{{"N\u00e4me"}, {"1"}, {"2"}} << QList<int>{1, 2, 3};
    // With no comma in the header, the semicolon acts as the delimiter, and a quoted `"2;3"` stays
    // one cell.
    QTest::newRow("semicolons") << QByteArray("a;b;c\n1;\"2;3\";4\n")
                                << QList<QStringList>{{"a", "b", "c"}, {"1", "2;3", "4"}} << QList<int>{1, 2};
    // The explicit length of 28 keeps the zero bytes, which would otherwise end the array at the
    // first `\0`. The split after `\n\0` stops `\0` and `1` from reading as one octal escape.
    QTest::newRow("UTF-16 LE with a byte-order mark")
        << QByteArray("\xFF\xFEN\0\xE4\0m\0e\0;\0x\0\r\0\n\0" "1\0;\0\x42\x01\r\0\n\0", 28)
        << QList<QStringList>{{"N\u00e4me", "x"}, {"1", "\u0142"}} << QList<int>{1, 2};
    QTest::newRow("CR CR LF") << QByteArray("a,b\r\r\n1,\"x\r\r\ny\"\r\r\n")
                              << QList<QStringList>{{"a", "b"}, {"1", "x\r\r\ny"}} << QList<int>{1, 2};
    QTest::newRow("blank lines skipped") << QByteArray("a\n\n\nb\n")
                                         << QList<QStringList>{{"a"}, {"b"}} << QList<int>{1, 4};
}

void TestCsvFormat::parsesRfc4180()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QList<int>, lines);
    // `parse` only splits records: it maps no headers and must report no problem for any of these
    // inputs.
    const CsvFormat::Table table = CsvFormat::parse(input);
    QCOMPARE(table.rows, rows);
    QCOMPARE(table.lines, lines);
    QCOMPARE(notesText(table.problems), QStringList());
}

void TestCsvFormat::writesQuotedWhereNeeded()
{
    // Only the first three user fields are set here; the header and the row both carry exactly
    // eight columns, in the order the expected bytes show.
    PersonRecord p;
    // The leading spaces and the embedded quote each force quoting, and the quote is doubled,
    // giving `"  O""Neil"`.
    p.LastName = fixedWidth(QStringLiteral("  O\"Neil"), 120);
    p.FirstName = fixedWidth(QStringLiteral("Ann, Marie"), 120);
    p.Postal = fixedWidth(QStringLiteral("1 Road\r\nTown"), 240);
    p.Email = fixedWidth(QStringLiteral("ann@example.org"), 120);
    // The telephone field is given by `zeroText`, and its cell comes out empty between the two
    // commas.
    p.Telephone = zeroText(120);
    // Non-ASCII text is written as UTF-8, so é appears as the bytes C3 A9 in the expected row.
    p.UserDef1 = fixedWidth(QStringLiteral("\u00e9"), 120);
    p.UserDef2 = fixedWidth(QString(), 120);
    p.UserDef3 = fixedWidth(QString(), 120);
    QByteArray out;
    // Each caption is appended to its `UserDef` header in parentheses, and an empty caption leaves
    // the bare name. The caption `a,b` makes the whole header cell quoted.
    CsvFormat::appendHeader(out, {QStringLiteral("Birthday"), QString(), QStringLiteral("a,b")});
    CsvFormat::appendPerson(out, p);
    // Rows end in CR LF; a cell is quoted only when it holds a comma, a quote, a line break or
    // leading spaces.
    QCOMPARE(out, QByteArray("LastName,FirstName,Postal,Email,Telephone,UserDef1 (Birthday),UserDef2,\"UserDef3 (a,b)\"\r\n"
                             "\"  O\"\"Neil\",\"Ann, Marie\",\"1 Road\r\nTown\",ann@example.org,,\xc3\xa9,,\r\n"));
}

void TestCsvFormat::valuesAsExportedBytes_data()
{
    QTest::addColumn<QString>("stored");   // the e-mail field as the book holds it, before its padding
    QTest::addColumn<QByteArray>("cell");  // the bytes the export writes for it
    QTest::addColumn<QString>("imported"); // what the import of the export gives back

    // The formula gets a leading apostrophe, and its embedded quotes also make the cell quoted
    // with doubled quotes; the import strips that one apostrophe again.
    QTest::newRow("formula") << "=HYPERLINK(\"x\")" << QByteArray("\"'=HYPERLINK(\"\"x\"\")\"") << "=HYPERLINK(\"x\")";
    // Only a telephone number: digits, spaces and "+ - ( ) . /" run as no formula.
    QTest::newRow("telephone number") << "+49 30 1234" << QByteArray("+49 30 1234") << "+49 30 1234";
    QTest::newRow("telephone number, every sign") << "+1 (555) 010-99.12/3" << QByteArray("+1 (555) 010-99.12/3")
                                                  << "+1 (555) 010-99.12/3";
    // A value of signs and digits alone is left bare, as the telephone rule allows.
    QTest::newRow("signs and digits only") << "-2+3" << QByteArray("-2+3") << "-2+3";
    // Signs without any digit do not count as a telephone number, so the apostrophe is added.
    QTest::newRow("signs without a digit") << "+-" << QByteArray("'+-") << "+-";
    QTest::newRow("telephone number with a word") << "+45 1234 ext 5" << QByteArray("'+45 1234 ext 5") << "+45 1234 ext 5";
    // An apostrophe the person typed before a number or a formula gains one more, so the import's
    // removal of one gives back the typed text.
    QTest::newRow("own apostrophe before a telephone number") << "'+45 1234" << QByteArray("''+45 1234") << "'+45 1234";
    QTest::newRow("at") << "@SUM(A1)" << QByteArray("'@SUM(A1)") << "@SUM(A1)";
    QTest::newRow("tab") << "\t=1" << QByteArray("'\t=1") << "\t=1";
    // A leading CR is guarded with the apostrophe, and the line break also forces quotes around
    // the cell.
    QTest::newRow("carriage return") << "\r=1" << QByteArray("\"'\r=1\"") << "\r=1";
    QTest::newRow("own apostrophe before a formula") << "''=1" << QByteArray("'''=1") << "''=1";
    // An apostrophe that precedes no formula sign is left alone in both directions.
    QTest::newRow("own apostrophe") << "'quoted'" << QByteArray("'quoted'") << "'quoted'";
    // Only a value's first character is checked; formula signs later in the text cause nothing.
    QTest::newRow("formula character inside") << "a=b-c" << QByteArray("a=b-c") << "a=b-c";
    QTest::newRow("leading spaces") << "  lead" << QByteArray("\"  lead\"") << "  lead";
    // The leading space is what triggers quoting here; the value is not treated as a formula and
    // gains no apostrophe.
    QTest::newRow("space before a formula") << " =1" << QByteArray("\" =1\"") << " =1";
    // Trailing spaces cannot be told from the field's padding: the export leaves them out.
    QTest::newRow("trailing spaces") << "trail  " << QByteArray("trail") << "trail";
    // Leading spaces are kept by quoting while the trailing ones are cut, so `  both  ` returns as
    // `  both`.
    QTest::newRow("spaces around") << "  both  " << QByteArray("\"  both\"") << "  both";
}

// The cell of one value in our export, byte for byte, and what our import makes of it.
void TestCsvFormat::valuesAsExportedBytes()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, cell);
    QFETCH(QString, imported);
    PersonRecord p;
    // Every field is first filled with its padded empty value, so the row shows empty cells
    // instead of whatever a default `PersonRecord` holds.
    for (const PersonField &field : personFields())
        p.*field.member = fixedWidth(QString(), field.width());
    p.LastName = fixedWidth(QStringLiteral("Lee"), 120);
    p.Email = fixedWidth(stored, 120);
    QByteArray out;
    // An empty caption list gives the bare header. Its size marks where the person's row starts,
    // so the comparison sees only that row.
    CsvFormat::appendHeader(out, {});
    const qsizetype header = out.size();
    CsvFormat::appendPerson(out, p);
    // The e-mail field is the fourth of eight columns: three cells before it, four after it.
    QCOMPARE(out.mid(header), "Lee,,," + cell + ",,,,\r\n");
    // Reading the export back tests the round trip; this input has our own export's header, so its
    // apostrophes are the ones `read` takes off.
    const ExchangeRead read = CsvFormat::read(out, {});
    QCOMPARE(notesText(read.problems), QStringList());
    QCOMPARE(read.persons.size(), 1);
    QCOMPARE(read.persons.first().values.Email, imported);
}

// Only our own export's apostrophes are ours to take off.
void TestCsvFormat::formulasFromOtherProgramsStayAsWritten()
{
    // A first column LastName does not make a file our own: its apostrophes stay, and its
    // address's bare line feeds become the book's breaks.
    const ExchangeRead like = CsvFormat::read("LastName,Email,Address\r\nLee,'=1,\"1 Road\nTown\"\r\n", {});
    // The header's first column is `LastName`, but the columns after it differ from the export's
    // order.
    QCOMPARE(like.persons.size(), 1);
    QCOMPARE(like.persons.first().values.Email, QStringLiteral("'=1"));
    QCOMPARE(like.persons.first().values.Postal, QStringLiteral("1 Road\r\nTown"));

    // Under another program's headers, an apostrophe before a telephone number is kept just like
    // one before a formula.
    const ExchangeRead read = CsvFormat::read("Last Name,E-mail Address,Mobile Phone\r\nLee,'=1,'+49 30 1\r\n", {});
    QCOMPARE(read.persons.size(), 1);
    QCOMPARE(read.persons.first().values.Email, QStringLiteral("'=1"));
    QCOMPARE(read.persons.first().values.Telephone, QStringLiteral("'+49 30 1"));
}

void TestCsvFormat::mapsHeadersOfOtherPrograms_data()
{
    QTest::addColumn<QString>("file");
    // Only the first person's fields are compared, in the order listed here.
    QTest::addColumn<QStringList>("first");  // last, first, postal, e-mail, telephone
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<int>("persons");

    // The fixture is not valid UTF-8, so `read` falls back to Windows-1252 and says so as the
    // first problem, ahead of the unused-column note.
    QTest::newRow("mail program, Windows code page")
        << "mail-program.csv"
        << QStringList{"Dupr\u00e9", "Ren\u00e9e", "4 rue de l'\u00c9glise\r\nB\u00e2timent A\r\n75001 Paris\r\nFrance",
                       "renee@example.fr", "+33 1 23 45 67 89"}
        << QStringList{"a further e-mail address (renee.work@example.fr) dropped"}
        << QStringList{"the file is not UTF-8; read as Windows-1252",
                       "columns not used: \"Middle Name\", \"Title\", \"Birthday\", \"Notes\""}
        << 2;
    QTest::newRow("another mail program, UTF-8, line feeds")
        << "mail-program-2.csv"
        << QStringList{"Nakamura", "Zo\u00eb", "1-2-3 Shibuya\r\nFlat 5\r\nTokyo 150-0002\r\nJapan", "zoe@example.org",
                       "+81 90 1234 5678"}
        << QStringList{} << QStringList{"columns not used: \"Nickname\", \"Web Page 1\", \"Notes\""} << 2;
    QTest::newRow("web address book, byte-order mark")
        << "web-address-book.csv"
        << QStringList{"Johnson", "Katherine", "5 Langley Road\r\nHampton VA 23681\r\nUSA", "kj@example.com",
                       "+1 757 555 0123"}
        << QStringList{"a further e-mail address (kj@example.gov) dropped"}
        << QStringList{"columns not used: \"Additional Name\", \"Nickname\", \"Address 1 - Type\", \"Group Membership\""}
        << 1;
    // Numbered e-mail and telephone columns beyond the first are each reported as a dropped value,
    // in column order, with no problem for the file.
    QTest::newRow("web address book, numbered values beyond three")
        << "web-many-values.csv"
        << QStringList{"Jemison", "Mae", "", "mae@example.com", "+1 312 555 0101"}
        << QStringList{"a further e-mail address (mae@example.org) dropped", "a further e-mail address (mae@example.net) dropped",
                       "a further e-mail address (mae.4@example.com) dropped", "a further e-mail address (mae.5@example.com) dropped",
                       "a further telephone number (+1 312 555 0102) dropped", "a further telephone number (+1 312 555 0103) dropped",
                       "a further telephone number (+1 312 555 0104) dropped", "a further telephone number (+1 312 555 0111) dropped"}
        << QStringList{}
        << 2;
}

void TestCsvFormat::mapsHeadersOfOtherPrograms()
{
    QFETCH(QString, file);
    QFETCH(QStringList, first);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, problems);
    QFETCH(int, persons);
    // `TEST_DATA_DIR` comes from the build, and the fixtures are read from its `exchange`
    // subdirectory.
    const ExchangeRead read = CsvFormat::read(readFile(QStringLiteral(TEST_DATA_DIR "/exchange/") + file), {});
    QCOMPARE(notesText(read.problems), problems);
    QCOMPARE(read.persons.size(), persons);
    const PersonRecord &v = read.persons.first().values;
    QCOMPARE((QStringList{v.LastName, v.FirstName, v.Postal, v.Email, v.Telephone}), first);
    QCOMPARE(droppedOf(read.persons.first()), dropped);
    QCOMPARE(read.persons.first().line, 2);
}

void TestCsvFormat::columnNamedByTheBooksCaptionFillsItsField()
{
    // The second caption, `Birthday`, matches the `BIRTHDAY` header regardless of case and fills
    // `UserDef2`.
    const ExchangeRead read = CsvFormat::read("Last Name,BIRTHDAY,userdef3 (Pet)\nSmith,1970-01-01,Rex\n",
                                              {QString(), QStringLiteral("Birthday"), QString()});
    QCOMPARE(notesText(read.problems), QStringList());
    QCOMPARE(read.persons.first().values.UserDef2, QStringLiteral("1970-01-01"));
    // A `userdef3 (Pet)` header fills `UserDef3` by its field name. The caption in parentheses is
    // returned per person in `captions[2]`, even though the book's third caption is empty.
    QCOMPARE(read.persons.first().values.UserDef3, QStringLiteral("Rex"));
    QCOMPARE(read.persons.first().captions[2], QStringLiteral("Pet"));
}

void TestCsvFormat::addressLineBreaks_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("postal");
    // Under another program's header, a bare LF and a bare CR in the address each become CR LF.
    QTest::newRow("another program's bare line feed becomes CR LF")
        << QByteArray("Last Name,Address 1 - Formatted\r\nDoe,\"1 Main St\nApt 2\rTown\"\r\n")
        << QString("1 Main St\r\nApt 2\r\nTown");
    QTest::newRow("CR CR LF is one break")
        << QByteArray("Last Name,Address 1 - Formatted\r\r\nDoe,\"1 Main St\r\r\nTown\"\r\r\n")
        << QString("1 Main St\r\nTown");
    // A header starting `LastName,FirstName,Postal` reads as our export, so the address keeps its
    // LF and CR unchanged.
    QTest::newRow("our own export keeps every byte")
        << QByteArray("LastName,FirstName,Postal\r\nDoe,Jo,\"1 Main St\nApt 2\rTown\"\r\n")
        << QString("1 Main St\nApt 2\rTown");
}

void TestCsvFormat::addressLineBreaks()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, postal);
    const ExchangeRead read = CsvFormat::read(csv, {});
    QCOMPARE(read.persons.size(), 1);
    QCOMPARE(read.persons.first().values.Postal, postal);
}

void TestCsvFormat::brokenInputIsReported_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("persons");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("unclosed quote") << QByteArray("Last Name\nA\n\"B\nC\n") << 1
                                    << QStringList{"line 3: a quoted field is not closed before the end of the file; its row was not read"};
    // Without a name column nothing is read, and this single problem is the only report.
    QTest::newRow("no name column") << QByteArray("Colour,Size\nred,2\n") << 0
                                    << QStringList{"the header row names no name column (such as \"Last Name\", \"First Name\" or \"Name\"); nothing was read"};
    // The surplus field is cut with a note, but the row itself is still read.
    QTest::newRow("long row") << QByteArray("Last Name\nA,extra\n") << 1
                              << QStringList{"line 2: more fields than the header names; the rest was not read"};
    QTest::newRow("empty") << QByteArray() << 0 << QStringList{"no header row found"};
    QByteArray junk;
    // Because 7919 is odd, each run of 256 values of `i` gives every byte value once, so the data
    // cannot be valid UTF-8.
    for (int i = 0; i < 65536; ++i)
        junk += char((i * 7919 + 13) % 256);
    QTest::newRow("binary junk") << junk << 0 << QStringList{"the file is not UTF-8; read as Windows-1252", "the header row names no name column (such as \"Last Name\", \"First Name\" or \"Name\"); nothing was read"};
}

void TestCsvFormat::brokenInputIsReported()
{
    QFETCH(QByteArray, input);
    QFETCH(int, persons);
    QFETCH(QStringList, problems);
    const ExchangeRead read = CsvFormat::read(input, {});
    QCOMPARE(read.persons.size(), persons);
    QCOMPARE(notesText(read.problems), problems);
}

// The note is data, worded by noteText() as the reader once worded it.
void TestCsvFormat::readerNotesCarryTheirKindAndData_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ExchangeNote>("expected");
    QTest::addColumn<QString>("text");
    // Notes are compared as data, kind plus line, and separately as the text `noteText` makes of
    // them.
    QTest::newRow("at a line") << QByteArray("Last Name\nSmith\nJones,x\n") << readerNote(ExchangeNote::What::MoreFieldsThanHeader, 3)
                               << "line 3: more fields than the header names; the rest was not read";
    ExchangeNote unused = readerNote(ExchangeNote::What::ColumnsNotUsed);
    unused.items = QStringList{"Shoe Size", "Pet"};
    QTest::newRow("columns named") << QByteArray("Last Name,Shoe Size,Pet\nSmith,9,Rex\n") << unused
                                   << "columns not used: \"Shoe Size\", \"Pet\"";
    // A dropped value belongs to the person, not the file; the expected note holds the value
    // `Acme` with a zero line.
    QTest::newRow("value of a person") << QByteArray("Last Name,Company\nSmith,Acme\n")
                                       << readerNote(ExchangeNote::What::OrganisationDropped, 0, "Acme")
                                       << "the organisation (Acme) dropped";
}

void TestCsvFormat::readerNotesCarryTheirKindAndData()
{
    QFETCH(QByteArray, input);
    QFETCH(ExchangeNote, expected);
    QFETCH(QString, text);
    const ExchangeRead read = CsvFormat::read(input, {});
    // File-level problems come first, then the first person's dropped notes. Each case is built so
    // that its expected note is the first of these.
    const QList<ExchangeNote> notes = read.problems + (read.persons.isEmpty() ? QList<ExchangeNote>() : read.persons.first().dropped);
    QVERIFY2(!notes.isEmpty(), "no note");
    QCOMPARE(notes.first(), expected);
    QCOMPARE(noteText(notes.first()), text);
}

void TestCsvFormat::rowsWithoutNamesTakeTheirKeyFromWhatTheyHave_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("dropped");
    // Every row below carries the five columns of this header; empty cells stand for absent
    // values.
    const QByteArray header = "First Name,Last Name,Display Name,E-mail Address,Mobile Phone\r\n";
    // The full name splits on its run of spaces into first name Anna and last name Smith, and the
    // note says where the key came from.
    QTest::newRow("display name") << header + ",,Anna  Smith,," << "Smith" << "Anna"
                                  << QStringList{"no name given; the key was taken from the full name"};
    // Names of only spaces count as empty. The e-mail address is used ahead of the telephone
    // number that the row also has.
    QTest::newRow("e-mail") << header + " , ,,x@example.org,+1 555" << "x@example.org" << ""
                            << QStringList{"no name given; the key was taken from the e-mail address"};
    // With neither a name nor an e-mail address, the telephone number becomes the last name.
    QTest::newRow("telephone") << header + ",,,,+1 555" << "+1 555" << ""
                               << QStringList{"no name given; the key was taken from the telephone number"};
    // One name is a name: the row is not nameless ("Smith,", ", Anna").
    QTest::newRow("only a last name") << header + ",Smith,,smith@example.org," << "Smith" << "" << QStringList{};
    QTest::newRow("only a first name") << header + "Anna,,,anna@example.org,+1 555" << "" << "Anna" << QStringList{};
    // First column LastName, but not our own export: the row is another program's, and a
    // nameless one takes its key from what it has.
    QTest::newRow("LastName first, not our export")
        << QByteArray("LastName,Email,Telephone\r\n,x@example.org,'+1 555\r\n") << "x@example.org" << ""
        << QStringList{"no name given; the key was taken from the e-mail address"};
    // A person from our own export is kept without names, and no key is made up for it.
    QTest::newRow("our own export keeps a person without names")
        << QByteArray("LastName,FirstName,Postal,Email\r\n,,,x@example.org\r\n") << "" << "" << QStringList{};
}

void TestCsvFormat::rowsWithoutNamesTakeTheirKeyFromWhatTheyHave()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, last);
    QFETCH(QString, first);
    QFETCH(QStringList, dropped);
    const ExchangeRead read = CsvFormat::read(csv, {});
    // Each case has exactly one data row, so the first person is the only one.
    QCOMPARE(read.persons.size(), 1);
    QCOMPARE(read.persons.first().values.LastName, last);
    QCOMPARE(read.persons.first().values.FirstName, first);
    QCOMPARE(notesText(read.persons.first().dropped), dropped);
}

// Builds `main` without a GUI application; all slots declared in the class run, including the pair
// defined after this line.
QTEST_GUILESS_MAIN(TestCsvFormat)
// Each layout's columns land in the book's fields, the person's first row field by field; what
// goes nowhere is named: dropped values, columns that held values beside empty fields, rows
// with nothing in them.
void TestCsvFormat::readsTheColumnsOfCommonLayouts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("captions");
    // Eight expected values per case, compared in the order written here against the first person
    // read.
    QTest::addColumn<QStringList>("fields");  // last, first, postal, e-mail, telephone, user 1 to 3
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("unused");
    // `skipped` lists the file lines of rows that were left out for having nothing usable.
    QTest::addColumn<QList<int>>("skipped");
    // Reads a fixture from the `exchange` test data directory by its file name.
    const auto fixture = [](const char *name) { return readFile(QStringLiteral(TEST_DATA_DIR "/exchange/") + QLatin1String(name)); };
    // Three empty captions give the book no user field that a column could fill by caption.
    const QStringList none{"", "", ""};

    QTest::newRow("web mail sections") << fixture("web-mail-sections.csv") << none
        << QStringList{"Earhart", "Amelia", "22 Hangar Road\r\nAtchison KS 66002", "amelia@example.org", "+1 555 0100", "", "", ""}
        << QStringList{"a further e-mail address (amelia.work@example.org) dropped", "a further telephone number (+1 555 0199) dropped"}
        << QStringList{} << QList<int>{};
    QTest::newRow("desktop address book's home address") << fixture("desktop-home-address.csv") << none
        << QStringList{"Meitner", "Lise", "Kaiser-Wilhelm-Str. 1\r\n14195 Berlin\r\nGermany", "lise@example.org", "", "", "", ""}
        << QStringList{} << QStringList{} << QList<int>{};
    QTest::newRow("British web mail's town, county and post code") << fixture("british-web-mail.csv") << none
        << QStringList{"Lovelace", "Ada", "12 St James Square\r\nLondon Greater London SW1Y 4JH", "ada@example.org", "", "", "", ""}
        << QStringList{} << QStringList{} << QList<int>{};
    // With no personal names, the organisation gives the key and lands in the last name, and the
    // work address fills `Postal`.
    QTest::newRow("a company's row keeps its work address") << fixture("business-address.csv") << none
        << QStringList{"Example Bakery Ltd", "", "1 Mill Lane\r\nLeeds LS1 1AA\r\nUnited Kingdom", "", "", "", "", ""}
        << QStringList{"no name given; the key was taken from the organisation"} << QStringList{} << QList<int>{};
    // With no caption to match, the `Geburtstag` column is reported as unused.
    QTest::newRow("German club list, birthday without a field") << fixture("club-list-de.csv") << none
        << QStringList{QStringLiteral("Kr\u00e4mer"), "Anke", "", "anke@example.de", "0170 1234567", "", "", ""}
        << QStringList{} << QStringList{"Geburtstag"} << QList<int>{};
    // Captioning the second user field `Birthday` makes that fixture's `Geburtstag` column fill
    // `UserDef2` and leaves no column unused.
    QTest::newRow("German club list, a field captioned for birthdays") << fixture("club-list-de.csv")
        << QStringList{"", "Birthday", ""}
        << QStringList{QStringLiteral("Kr\u00e4mer"), "Anke", "", "anke@example.de", "0170 1234567", "", "03.04.1981", ""}
        << QStringList{} << QStringList{} << QList<int>{};
    // Captions steer a column into a user field. Here the work-phone number stays the telephone,
    // while the mobile number, company and birthday fill `UserDef1` to `UserDef3`.
    QTest::newRow("telephone kinds into captioned fields") << fixture("phone-kinds-de.csv") << QStringList{"Mobile", "Firma", "Geburtstag"}
        << QStringList{"Lemper", "Ute", "", "", "030 1111111", "0170 2222222", "Example GmbH", "01.02.1963"}
        << QStringList{} << QStringList{} << QList<int>{};
    // Without matching captions, the mobile number takes the telephone field, and the other number
    // and the organisation are dropped with notes.
    QTest::newRow("telephone kinds, no captioned field") << fixture("phone-kinds-de.csv") << QStringList{"Work e-mail", "Homepage", ""}
        << QStringList{"Lemper", "Ute", "", "", "0170 2222222", "", "", ""}
        << QStringList{"the organisation (Example GmbH) dropped", "a further telephone number (030 1111111) dropped"}
        << QStringList{"Geburtstag"} << QList<int>{};
    QTest::newRow("rows with nothing usable") << fixture("nothing-usable.csv") << none
        << QStringList{"Unit 4", "", "Unit 4\r\nHarbour Estate", "", "", "", "", ""}
        << QStringList{"no name given; the key was taken from the address"} << QStringList{"Notes"} << QList<int>{4, 5};
    // A column without a name never fills a field whose caption is blank or spaces.
    QTest::newRow("blank header, blank captions") << QByteArray("Last Name,,First Name, \r\nSmith,secret,Anna,hidden\r\n")
        << QStringList{"", "  ", ""} << QStringList{"Smith", "Anna", "", "", "", "", "", ""}
        << QStringList{} << QStringList{} << QList<int>{};
    // The numbered `E-mail 1 - Value` column takes the e-mail field although it comes after
    // `Secondary Email`, which is dropped instead.
    QTest::newRow("numbered first e-mail before a plain secondary one")
        << QByteArray("Name,Secondary Email,E-mail 1 - Value\r\nAnn Lee,second@example.org,first@example.org\r\n") << none
        << QStringList{"Lee", "Ann", "", "first@example.org", "", "", "", ""}
        << QStringList{"no name given; the key was taken from the full name", "a further e-mail address (second@example.org) dropped"}
        << QStringList{} << QList<int>{};
}

void TestCsvFormat::readsTheColumnsOfCommonLayouts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, unused);
    QFETCH(QList<int>, skipped);
    // The fixture's caption list must have at least three entries; only those three are passed as
    // the book's user-field captions.
    const ExchangeRead read = CsvFormat::read(bytes, {captions.at(0), captions.at(1), captions.at(2)});
    QVERIFY(!read.persons.isEmpty());
    const PersonRecord &v = read.persons.first().values;
    QCOMPARE((QStringList{v.LastName, v.FirstName, v.Postal, v.Email, v.Telephone, v.UserDef1, v.UserDef2, v.UserDef3}), fields);
    QCOMPARE(droppedOf(read.persons.first()), dropped);
    QStringList unusedNames;
    for (const UnusedColumn &column : read.unusedColumns)
        unusedNames.append(column.name);
    QCOMPARE(unusedNames, unused);
    QCOMPARE(read.skippedLines, skipped);
}

#include "tst_csvformat.moc"
