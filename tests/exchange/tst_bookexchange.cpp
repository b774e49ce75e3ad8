/*
 * Tests the exchange of persons between a book file and vCard or CSV text through BookExchange,
 * checking the stored bytes, the keys and the summary that ImportReport renders. Books are built
 * byte by byte with HandBuilt or copied from test data into a temporary directory. init empties
 * that directory before each test, and Book opens each file, loading the header only when the file
 * exists. Imports go through importText or importPersons, optionally with a column map and an
 * encoding, and tests then decode slots at RecordPosition. Format and encoding detection and the
 * lost-column rule are also called directly.
 */
#include "exchange/bookexchange.h"
#include "mainwindow/importreport.h"
#include "bookbytes.h"
#include "storage/codepage.h"

#include <QStringEncoder>
#include <QtTest>

#include <algorithm>
#include <tuple>

using namespace BookFormat;
using namespace Qt::StringLiterals;

namespace {

// Bytes first to last: a lone LF (after 0x09) and a lone CR (before 0x0E) among them. The five
// that Windows-1252 leaves undefined are no characters; an import stores "?" for them.
QByteArray byteRun(int first, int last)
{
    // Keeps each byte of the range except the five that Windows-1252 leaves undefined, in rising
    // order. byteRun(0x01, 0xFF) holds 250 bytes and byteRun(0x80, 0x9F) holds 27.
    QByteArray run;
    for (int b = first; b <= last; ++b) {
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
            run += char(b);
    }
    return run;
}

// Every byte 0x01 to 0xFF that stands for a character in the postal address of three persons
// and in the three captions of one of two books; in the fields that hold one line, every byte
// but the control characters, which no import stores there.
enum class Controls { Kept, AsImported };

// A single-line field's bytes as the import stores them: tab and breaks as a space, the other
// control characters gone.
QByteArray asImported(QByteArray line)
{
    // CRLF is replaced first, so the pair becomes one space, not two. Each remaining tab, LF, VT,
    // FF or CR then becomes a space of its own: "<a\tb\r\n>" gives "<a b >".
    line.replace("\r\n", " ");
    for (char &c : line) {
        if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            c = ' ';
    }
    // Drops the control bytes that are left, 0x01 to 0x1F and DEL. The cast to uchar stops bytes
    // from 0x80 up from reading as negative and being dropped with them.
    line.removeIf([](char c) { return uchar(c) < 0x20 || c == 0x7F; });
    return line;
}

// Builds a three-person book with every flag set, whose captions and persons together hold each
// defined byte. lowCaptions chooses which part of the byte range the captions carry. controls
// chooses whether the single-line fields keep their control bytes or hold them as asImported
// leaves them.
QByteArray everyByteBook(bool lowCaptions, Controls controls)
{
    HandBuilt::Header h;
    h.count = 3;
    h.flags = {1, 1, 1, 1, 1, 1};
    // Either choice gives 165 bytes: 0x01 to 0xAA is 170 less the five undefined bytes, and 0xAB
    // to 0xFF is 85 with 0x01 to 0x50 adding 80.
    const QByteArray captions = lowCaptions ? byteRun(0x01, 0xAA) : byteRun(0xAB, 0xFF) + byteRun(0x01, 0x50);
    // Cuts the caption bytes into pieces of 57, the third only 51 long; the brackets bring each to
    // at most 59 characters.
    for (int i = 0; i < 3; ++i)
        h.captions[i] = "[" + captions.mid(i * 57, 57) + "]";
    QList<QByteArray> records;
    // Between them the three ranges cover 0x01 to 0xFF, one range per person.
    const QList<QPair<int, int>> ranges = {{0x01, 0x60}, {0x61, 0xB8}, {0xB9, 0xFF}};
    for (int k = 0; k < 3; ++k) {
        // The brackets mark the run's ends, and the CRLF sits just before the closing one. The
        // first person's run is 96 bytes, 100 with the marks.
        const QByteArray run = "<" + byteRun(ranges[k].first, ranges[k].second) + "\r\n>";
        const QByteArray line = controls == Controls::Kept ? run : asImported(run);
        // The third value always keeps the run untouched. With Controls::AsImported every other
        // value is the single-line form, and the second value has "!" appended.
        HandBuilt::Person p{line, line + "!", run, line, line, line, line, line};
        // HandBuilt::slot turns the values into one record's bytes; the book gets the header
        // followed by the three slots in this order.
        records.append(HandBuilt::slot(p));
    }
    return HandBuilt::book(HandBuilt::header(h), records);
}

// A book's header, then its slots sorted by their bytes.
QList<QByteArray> headerAndSlotsSorted(const QByteArray &book)
{
    // Takes RecordSize bytes at each Stride after the header. Sorting makes the comparison blind
    // to person order. The header is put in front only after the sort, so it stays first and is
    // compared as it is.
    QList<QByteArray> parts;
    for (qsizetype at = HandBuilt::HeaderSize; at < book.size(); at += HandBuilt::Stride)
        parts.append(book.mid(at, HandBuilt::RecordSize));
    std::sort(parts.begin(), parts.end());
    parts.prepend(book.left(HandBuilt::HeaderSize));
    return parts;
}

// Opens a BookModule on the given file layer and path. A path with no file yet gives a module with
// nothing loaded. An existing file's header must load without error, LoadHeader returning false on
// success.
struct Book {
    BookModule module;
    explicit Book(const QString &path, std::unique_ptr<FileLayer> file = std::make_unique<PosixFileLayer>())
        : module(std::move(file))
    {
        module.BookPath = path;
        if (QFile::exists(path))
            QVERIFY(!module.LoadHeader());
    }
};

BookExchange::Summary importText(BookModule &book, const QByteArray &bytes,
                                 BookExchange::Format format = BookExchange::Format::VCard)
{
    return BookExchange::importPersons(book, {{QStringLiteral("in"), bytes, format, {}, {}}}, false);
}

// The refused persons as the summary lists them.
QStringList duplicates(const BookExchange::Summary &summary)
{
    // One line per refused person in the form "key (source, line N)", where N is the line on which
    // its card or row began.
    QStringList list;
    for (const BookExchange::Duplicate &duplicate : summary.duplicates)
        list.append(QStringLiteral("%1 (%2, line %3)").arg(duplicate.key, duplicate.source).arg(duplicate.line));
    return list;
}

} // namespace

class TestBookExchange : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void everyByteSurvivesExportAndImport_data();
    void everyByteSurvivesExportAndImport();
    void duplicatesAreRefusedAndReported();
    void nothingImportedLeavesBookUnchanged_data();
    void nothingImportedLeavesBookUnchanged();
    void overlongAndForeignValuesAreReported();
    void exportOfOnePerson();
    void csvHeaderNamesCaptionsWithoutPadding();
    void cardsWithoutNamesBecomeDistinctPersons();
    void lettersBeyondTheCodePageAreSpelledInLatin();
    void namesWithNoLatinSpellingAreToldApart();
    void reportListsAScreenfulPerPerson_data();
    void reportListsAScreenfulPerPerson();
    void keysComeBackFromOurOwnExport_data();
    void keysComeBackFromOurOwnExport();
    void detectsExchangeFilesByTheirFirstBytes_data();
    void detectsExchangeFilesByTheirFirstBytes();
    void namesTheFieldsItFilledThatTheBookHides();
    void configuredOptionsStayAsTheyWere_data();
    void configuredOptionsStayAsTheyWere();
    void filesOtherProgramsWrote_data();
    void filesOtherProgramsWrote();
    void headersOfMailProgramsInOtherLanguages_data();
    void headersOfMailProgramsInOtherLanguages();
    void columnsMappedByTheUser();
    void controlCharactersNeverReachSingleLineFields_data();
    void controlCharactersNeverReachSingleLineFields();
    void encodingsAreDetectedAndNamed_data();
    void encodingsAreDetectedAndNamed();
    void russianMailProgramMappedInItsEncoding();
    void macRomanCardWithoutCharset();
    void undefinedBytesAreNeverStored_data();
    void undefinedBytesAreNeverStored();
    void captionedFieldsTakeTheirKind_data();
    void captionedFieldsTakeTheirKind();
    void fileWithoutNamesIsImportedByAnEmailOnlyMap();
    void rowsWithNothingAreSkippedAndCounted();
    void columnsAreLostBesideTheBooksEmptyFields_data();
    void columnsAreLostBesideTheBooksEmptyFields();

private:
    // One directory serves the whole test object; path() names files inside it.
    QTemporaryDir m_dir;
    QString path(const char *name) { return m_dir.filePath(QLatin1String(name)); }
};

// Runs before each test function and before each of its data rows, removing the books left by
// earlier runs, so each Book opened by name starts from the bytes the test itself wrote.
void TestBookExchange::init()
{
    QVERIFY(m_dir.isValid());
    // Removes files only, so the directory stays valid for the next test.
    for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files))
        QFile::remove(m_dir.filePath(name));
}

// Each format and separator runs with both parts of the byte range in the captions. The CSV rows
// carry a version of 0, which the export options take along unchanged.
void TestBookExchange::everyByteSurvivesExportAndImport_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("version");
    QTest::addColumn<char>("separator");
    QTest::addColumn<bool>("lowCaptions");
    for (bool low : {true, false}) {
        const char *captions = low ? " captions 01-AA" : " captions AB-FF";
        QTest::addRow("vCard 4.0%s", captions) << int(BookExchange::Format::VCard) << int(VCard::Version::V4) << ',' << low;
        QTest::addRow("vCard 3.0%s", captions) << int(BookExchange::Format::VCard) << int(VCard::Version::V3) << ',' << low;
        QTest::addRow("CSV, commas%s", captions) << int(BookExchange::Format::Csv) << 0 << ',' << low;
        QTest::addRow("CSV, semicolons%s", captions) << int(BookExchange::Format::Csv) << 0 << ';' << low;
    }
}

// Every byte a book holds comes back from our own export; the control characters of fields
// that hold one line, which no import stores, come back as the import stores them, and the
// summary says so.
void TestBookExchange::everyByteSurvivesExportAndImport()
{
    QFETCH(int, format);
    QFETCH(int, version);
    QFETCH(char, separator);
    QFETCH(bool, lowCaptions);
    // Two passes: in the first the single-line fields hold what an import stores, in the second
    // their raw control bytes. Either way the imported book must equal the AsImported book.
    for (const Controls controls : {Controls::AsImported, Controls::Kept}) {
        // Removes the first pass's FROM.TLM and TO.TLM; otherwise the second import would find its
        // three persons already in TO.TLM.
        init();
        const QByteArray original = everyByteBook(lowCaptions, controls);
        writeFile(path("FROM.TLM"), original);
        Book from(path("FROM.TLM"));
        QByteArray exported;
        int count = 0;
        // The empty third member exports every person; exportOfOnePerson sets it to a key to
        // export that person alone.
        BookExchange::ExportOptions options{BookExchange::Format(format), VCard::Version(version), {}, separator};
        // exportPersons returns false when it succeeds, as LoadHeader and ReadKeys do in this
        // file.
        QVERIFY(!BookExchange::exportPersons(from.module, options, exported, count));
        QCOMPARE(count, 3);

        Book to(path("TO.TLM"));
        const BookExchange::Summary summary = importText(to.module, exported, BookExchange::Format(format));
        QCOMPARE(summary.added, 3);
        // Neither pass may report a problem; only the changes differ.
        QCOMPARE(ImportReport::noteLines(summary.problems), QStringList());
        // In the first pass nothing needs changing. In the second, each of the three persons gets
        // one note for each of its seven single-line fields whose control bytes were removed: the
        // two names, the e-mail, the telephone and the three user fields, so 3 × 7 = 21 notes.
        if (controls == Controls::AsImported)
            QCOMPARE(ImportReport::noteLines(summary.changes), QStringList());
        else
            QCOMPARE(summary.changes.size(), 3 * 7);
        // Byte for byte: the header but for nothing, and every slot, in the order the export
        // wrote the persons (the list's).
        QCOMPARE(headerAndSlotsSorted(readFile(path("TO.TLM"))), headerAndSlotsSorted(everyByteBook(lowCaptions, Controls::AsImported)));
        // The in-memory headers must also decode alike, captions and flags included.
        QCOMPARE(to.module.Header, from.module.Header);
    }
}

void TestBookExchange::duplicatesAreRefusedAndReported()
{
    HandBuilt::Header h;
    h.count = 1;
    h.flags = {1, 1, 0, 0, 0, 0};
    writeFile(path("BOOK.TLM"), HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Smith", "Anna"})}));
    Book book(path("BOOK.TLM"));
    const QByteArray cards = "BEGIN:VCARD\r\nN:Smith;Anna\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:  smith;anna\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:smith;anna\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:Brown;Bob\r\nEND:VCARD\r\n";
    const BookExchange::Summary summary = importText(book.module, cards);
    QCOMPARE(summary.added, 2);
    QCOMPARE(duplicates(summary), (QStringList{"Smith, Anna (in, line 1)", "smith, anna (in, line 7)"}));
    // The person already in the book plus the two added.
    QCOMPARE(book.module.Header.PersonCount, 3);
    QStringList keys;
    QVERIFY(!book.module.ReadKeys(keys));
    QCOMPARE(keys, (QStringList{"Smith, Anna", "smith, anna", "Brown, Bob"}));
    // Another program's spaces around a name are not the user's: the stored names go without them.
    QCOMPARE(readFile(path("BOOK.TLM")).mid(RecordPosition(2), 13), QByteArray("smith, anna  "));
}

// Rows whose summary is empty are the ones on a failing medium; for them the test checks the
// outcome and the start of the report instead of the whole text.
void TestBookExchange::nothingImportedLeavesBookUnchanged_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("failingWrites");  // -1: a working medium
    QTest::addColumn<QString>("summary");

    QTest::newRow("only duplicates") << QByteArray("BEGIN:VCARD\nN:A;B\nEND:VCARD\n") << 1 << -1
                                     << "Added: 0\nRefused as duplicates: 1\nDuplicates:\n  A, B (in, line 1)\n";
    QTest::newRow("truncated") << QByteArray("BEGIN:VCARD\nN:C;D\n") << 1 << -1
                               << "Added: 0\nRefused as duplicates: 0\nProblems:\n"
                                  "  in: line 1: the card that begins here has no END:VCARD; it was not read\n  in: no vCard found\n";
    // A count of MaxPersons makes the book full: nothing is added, and the report names the limit
    // of 32767.
    QTest::newRow("full") << QByteArray("BEGIN:VCARD\nN:C;D\nEND:VCARD\n") << MaxPersons << -1
                          << "Nothing was imported: the book holds at most 32767 persons.\nRefused as duplicates: 0\n";
    // Two persons and writesBeforeFailure 0: the very first write fails.
    QTest::newRow("disk full") << QByteArray("BEGIN:VCARD\nN:C;D\nEND:VCARD\nBEGIN:VCARD\nN:E;F\nEND:VCARD\n") << 1 << 0
                               << QString();
    // writesBeforeFailure 1: one write goes through and the next one fails.
    QTest::newRow("header write fails") << QByteArray("BEGIN:VCARD\nN:C;D\nEND:VCARD\n") << 1 << 1 << QString();
}

void TestBookExchange::nothingImportedLeavesBookUnchanged()
{
    QFETCH(QByteArray, input);
    QFETCH(int, count);
    QFETCH(int, failingWrites);
    QFETCH(QString, summary);
    HandBuilt::Header h;
    h.count = count;  // a count beyond the slots present reads the rest as zeros
    h.flags = {1, 1, 0, 0, 0, 0};
    const QByteArray before = HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"A", "B"})});
    writeFile(path("BOOK.TLM"), before);
    auto file = std::make_unique<FailingFiles>();
    file->writesBeforeFailure = failingWrites;
    Book book(path("BOOK.TLM"), std::move(file));
    const BookHeader header = book.module.Header;
    const BookExchange::Summary result = importText(book.module, input);
    // The failure report starts with the write error, naming the book by its native path and
    // giving the medium's error text.
    if (summary.isEmpty()) {
        QCOMPARE(result.outcome.kind, BookOutcome::Failed);
        QVERIFY2(ImportReport::text(result).startsWith(QStringLiteral("Nothing was imported: Could not write the book file \"%1\":\nNo space left on device")
                                              .arg(QDir::toNativeSeparators(path("BOOK.TLM")))), qPrintable(ImportReport::text(result)));
    } else {
        QCOMPARE(ImportReport::text(result), summary);
    }
    // The in-memory header, count included, stays as loaded whichever row runs.
    QCOMPARE(book.module.Header, header);
    // The slots of a failed append may lie beyond the count; what the count covers is as before.
    QCOMPARE(readFile(path("BOOK.TLM")).left(before.size()), before);
}

// Imports into a new book one card with a 130-character e-mail, a second e-mail, a telephone
// holding a character outside Windows-1252, a photo, and user field 2 with a caption of its own.
void TestBookExchange::overlongAndForeignValuesAreReported()
{
    Book book(path("NEW.TLM"));
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lee;Ann\r\nEMAIL:" + QByteArray(130, 'e')
                            + "\r\nEMAIL:second@example.org\r\nTEL:\xe2\x98\x8e 555\r\nPHOTO:data:x\r\n"
                              "X-TOLLIMER-USERDEF2;X-CAPTION=Pet:Rex\r\nEND:VCARD\r\n";
    const BookExchange::Summary summary = importText(book.module, card);
    QCOMPARE(summary.added, 1);
    // The e-mail keeps its first 120 characters and the telephone's one foreign character becomes
    // one '?'. The second address and the photo are dropped, each named in a note.
    QCOMPARE(ImportReport::noteLines(summary.changes), (QStringList{"Lee, Ann: e-mail: cut from 130 to 120 characters",
                                           "Lee, Ann: telephone: characters outside Windows-1252 replaced by \"?\"",
                                           "Lee, Ann: a further e-mail address (second@example.org) dropped",
                                           "Lee, Ann: a photo dropped"}));
    // The notes are data: whose, which field, what happened, where the card began.
    const ExchangeNote &cut = summary.changes.first();
    QCOMPARE((std::tuple{cut.what, cut.key, cut.field, cut.count, cut.width, cut.line}),
             (std::tuple{ExchangeNote::What::Cut, QStringLiteral("Lee, Ann"), FieldId::Email, 130, 120, 1}));
    QCOMPARE(summary.changes.at(1).what, ExchangeNote::What::Replaced);
    QCOMPARE(summary.changes.at(1).field, FieldId::Telephone);
    // A book nobody configured starts as a new one does and shows what the import filled.
    const BookHeader &h = book.module.Header;
    // Postal, e-mail and telephone show, user 2 shows because the card filled it with the caption
    // Pet, and the unfilled user fields 1 and 3 stay hidden.
    QCOMPARE((QList<int>{h.ShowPostal, h.ShowEmail, h.ShowTelephone, h.ShowUserDef1, h.ShowUserDef2, h.ShowUserDef3}),
             (QList<int>{1, 1, 1, 0, 1, 0}));
    QCOMPARE(h.UserDef2Caption, fixedWidth(QStringLiteral("Pet"), 60));
    const QByteArray bytes = readFile(path("NEW.TLM"));
    QCOMPARE(bytes.mid(RecordPosition(1) + Email.offset, 120), QByteArray(120, 'e'));
    // One '?' stands for the one character, followed by the rest of the number.
    QCOMPARE(bytes.mid(RecordPosition(1) + Telephone.offset, 5), QByteArray("? 555"));
}

void TestBookExchange::exportOfOnePerson()
{
    // The test-data book is copied first, so the test works on a file of its own.
    writeFile(path("THREE.TLM"), readFile(QStringLiteral(TEST_DATA_DIR "/three.tlm")));
    Book book(path("THREE.TLM"));
    QByteArray out;
    int count = 0;
    // The third member names the only person to export, as CSV with commas.
    BookExchange::ExportOptions options{BookExchange::Format::Csv, VCard::Version::V4, QStringLiteral("Adams, Zed"), ','};
    QVERIFY(!BookExchange::exportPersons(book.module, options, out, count));
    QCOMPARE(count, 1);
    // A UTF-8 byte-order mark comes first, then the column names with each user field's caption in
    // parentheses. Lines end in CRLF, and empty fields are nothing between commas.
    QCOMPARE(out, QByteArray("\xEF\xBB\xBF" "LastName,FirstName,Postal,Email,Telephone,UserDef1 (Birthday),UserDef2 (Nickname),UserDef3 (Relation)\r\n"
                             "Adams,Zed,,zed@example.org,555-0101,,,\r\n"));
}

// A new book's captions are 60 spaces; a caption typed into such a box kept them before it.
void TestBookExchange::csvHeaderNamesCaptionsWithoutPadding()
{
    HandBuilt::Header h;
    h.count = 1;
    h.flags = {1, 1, 0, 1, 1, 0};
    // Caption 1 has 20 leading spaces and caption 2 is 60 spaces; caption 3 stays as HandBuilt
    // sets it.
    h.captions[0] = QByteArray(20, ' ') + "Spouse";
    h.captions[1] = QByteArray(60, ' ');
    writeFile(path("BOOK.TLM"), HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Lee", "Ann"})}));
    Book book(path("BOOK.TLM"));
    QByteArray out;
    int count = 0;
    QVERIFY(!BookExchange::exportPersons(book.module, {BookExchange::Format::Csv, VCard::Version::V4, {}, ','}, out, count));
    // Captions are trimmed in the header row, and a blank caption gives the bare field name with
    // no parentheses.
    QCOMPARE(out.left(out.indexOf('\n') + 1),
             QByteArray("\xEF\xBB\xBF" "LastName,FirstName,Postal,Email,Telephone,UserDef1 (Spouse),UserDef2,UserDef3\r\n"));
    // Imported into the same book: the caption is the book's, nothing to tell.
    const BookExchange::Summary summary = importText(book.module, out.replace("Lee,Ann", "Ray,Bo"), BookExchange::Format::Csv);
    QCOMPARE(summary.added, 1);
    // With no problems reported, the captioned column names were read back as the book's own
    // fields.
    QCOMPARE(ImportReport::noteLines(summary.problems), QStringList());
}

void TestBookExchange::cardsWithoutNamesBecomeDistinctPersons()
{
    Book book(path("NEW.TLM"));
    const QByteArray file = readFile(QStringLiteral(TEST_DATA_DIR "/exchange/nameless.vcf"));
    const BookExchange::Summary summary = BookExchange::importPersons(book.module, {{QStringLiteral("nameless.vcf"), file, BookExchange::Format::VCard, {}, {}}}, false);
    QVERIFY(summary.duplicates.isEmpty());
    QStringList keys;
    QVERIFY(!book.module.ReadKeys(keys));
    // Cards with no name take their key from the formatted name, the organisation, the e-mail
    // address or the telephone. A key made from a single value ends in a comma.
    QCOMPARE(keys, (QStringList{"Schmidt, Anna Maria", "Stadtwerke K\u00f6ln,", "newsletter@example.org,",
                                "+49 151 3333333,", "Acme Widgets Ltd,"}));
    QCOMPARE(ImportReport::noteLines(summary.changes), (QStringList{"Schmidt, Anna Maria: no name given; the key was taken from the formatted name (FN)",
                                           "Stadtwerke K\u00f6ln,: no name given; the key was taken from the organisation (ORG)",
                                           "Stadtwerke K\u00f6ln,: the organisation's units (Kundenservice) dropped",
                                           "newsletter@example.org,: no name given; the key was taken from the e-mail address",
                                           "+49 151 3333333,: no name given; the key was taken from the telephone number",
                                           "Acme Widgets Ltd,: no name given; the key was taken from the formatted name (FN)"}));
    // A card holding only a note is skipped and reported by the line it begins on.
    QCOMPARE(ImportReport::noteLines(summary.problems), QStringList{"nameless.vcf: line 30: the card that begins here holds no name, e-mail address, "
                                           "telephone number or address, only a note; skipped"});
}

void TestBookExchange::reportListsAScreenfulPerPerson_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("more");

    // One card with 5000 e-mail addresses and 50 differently named unknown properties, each
    // followed by a photo.
    QByteArray card = "BEGIN:VCARD\r\nN:Lee;Ann\r\n";
    for (int i = 0; i < 5000; ++i)
        card += "EMAIL:e" + QByteArray::number(i) + "@example.org\r\n";
    for (int i = 0; i < 50; ++i)
        card += "X-UNKNOWN-" + QByteArray::number(i) + ":x\r\nPHOTO:x\r\n";
    card += "END:VCARD\r\n";
    // 4999 further addresses and 51 kinds of property dropped; 20 of them listed.
    QTest::newRow("vCard") << card << int(BookExchange::Format::VCard) << 4999 + 51 - 20;
    // The CSV row has 5000 e-mail columns numbered from 1. The 4999 beyond the first are dropped
    // and nothing else is, so 4999 − 20 go unlisted.
    QByteArray header = "Last Name,First Name";
    QByteArray row = "Lee,Ann";
    for (int i = 1; i <= 5000; ++i) {
        header += ",E-mail " + QByteArray::number(i) + " - Value";
        row += ",e" + QByteArray::number(i) + "@example.org";
    }
    QTest::newRow("CSV") << header + "\r\n" + row + "\r\n" << int(BookExchange::Format::Csv) << 4999 - 20;
}

void TestBookExchange::reportListsAScreenfulPerPerson()
{
    QFETCH(QByteArray, file);
    QFETCH(int, format);
    QFETCH(int, more);
    Book book(path("NEW.TLM"));
    const BookExchange::Summary summary = importText(book.module, file, BookExchange::Format(format));
    QCOMPARE(summary.added, 1);
    // MaxReported notes are listed, plus one closing line that counts the rest.
    QCOMPARE(summary.changes.size(), ExchangePerson::MaxReported + 1);
    // The address kept is e0 in the card but e1 in the CSV, so the first one dropped is e1 or e2.
    QCOMPARE(ImportReport::noteLines(summary.changes).first(), QStringLiteral("Lee, Ann: a further e-mail address (e%1@example.org) dropped").arg(format == int(BookExchange::Format::Csv) ? 2 : 1));
    QCOMPARE(ImportReport::noteLines(summary.changes).last(), QStringLiteral("Lee, Ann: and %1 more dropped, not listed here").arg(more));
}

void TestBookExchange::lettersBeyondTheCodePageAreSpelledInLatin()
{
    Book book(path("NEW.TLM"));
    // Four cards from test data: letters with a Latin spelling are stored spelled, a name with
    // none becomes '?' characters, and letters Windows-1252 holds stay as they are.
    const BookExchange::Summary summary =
        importText(book.module, readFile(QStringLiteral(TEST_DATA_DIR "/exchange/beyond-windows-1252.vcf")));
    QCOMPARE(summary.added, 4);
    QStringList keys;
    QVERIFY(!book.module.ReadKeys(keys));
    QCOMPARE(keys, (QStringList{"Wisniewska, Malgorzata", "Dordevic, Dorde", "?, ??", "M\u00fcller, S\u00f8ren"}));
    // One note per field that was spelled or replaced, giving the value as read and as stored; an
    // address's lines are joined by " / " in the note.
    QCOMPARE(ImportReport::noteLines(summary.changes),
             (QStringList{"Wisniewska, Malgorzata: last name: \"Wi\u015bniewska\" stored as \"Wisniewska\"",
                          "Wisniewska, Malgorzata: first name: \"Ma\u0142gorzata\" stored as \"Malgorzata\"",
                          "Wisniewska, Malgorzata: postal address: \"ul. \u0141\u0105kowa 7 / 90-001 \u0141\u00f3d\u017a / Polska\" "
                          "stored as \"ul. Lakowa 7 / 90-001 L\u00f3dz / Polska\"",
                          "Dordevic, Dorde: last name: \"\u0110or\u0111evi\u0107\" stored as \"Dordevic\"",
                          "Dordevic, Dorde: first name: \"\u0110or\u0111e\" stored as \"Dorde\"",
                          "?, ??: last name: characters outside Windows-1252 replaced by \"?\"",
                          "?, ??: first name: characters outside Windows-1252 replaced by \"?\""}));
    const QByteArray bytes = readFile(path("NEW.TLM"));
    // The first name is stored one code-page byte per letter, followed by space padding.
    QCOMPARE(bytes.mid(RecordPosition(4) + FirstName.offset, 6), QByteArray("S\xf8ren "));
}

// Two namesakes in Korean would both be "?, ??", the second refused as a duplicate: the e-mail
// (else the telephone) tells them apart in the first name, and the report says so.
void TestBookExchange::namesWithNoLatinSpellingAreToldApart()
{
    Book book(path("NEW.TLM"));
    // Both cards carry the same name; the first card adds an e-mail, the second only a telephone.
    const QByteArray minjun = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:\xea\xb9\x80;\xeb\xaf\xbc\xec\xa4\x80;;;\r\n";
    const BookExchange::Summary summary = importText(book.module, minjun + "EMAIL:minjun@example.org\r\nEND:VCARD\r\n"
                                                         + minjun + "TEL:+82 2 555 0100\r\nEND:VCARD\r\n");
    QVERIFY(summary.duplicates.isEmpty());
    QStringList keys;
    QVERIFY(!book.module.ReadKeys(keys));
    // Each key gets the e-mail, or else the telephone, in parentheses after the first name, so
    // neither card is refused as a duplicate.
    QCOMPARE(keys, (QStringList{"?, ?? (minjun@example.org)", "?, ?? (+82 2 555 0100)"}));
    QCOMPARE(ImportReport::noteLines(summary.changes).filter(QStringLiteral("Latin")),
             (QStringList{"?, ?? (minjun@example.org): the name has no Latin spelling; kept as \"?, ?? (minjun@example.org)\"",
                          "?, ?? (+82 2 555 0100): the name has no Latin spelling; kept as \"?, ?? (+82 2 555 0100)\""}));
    const QByteArray bytes = readFile(path("NEW.TLM"));
    // The suffix is stored in the first name itself, padded with spaces, and the full name is
    // built from it.
    QCOMPARE(bytes.mid(RecordPosition(1) + FirstName.offset, 25), QByteArray("?? (minjun@example.org)  "));
    QCOMPARE(bytes.mid(RecordPosition(1) + FullName.offset, 28), QByteArray("?, ?? (minjun@example.org)  "));
}

void TestBookExchange::keysComeBackFromOurOwnExport_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("vCard") << int(BookExchange::Format::VCard);
    QTest::newRow("CSV") << int(BookExchange::Format::Csv);
}

// Names with spaces around them, and a person without names: the keys the first import gives
// are the keys the import of its export gives.
void TestBookExchange::keysComeBackFromOurOwnExport()
{
    QFETCH(int, format);
    Book first(path("FIRST.TLM"));
    // Names with a trailing space, names with spaces on both sides, a name with a trailing tab,
    // and a card whose only value is an e-mail. The stored keys lose the spaces and the tab.
    const QByteArray cards = "BEGIN:VCARD\r\nN:M\xc3\xbcller ;Anna \r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:  Lee  ;  Bo\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:;;;;\r\nFN:\r\nEMAIL:x@example.org\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:Ek\t;Jo\r\nEND:VCARD\r\n";
    QCOMPARE(importText(first.module, cards).added, 4);
    QStringList keys;
    QVERIFY(!first.module.ReadKeys(keys));
    QCOMPARE(keys, (QStringList{"M\u00fcller, Anna", "Lee, Bo", "x@example.org,", "Ek, Jo"}));

    QByteArray exported;
    int count = 0;
    // The export writes the persons in the list's order, the keys sorted, which the second import
    // then shows.
    QVERIFY(!BookExchange::exportPersons(first.module, {BookExchange::Format(format), VCard::Version::V4, {}, ','}, exported, count));
    QCOMPARE(count, 4);
    Book second(path("SECOND.TLM"));
    QCOMPARE(importText(second.module, exported, BookExchange::Format(format)).added, 4);
    QStringList again;
    QVERIFY(!second.module.ReadKeys(again));
    // The export wrote them in the list's order.
    QCOMPARE(again, (QStringList{"Ek, Jo", "Lee, Bo", "M\u00fcller, Anna", "x@example.org,"}));
    // mid(1) leaves the headers out; the slots must be the same bytes, whatever their order.
    QCOMPARE(headerAndSlotsSorted(readFile(path("SECOND.TLM"))).mid(1), headerAndSlotsSorted(readFile(path("FIRST.TLM"))).mid(1));
}

void TestBookExchange::detectsExchangeFilesByTheirFirstBytes_data()
{
    QTest::addColumn<QByteArray>("head");
    // The UTF-16 samples below are built by hand from the card's code units.
    QTest::addColumn<int>("format");  // -1: neither
    const int vcard = int(BookExchange::Format::VCard);
    const int csv = int(BookExchange::Format::Csv);
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xc3\xbcller;Anna\r\nEND:VCARD\r\n";
    QByteArray little;
    QByteArray big;
    for (const QChar c : QString::fromUtf8(card)) {
        // Splits each UTF-16 code unit into its two bytes: low byte first for little-endian, high
        // byte first for big-endian.
        little += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
        big += QByteArray(1, char(c.unicode() >> 8)) + char(c.unicode() & 0xFF);
    }
    QTest::newRow("vCard") << card << vcard;
    // Lower case and leading blank lines and spaces still count as a card.
    QTest::newRow("vCard in lower case after blank lines") << QByteArray("\r\n\r\n  begin:vcard\nn:A;B\n") << vcard;
    QTest::newRow("vCard, UTF-8 byte-order mark") << "\xEF\xBB\xBF" + card << vcard;
    QTest::newRow("vCard, UTF-16 LE with mark") << "\xFF\xFE" + little << vcard;
    QTest::newRow("vCard, UTF-16 BE with mark") << "\xFE\xFF" + big << vcard;
    QTest::newRow("vCard, UTF-16 LE without mark") << little << vcard;
    QTest::newRow("vCard, UTF-16 BE without mark") << big << vcard;
    // Too short to hold the whole BEGIN:VCARD, so no format is detected.
    QTest::newRow("vCard cut short") << QByteArray("BEGIN:VC") << -1;
    QTest::newRow("our CSV") << QByteArray("LastName,FirstName,Postal,Email\r\nSmith,Anna,,\r\n") << csv;
    QTest::newRow("mail program's CSV, semicolons, mark")
        << QByteArray("\xEF\xBB\xBF\"First Name\";\"Last Name\";\"E-mail Address\"\r\n") << csv;
    // A header row alone, separated by a tab and with no line end, counts, since it has a name
    // column.
    QTest::newRow("CSV header alone, no line end") << QByteArray("Name\tPhone") << csv;
    // Three columns, none of them a name: not CSV.
    QTest::newRow("CSV without a name column") << QByteArray("a,b,c\r\n1,2,3\r\n") << -1;
    QTest::newRow("one word") << QByteArray("Name\r\n") << -1;
    QTest::newRow("plain text") << QByteArray("Dear Anna, see you soon.\n") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    // A book's first DetectionHeadSize bytes must not pass for either format.
    QTest::newRow("book") << readFile(QStringLiteral(TEST_DATA_DIR "/three.tlm")).left(BookExchange::DetectionHeadSize) << -1;
    HandBuilt::Header h;
    h.count = 0x2C2C;  // ",," as text
    h.flags = {1, 1, 1, 1, 1, 1};
    h.captions[0] = "Last Name";
    // A header whose count bytes read as two commas and whose first caption reads like a name
    // column must still not be taken for CSV.
    QTest::newRow("book whose header spells commas") << HandBuilt::header(h) << -1;
    QTest::newRow("new book's header") << HandBuilt::header({}) << -1;
}

void TestBookExchange::detectsExchangeFilesByTheirFirstBytes()
{
    QFETCH(QByteArray, head);
    QFETCH(int, format);
    // Maps std::nullopt to -1 so it can be compared with the column.
    const std::optional<BookExchange::Format> detected = BookExchange::detectExchangeFile(head);
    QCOMPARE(detected ? int(*detected) : -1, format);
}

void TestBookExchange::namesTheFieldsItFilledThatTheBookHides()
{
    HandBuilt::Header h;
    // The book shows only postal; its user field 2 is captioned Pet.
    h.flags = {1, 0, 0, 0, 0, 0};
    h.captions[1] = "Pet";
    writeFile(path("BOOK.TLM"), HandBuilt::book(HandBuilt::header(h), {}));
    Book book(path("BOOK.TLM"));
    const QByteArray cards = "BEGIN:VCARD\r\nN:Lee;Ann\r\nADR:;;1 Main St;;;;\r\nTEL:555\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:Ray;Bo\r\nEMAIL:bo@example.org\r\nX-TOLLIMER-USERDEF2:Rex\r\nEND:VCARD\r\n";
    // The first card fills postal, which is shown, and telephone, which is hidden. The second card
    // fills e-mail and user field 2, both hidden.
    const BookExchange::Summary summary = importText(book.module, cards);
    QCOMPARE(summary.added, 2);
    QList<qint16 BookHeader::*> flags;
    QStringList labels;
    for (const BookExchange::HiddenField &field : summary.hidden) {
        flags.append(field.flag);
        labels.append(ImportReport::hiddenLabel(field));
    }
    // The hidden fields come in the order the import filled them, so telephone precedes e-mail,
    // against the header's own order. Each carries the header flag that hides it.
    QCOMPARE(flags, (QList<qint16 BookHeader::*>{&BookHeader::ShowTelephone, &BookHeader::ShowEmail, &BookHeader::ShowUserDef2}));
    // A user field is named by its caption in quotes, the other fields by a fixed word.
    QCOMPARE(labels, (QStringList{"telephone", "e-mail", "\"Pet\""}));
    // The report gathers the hidden fields on one line.
    QVERIFY2(ImportReport::text(summary).contains(QStringLiteral("Filled, but hidden in this book: telephone, e-mail, \"Pet\"\n")),
             qPrintable(ImportReport::text(summary)));
    // The import only tells: the book's options stay as they were.
    QCOMPARE(readFile(path("BOOK.TLM")).left(HeaderSize).mid(ShowPostal.offset), HandBuilt::header(h).mid(ShowPostal.offset));
}

void TestBookExchange::configuredOptionsStayAsTheyWere_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    // Every field is filled and each user field brings a caption other than the book's.
    const QByteArray card = "BEGIN:VCARD\r\nN:Ray;Bo\r\nADR:;;1 Main St;Town;;;\r\nEMAIL:bo@example.org\r\nTEL:555\r\n"
                            "X-TOLLIMER-USERDEF1;X-CAPTION=Birthday:1970\r\nX-TOLLIMER-USERDEF2;X-CAPTION=Pet:Rex\r\n"
                            "X-TOLLIMER-USERDEF3;X-CAPTION=Car:Saab\r\nEND:VCARD\r\n";
    QTest::newRow("vCard, other captions") << card << int(BookExchange::Format::VCard);
    QTest::newRow("our CSV, other captions")
        << QByteArray("LastName,FirstName,Postal,Email,Telephone,UserDef1 (Birthday),UserDef2 (Pet),UserDef3 (Car)\r\n"
                      "Ray,Bo,1 Main St,bo@example.org,555,1970,Rex,Saab\r\n")
        << int(BookExchange::Format::Csv);
}

// A book whose options the user set: an import that fills every field, with captions of its
// own, changes only the count; what the book hides it names.
void TestBookExchange::configuredOptionsStayAsTheyWere()
{
    QFETCH(QByteArray, file);
    QFETCH(int, format);
    HandBuilt::Header h;
    h.count = 1;
    // Shows e-mail, user 1 and user 3, with captions of the book's own, the third with leading
    // spaces.
    h.flags = {0, 1, 0, 1, 0, 1};
    h.captions[0] = "Spouse";
    h.captions[1] = "Colour";
    h.captions[2] = "  Club";
    writeFile(path("BOOK.TLM"), HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Lee", "Ann"})}));
    Book book(path("BOOK.TLM"));
    const BookExchange::Summary summary = importText(book.module, file, BookExchange::Format(format));
    QCOMPARE(summary.added, 1);
    // The only change expected on disk is the person count, from 1 to 2. The whole header must
    // equal one written with count 2, and the loaded header must equal its decoding.
    h.count = 2;
    QCOMPARE(readFile(path("BOOK.TLM")).left(HeaderSize), HandBuilt::header(h));
    QCOMPARE(book.module.Header, decodeHeader(HandBuilt::header(h)));
    QStringList labels;
    for (const BookExchange::HiddenField &field : summary.hidden)
        labels.append(ImportReport::hiddenLabel(field));
    // Hidden: postal, telephone and user 2, which is named by the book's caption, not by the
    // caption the import brought.
    QCOMPARE(labels, (QStringList{"postal address", "telephone", "\"Colour\""}));
}

void TestBookExchange::filesOtherProgramsWrote_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("first");  // the first person's postal address, e-mail, telephone
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("a Mac's company card") << "mac-company.vcf" << QStringList{"Example Computer AG,"}
        << QStringList{"Hauptstra\u00dfe 1\r\n80331 M\u00fcnchen\r\nDeutschland", "", "+49 89 1234 0"}
        << QStringList{"Example Computer AG,: no name given; the key was taken from the formatted name (FN)"}
        << QStringList{};
    // Columns with no field are reported unused, in header order, and the second address and
    // second telephone are dropped by name.
    QTest::newRow("Yahoo's CSV") << "yahoo.csv" << QStringList{"Hopper, Grace", "Kay, Alan"}
        << QStringList{"1 Navy Way\r\nArlington VA 22201\r\nUSA", "grace@example.org", "+1 212 555 0199"}
        << QStringList{"Hopper, Grace: a further e-mail address (grace.hopper@example.com) dropped",
                       "Hopper, Grace: a further telephone number (+1 212 555 0100) dropped"}
        << QStringList{"in: columns not used: \"Middle\", \"Nickname\", \"Category\", \"Distribution Lists\", \"Messenger ID\", "
                       "\"Primary\", \"Personal Website\", \"Business Website\", \"Title\", \"Birthday\", \"Anniversary\", \"Comments\""};
    QTest::newRow("LinkedIn's notes above the header") << "linkedin.csv" << QStringList{"Lovelace, Ada", "Babbage, Charles"}
        << QStringList{"", "ada@example.org", ""}
        << QStringList{"Lovelace, Ada: the organisation (Analytical Engines) dropped",
                       "Babbage, Charles: the organisation (Difference Ltd) dropped"}
        << QStringList{"in: line 4: the header row; the lines above it were not read",
                       "in: columns not used: \"URL\", \"Position\", \"Connected On\""};
    // The second person has no last name, so its key begins with the comma.
    QTest::newRow("Google's starred and joined values") << "google.csv" << QStringList{"Rakoto, Rivo", ", Hanta"}
        << QStringList{"", "rivo.work@example.org", "+261 34 06 035 98"}
        << QStringList{"Rakoto, Rivo: a further e-mail address (rivo@example.org) dropped",
                       "Rakoto, Rivo: a further telephone number (034 06 035 98) dropped",
                       ", Hanta: a further e-mail address (hanta2@example.org) dropped"}
        << QStringList{};
    QTest::newRow("a row of only an organisation") << "organisation-only.csv" << QStringList{"Example Bakery Ltd,", "Bloggs, Jo"}
        << QStringList{"", "", "+44 20 7946 0018"}
        << QStringList{"Example Bakery Ltd,: no name given; the key was taken from the organisation",
                       "Bloggs, Jo: the organisation (Example Garage) dropped"}
        << QStringList{};
    QTest::newRow("spaces around values") << "spaces-around.vcf" << QStringList{"M\u00fcller, Bl\u00e4ttchen"}
        << QStringList{"", "blabl\u00f6@example.org", "+49 170 1234567"} << QStringList{} << QStringList{};
    // A stray character after END:VCARD still ends the card, and a problem notes it.
    QTest::newRow("END:VCARD with a stray dot") << "end-with-junk.vcf" << QStringList{"Okafor, Chidi", "Eze, Ada"}
        << QStringList{"", "", "+234 803 555 0101"} << QStringList{}
        << QStringList{"in: line 5: END:VCARD followed by \".\"; taken as the card's end"};
    QTest::newRow("marks left by a Latin spelling") << "cyrillic-marks.vcf" << QStringList{"Shevchenko, Taras"}
        << QStringList{"vul. Ki\u00efvs'ka 1\r\n(Ki\u00efv-140)", "", ""}
        << QStringList{"Shevchenko, Taras: postal address: \"\u0432\u0443\u043b. \u041a\u0438\u0457\u0432\u0441\u044c\u043a\u0430 1 / "
                       "(\u041a\u0438\u0457\u0432-140)\" stored as \"vul. Ki\u00efvs'ka 1 / (Ki\u00efv-140)\""}
        << QStringList{};
    QTest::newRow("empty properties") << "empty-properties.vcf" << QStringList{"Tanaka, Yui"}
        << QStringList{"", "yui@example.org", "+81 3 5555 0101"} << QStringList{} << QStringList{};
    // Windows-1252 with semicolons: letters the code page holds are stored as they are, and
    // unmatched columns are listed.
    QTest::newRow("German mail program, Windows-1252, semicolons") << "mail-program-de.csv" << QStringList{"Wei\u00df, J\u00fcrgen"}
        << QStringList{"Lindenstra\u00dfe 5\r\n10969 Berlin\r\nDeutschland", "juergen@example.de", "+49 30 1234567"}
        << QStringList{}
        << QStringList{"in: columns not used: \"Weitere Vornamen\", \"Geburtstag\""};
}

// A small file per kind that another program really writes, as that program's published
// behaviour has it: the persons, their fields, and what the summary says.
void TestBookExchange::filesOtherProgramsWrote()
{
    QFETCH(QString, file);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, first);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, problems);
    const QString name = QStringLiteral(TEST_DATA_DIR "/exchange/") + file;
    const QByteArray bytes = readFile(name);
    Book book(path("NEW.TLM"));
    // guessFormat chooses the format from the file's name and bytes.
    const BookExchange::Summary summary = importText(book.module, bytes, BookExchange::guessFormat(name, bytes));
    QCOMPARE(ImportReport::noteLines(summary.problems), problems);
    QCOMPARE(ImportReport::noteLines(summary.changes), changes);
    QStringList stored;
    QVERIFY(!book.module.ReadKeys(stored));
    QCOMPARE(stored, keys);
    // Only the first slot is decoded; exportText gives its values as an export would write them,
    // with CRLF between an address's lines.
    const QByteArray slot = readFile(path("NEW.TLM")).mid(RecordPosition(1), RecordSize);
    const PersonRecord person = decodePerson(slot);
    QCOMPARE((QStringList{exportText(person.Postal), exportText(person.Email), exportText(person.Telephone)}), first);
}

void TestBookExchange::headersOfMailProgramsInOtherLanguages_data()
{
    QTest::addColumn<QByteArray>("csv");
    // As the mail programs' localised editions name their export's columns.
    QTest::newRow("German") << QByteArray("Vorname;Nachname;E-Mail-Adresse;Telefon privat;Postleitzahl privat;Ort privat\r\n"
                                          "Anna;Schmidt;a@example.de;030 1;10115;Berlin\r\n");
    QTest::newRow("French") << QByteArray("Pr\xc3\xa9nom;Nom;Adresse de messagerie;T\xc3\xa9l\xc3\xa9phone domicile;"
                                          "Code postal (domicile);Ville (domicile)\r\n"
                                          "Anna;Schmidt;a@example.de;030 1;10115;Berlin\r\n");
    QTest::newRow("Spanish") << QByteArray("Nombre;Apellidos;Direcci\xc3\xb3n de correo electr\xc3\xb3nico;Tel\xc3\xa9\x66ono particular;"
                                           "C\xc3\xb3\x64igo postal de residencia;Ciudad de residencia\r\n"
                                           "Anna;Schmidt;a@example.de;030 1;10115;Berlin\r\n");
    QTest::newRow("Italian") << QByteArray("Nome;Cognome;Indirizzo posta elettronica;Telefono abitazione;CAP (abitazione);"
                                           "Citt\xc3\xa0 (abitazione)\r\nAnna;Schmidt;a@example.de;030 1;10115;Berlin\r\n");
    QTest::newRow("Dutch") << QByteArray("Voornaam;Achternaam;E-mailadres;Telefoon thuis;Postcode (priv\xc3\xa9);Plaats (priv\xc3\xa9)\r\n"
                                         "Anna;Schmidt;a@example.de;030 1;10115;Berlin\r\n");
    QTest::newRow("Portuguese") << QByteArray("Nome;Sobrenome;Endere\xc3\xa7o de email;Telefone residencial;CEP residencial;"
                                              "Cidade residencial\r\nAnna;Schmidt;a@example.de;030 1;10115;Berlin\r\n");
}

void TestBookExchange::headersOfMailProgramsInOtherLanguages()
{
    QFETCH(QByteArray, csv);
    QCOMPARE(BookExchange::detectExchangeFile(csv), std::optional(BookExchange::Format::Csv));
    // Reads with CsvFormat directly and an empty column map, so the recognised names alone place
    // the values.
    const ExchangeRead read = CsvFormat::read(csv, {});
    QCOMPARE(notesText(read.problems), QStringList());
    QCOMPARE(read.persons.size(), 1);
    const PersonRecord &v = read.persons.first().values;
    QCOMPARE((QStringList{v.LastName, v.FirstName, v.Email, v.Telephone}),
             (QStringList{"Schmidt", "Anna", "a@example.de", "030 1"}));
    // Without a country, the postcode's place follows the default locale's territory.
    QVERIFY(v.Postal.contains(QLatin1String("10115")) && v.Postal.contains(QLatin1String("Berlin")));
}

// A header the import does not know reads nothing by itself; the user's map names the fields.
void TestBookExchange::columnsMappedByTheUser()
{
    const QByteArray bytes = readFile(QStringLiteral(TEST_DATA_DIR "/exchange/unknown-header.csv"));
    // The preview lists the header's names and the first row's values for the user to map, and
    // reports that the header was not recognised.
    const CsvFormat::Preview preview = CsvFormat::preview(bytes);
    QVERIFY(!preview.recognised);
    QCOMPARE(preview.columns, (QStringList{"Taufname", "Sippe", "Rufnummer", "Notiz"}));
    QCOMPARE(preview.firstValues, (QStringList{"Heike", "Brandt", "030 555 0123", "Nachbarin"}));

    Book book(path("NEW.TLM"));
    // Without a map nothing is imported.
    QCOMPARE(importText(book.module, bytes, BookExchange::Format::Csv).added, 0);
    // An empty target leaves a column out with no problem reported; a name missing from the header
    // is reported but does not stop the import.
    const CsvFormat::ColumnMap map = {{"Taufname", "FirstName"}, {"Sippe", "LastName"}, {"Rufnummer", "Telephone"},
                                      {"Notiz", ""}, {"Spitzname", "UserDef1"}};
    const BookExchange::Summary summary = BookExchange::importPersons(
        book.module, {{QStringLiteral("in"), bytes, BookExchange::Format::Csv, map, {}}}, false);
    QCOMPARE(summary.added, 1);
    QCOMPARE(ImportReport::noteLines(summary.problems), QStringList{"in: no column \"Spitzname\" in the header row"});
    const PersonRecord person = decodePerson(readFile(path("NEW.TLM")).mid(RecordPosition(1), RecordSize));
    // The key is built from the columns mapped to last and first name.
    QCOMPARE(person.key(), QStringLiteral("Brandt, Heike"));
    QCOMPARE(exportText(person.Telephone), QStringLiteral("030 555 0123"));
}

void TestBookExchange::controlCharactersNeverReachSingleLineFields_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    // Escape sequences and a BEL in the last name, an escaped line break in the first name, a NUL
    // in the e-mail, an escape sequence ending in BEL in user field 1, and an address with an
    // escaped line break.
    QTest::newRow("vCard") << QByteArrayLiteral("BEGIN:VCARD\r\nN:Ev\x1b[31mil\x07;Bo\\nb\r\nEMAIL:b\x00o@example.org\r\n"
                                         "X-TOLLIMER-USERDEF1:a\x1b]0;title\x07\r\nADR:;;1 Road\\nTown;;;;\r\nEND:VCARD\r\n")
                           << int(BookExchange::Format::VCard);
    // The CSV carries the same values, with real line breaks inside the quotes.
    QTest::newRow("CSV") << QByteArrayLiteral("Last Name,First Name,E-mail Address,UserDef1,Address\r\n"
                                       "\"Ev\x1b[31mil\x07\",\"Bo\nb\",\"b\x00o@example.org\",\"a\x1b]0;title\x07\",\"1 Road\nTown\"\r\n")
                         << int(BookExchange::Format::Csv);
}

// A server's or a file's control characters would break a key over two lines in a listing and
// carry a terminal's escapes: the fields that hold one line never store them; the address keeps
// its line break.
void TestBookExchange::controlCharactersNeverReachSingleLineFields()
{
    QFETCH(QByteArray, file);
    QFETCH(int, format);
    Book book(path("NEW.TLM"));
    const BookExchange::Summary summary = importText(book.module, file, BookExchange::Format(format));
    QCOMPARE(summary.added, 1);
    // ESC, BEL and NUL are removed and the first name's break becomes a space, which gives the key
    // "Ev[31mil, Bo b". There is one note per single-line field touched and none for the address.
    QCOMPARE(ImportReport::noteLines(summary.changes), (QStringList{"Ev[31mil, Bo b: last name: control characters removed",
                                           "Ev[31mil, Bo b: first name: control characters removed",
                                           "Ev[31mil, Bo b: e-mail: control characters removed",
                                           "Ev[31mil, Bo b: user-defined field 1: control characters removed"}));
    const PersonRecord person = decodePerson(readFile(path("NEW.TLM")).mid(RecordPosition(1), RecordSize));
    QCOMPARE(exportText(person.Email), QStringLiteral("bo@example.org"));
    QCOMPARE(exportText(person.UserDef1), QStringLiteral("a]0;title"));
    // The address keeps its break, which exports as CRLF.
    QCOMPARE(exportText(person.Postal), QStringLiteral("1 Road\r\nTown"));
}

void TestBookExchange::encodingsAreDetectedAndNamed_data()
{
    QTest::addColumn<QByteArray>("encoding");  // the sample's
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QByteArray>("detected");
    QTest::addColumn<bool>("weak");
    QTest::addColumn<QString>("key");  // the first person's, as stored
    QTest::addColumn<QString>("said");  // the summary's line; none for Unicode

    const QString header = QStringLiteral("Last Name;First Name\r\n");
    const QString longHeader = QStringLiteral("Last Name;First Name;E-mail Address;Home Street;Home City\r\n");
    const QString russianShort = header + u"Петров;Иван\r\n"_s;
    const QString russianLong = longHeader + u"Петров;Иван;ivan@example.ru;ул. Ленина, д. 5;Москва\r\n"
                                             u"Кузнецова;Мария;maria@example.ru;Невский проспект, 10;Санкт-Петербург\r\n"_s;
    // The summary line expected for a detected encoding other than UTF-8, with ", a guess" added
    // for a weak one; UTF-8 expects no line.
    const auto row = [](QByteArray encoding, const QString &csv, QByteArray detected, bool weak, const QString &key) {
        const QString said = detected == "UTF-8" ? QString()
                                                 : QStringLiteral("Read as %1%2: in\n").arg(FileText::shownName(detected),
                                                                                            weak ? QStringLiteral(", a guess") : QString());
        return std::make_tuple(encoding, csv, detected, weak, key, said);
    };
    // Each encoding appears in a one-person sample and in a longer one. Two rows expect weak
    // guesses: one read as Windows-1252, and one where no key is checked.
    const QList<std::pair<const char *, std::tuple<QByteArray, QString, QByteArray, bool, QString, QString>>> rows = {
        {"UTF-8, short", row("UTF-8", header + u"Dupré;Renée\r\n"_s, "UTF-8", false, u"Dupré, Renée"_s)},
        {"UTF-8, long", row("UTF-8", longHeader + u"Дюпре;Рене;r@example.fr;4 rue de l'Église;Besançon\r\n"
                                                   u"Weiß;Jürgen;j@example.de;Königstraße 3;Görlitz\r\n"_s, "UTF-8", false, u"Dûpre, Rene"_s)},
        {"Windows-1252, short", row("windows-1252", header + u"Weiß;Jürgen\r\n"_s, "windows-1252", false, u"Weiß, Jürgen"_s)},
        {"Windows-1252, long", row("windows-1252", longHeader + u"Dupré;Renée;renee@example.fr;4 rue de l'Église;Besançon\r\n"
                                                                u"Weiß;Jürgen;j@example.de;Königstraße 3;Görlitz\r\n"
                                                                u"Muñoz;José;jose@example.es;Calle Mayor 5;A Coruña\r\n"_s,
                                   "windows-1252", false, u"Dupré, Renée"_s)},
        {"Windows-1250, short", row("windows-1250", header + u"Wiśniewska;Małgorzata\r\n"_s, "windows-1250", false,
                                    u"Wisniewska, Malgorzata"_s)},
        {"Windows-1250, long", row("windows-1250", longHeader + u"Wiśniewska;Małgorzata;m@example.pl;ul. Świętokrzyska 12;Łódź\r\n"
                                                                u"Żółkiewski;Zbigniew;z@example.pl;ul. Źródlana 3;Kraków\r\n"_s,
                                   "windows-1250", false, u"Wisniewska, Malgorzata"_s)},
        {"Windows-1251, short", row("windows-1251", russianShort, "windows-1251", false, u"Petrov, Ivan"_s)},
        {"Windows-1251, long", row("windows-1251", russianLong, "windows-1251", false, u"Petrov, Ivan"_s)},
        {"KOI8-R, short", row("KOI8-R", russianShort, "KOI8-R", false, u"Petrov, Ivan"_s)},
        {"KOI8-R, long", row("KOI8-R", russianLong, "KOI8-R", false, u"Petrov, Ivan"_s)},
        {"Windows-1253, short", row("windows-1253", header + u"Παπαδόπουλος;Γιώργος\r\n"_s, "windows-1253", false, u"Papadópoulos, Giorgos"_s)},
        {"Windows-1253, long", row("windows-1253", longHeader + u"Παπαδόπουλος;Γιώργος;g@example.gr;Οδός Ερμού 5;Αθήνα\r\n"
                                                                u"Κωνσταντίνου;Μαρία;m@example.gr;Λεωφόρος Συγγρού 10;Θεσσαλονίκη\r\n"_s,
                                   "windows-1253", false, u"Papadópoulos, Giorgos"_s)},
        {"Mac Roman, short", row("macintosh", header + u"Léger;Hélène\r\n"_s, "macintosh", false, u"Léger, Hélène"_s)},
        {"Mac Roman, long", row("macintosh", longHeader + u"Léger;Hélène;h@example.fr;12 rue de l'Église;Besançon\r\n"
                                                          u"Müller;Jürgen;j@example.de;Königstraße 3;Görlitz\r\n"_s,
                                "macintosh", false, u"Léger, Hélène"_s)},
        // Read as well in either, the user is asked.
        {"Windows-1250 read as well as Windows-1252", row("windows-1250", header + u"Dvořák;Antonín\r\n"_s, "windows-1252", true,
                                                          u"Dvoøák, Antonín"_s)},
        // DOS Cyrillic reads in nothing detected: the book's code page, and the user is asked.
        {"IBM866, short", row("IBM866", russianShort, "windows-1252", true, u""_s)},
    };
    for (const auto &[name, values] : rows) {
        const auto &[encoding, csv, detected, weak, key, said] = values;
        QTest::newRow(name) << encoding << csv << detected << weak << key << said;
    }
}

// Each encoding, a line and a few lines of it: what the detection guesses, how sure it is, the
// key the import stores, and what its summary says.
void TestBookExchange::encodingsAreDetectedAndNamed()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QString, csv);
    QFETCH(QByteArray, detected);
    QFETCH(bool, weak);
    QFETCH(QString, key);
    QFETCH(QString, said);
    // Encodes the sample in its encoding; the encoder must know the name and hold every character,
    // else the row would test other bytes.
    QStringEncoder encoder(encoding.constData());
    QVERIFY(encoder.isValid());
    const QByteArray bytes = encoder.encode(csv);
    QVERIFY(!encoder.hasError());
    // Detection alone gives a name, a weak flag and a list of likely encodings, with the detected
    // one first.
    const FileText::Encoding guess = FileText::detect(bytes);
    QCOMPARE(guess.name, detected);
    QCOMPARE(guess.weak, weak);
    QCOMPARE(guess.likely.first(), detected);
    // A weak guess must offer at least one other encoding.
    QVERIFY(!weak || guess.likely.size() > 1);
    Book book(path("NEW.TLM"));
    const BookExchange::Summary summary = importText(book.module, bytes, BookExchange::Format::Csv);
    const QString text = ImportReport::text(summary);
    // The report names an encoding only when it is not UTF-8.
    QCOMPARE(text.contains(QLatin1String("Read as")), !said.isEmpty());
    QVERIFY2(said.isEmpty() || text.contains(said), qPrintable(text));
    QCOMPARE(summary.encodings.size(), said.isEmpty() ? 0 : 1);
    // The IBM866 row has no key to check.
    if (key.isEmpty())
        return;
    const PersonRecord person = decodePerson(readFile(path("NEW.TLM")).mid(RecordPosition(1), RecordSize));
    QCOMPARE(person.key(), key);
}

// A Russian mail program's export in Windows-1251: the user's map names the columns as they
// read in that encoding, and every field lands in its Latin spelling.
void TestBookExchange::russianMailProgramMappedInItsEncoding()
{
    const QByteArray bytes = readFile(QStringLiteral(TEST_DATA_DIR "/exchange/russian-mail-program.csv"));
    // The map names the columns in the file's encoding; the patronymic maps to nothing.
    const CsvFormat::ColumnMap map = {{u"Имя"_s, "FirstName"}, {u"Фамилия"_s, "LastName"}, {u"Отчество"_s, ""},
                                      {u"Адрес эл. почты"_s, "Email"}, {u"Мобильный телефон"_s, "Telephone"}};
    Book book(path("NEW.TLM"));
    const BookExchange::Summary summary = BookExchange::importPersons(
        book.module, {{QStringLiteral("in"), bytes, BookExchange::Format::Csv, map, {}}}, false);
    QCOMPARE(summary.added, 2);
    QCOMPARE(ImportReport::noteLines(summary.problems), QStringList());
    QCOMPARE(summary.encodings.size(), 1);
    // Detected as Windows-1251, and not as a guess.
    QCOMPARE(summary.encodings.first().encoding.name, QByteArray("windows-1251"));
    QVERIFY(!summary.encodings.first().encoding.weak);
    QVERIFY2(ImportReport::text(summary).contains(QLatin1String("Read as Windows-1251: in\n")), qPrintable(ImportReport::text(summary)));
    // Both names are stored in Latin spelling with one note per field; the address stays empty.
    QCOMPARE(ImportReport::noteLines(summary.changes), (QStringList{u"Petrov, Ivan: last name: \"Петров\" stored as \"Petrov\""_s,
                                           u"Petrov, Ivan: first name: \"Иван\" stored as \"Ivan\""_s,
                                           u"Kuznecova, Mariâ: last name: \"Кузнецова\" stored as \"Kuznecova\""_s,
                                           u"Kuznecova, Mariâ: first name: \"Мария\" stored as \"Mariâ\""_s}));
    const QByteArray file = readFile(path("NEW.TLM"));
    const PersonRecord first = decodePerson(file.mid(RecordPosition(1), RecordSize));
    QCOMPARE((QStringList{first.key(), exportText(first.LastName), exportText(first.FirstName), exportText(first.Email),
                          exportText(first.Telephone), exportText(first.Postal)}),
             (QStringList{"Petrov, Ivan", "Petrov", "Ivan", "ivan.petrov@example.ru", "+7 916 123-45-67", ""}));
    const PersonRecord second = decodePerson(file.mid(RecordPosition(2), RecordSize));
    QCOMPARE((QStringList{second.key(), exportText(second.Email), exportText(second.Telephone)}),
             (QStringList{u"Kuznecova, Mariâ"_s, "maria@example.ru", "+7 921 765-43-21"}));

    // Named as the Western code page, the columns are not the ones the map names.
    Book other(path("OTHER.TLM"));
    // Naming cp1252 makes the header read as other text, so the map finds none of its columns and
    // nothing is added. The summary names the encoding the user chose.
    BookExchange::Source western{QStringLiteral("in"), bytes, BookExchange::Format::Csv, map, *FileText::named(u"cp1252"_s)};
    const BookExchange::Summary refused = BookExchange::importPersons(other.module, {western}, false);
    QCOMPARE(refused.added, 0);
    QVERIFY(ImportReport::text(refused).contains(QLatin1String("Read as Windows-1252: in\n")));
}

// An old Mac's card without a character set: its letters in Mac Roman, field by field.
void TestBookExchange::macRomanCardWithoutCharset()
{
    const QByteArray bytes = readFile(QStringLiteral(TEST_DATA_DIR "/exchange/mac-roman.vcf"));
    Book book(path("NEW.TLM"));
    const BookExchange::Summary summary = importText(book.module, bytes, BookExchange::Format::VCard);
    QCOMPARE(summary.added, 1);
    QCOMPARE(ImportReport::noteLines(summary.problems), QStringList());
    // No changes: every letter read has a place in Windows-1252.
    QCOMPARE(ImportReport::noteLines(summary.changes), QStringList());
    QCOMPARE(summary.encodings.size(), 1);
    QCOMPARE(summary.encodings.first().encoding.name, QByteArray("macintosh"));
    QVERIFY2(ImportReport::text(summary).contains(QLatin1String("Read as Mac Roman: in\n")), qPrintable(ImportReport::text(summary)));
    const PersonRecord person = decodePerson(readFile(path("NEW.TLM")).mid(RecordPosition(1), RecordSize));
    QCOMPARE((QStringList{person.key(), exportText(person.LastName), exportText(person.FirstName), exportText(person.Postal),
                          exportText(person.Email), exportText(person.Telephone)}),
             (QStringList{u"Léger, Hélène"_s, u"Léger"_s, u"Hélène"_s, u"12 rue de l'Église\r\n25000 Besançon\r\nFrance"_s,
                          "helene.leger@example.fr", "+33 6 12 34 56 78"}));
}

void TestBookExchange::undefinedBytesAreNeverStored_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("encoding");  // as the user names it; none to detect

    // What our export of a book that an earlier import gave the byte 0x8D writes.
    QTest::newRow("vCard in UTF-8") << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nN:Ren\xC2\x8D;Ann\xC2\x81;;;\r\n"
                                                  "ADR:;;1 Ro\xC2\x90\x61\x64;Town;;;\r\nEND:VCARD\r\n")
                                    << int(BookExchange::Format::VCard) << QString();
    // The raw undefined bytes, read as Windows-1252 because the row names it.
    QTest::newRow("CSV named Windows-1252") << QByteArray("Last Name,First Name,Home Street,Home City\r\nRen\x8D,Ann\x81,1 Ro\x90\x61\x64,Town\r\n")
                                            << int(BookExchange::Format::Csv) << QStringLiteral("windows-1252");
    // The same bytes in a vCard whose properties name Windows-1252 themselves.
    QTest::newRow("vCard value named Windows-1252") << QByteArray("BEGIN:VCARD\r\nN;CHARSET=windows-1252:Ren\x8D;Ann\x81\r\n"
                                                                  "ADR;CHARSET=windows-1252:;;1 Ro\x90\x61\x64;Town;;;\r\nEND:VCARD\r\n")
                                                    << int(BookExchange::Format::VCard) << QString();
}

// The bytes Windows-1252 leaves undefined stand for no character: whatever file brings them, the
// book gets "?" in their place, as for any character it cannot hold, and the summary says so.
void TestBookExchange::undefinedBytesAreNeverStored()
{
    QFETCH(QByteArray, file);
    QFETCH(int, format);
    QFETCH(QString, encoding);
    Book book(path("NEW.TLM"));
    // A source holds its name, bytes, format, column map and encoding; the encoding is set only
    // when the row names one.
    BookExchange::Source source{QStringLiteral("in"), file, BookExchange::Format(format), {}, {}};
    if (!encoding.isEmpty())
        source.encoding = *FileText::named(encoding);
    const BookExchange::Summary summary = BookExchange::importPersons(book.module, {source}, false);
    QCOMPARE(summary.added, 1);
    QCOMPARE(ImportReport::noteLines(summary.changes), (QStringList{"Ren?, Ann?: last name: characters outside Windows-1252 replaced by \"?\"",
                                           "Ren?, Ann?: first name: characters outside Windows-1252 replaced by \"?\"",
                                           "Ren?, Ann?: postal address: characters outside Windows-1252 replaced by \"?\""}));
    const QByteArray slot = readFile(path("NEW.TLM")).mid(RecordPosition(1), RecordSize);
    // No byte of the stored slot may be one of the undefined ones, padding included.
    QVERIFY(std::none_of(slot.begin(), slot.end(), CodePage::undefinedByte));
    // The undefined byte in the street became one '?', and the city follows on its own line.
    QCOMPARE(exportText(decodePerson(slot).Postal), QStringLiteral("1 Ro?ad\r\nTown"));
}

// Defines main without a GUI; the slots defined below still belong to the class declared above and
// run with the rest.
QTEST_GUILESS_MAIN(TestBookExchange)
// A user field captioned for a kind ("Mobile", "Handy", "Firma", "Geburtstag") takes that kind's
// value before the telephone does, from CSV columns, vCard types and a Mac's labels; the summary
// says where each went.
void TestBookExchange::captionedFieldsTakeTheirKind_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("fields");  // telephone, user 1 to 3
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("changes");
    // The common head of each card: version 3.0 and a name. Each row adds its own properties.
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lemper;Ute\r\n";
    // A CSV from test data gives a mobile number, an organisation and a birthday to the fields
    // captioned Mobile, Company and Birthday, while the other number stays the telephone.
    QTest::newRow("CSV: mobile, organisation, birthday")
        << readFile(QStringLiteral(TEST_DATA_DIR "/exchange/phone-kinds-de.csv")) << int(BookExchange::Format::Csv)
        << QStringList{"Mobile", "Company", "Birthday"} << QStringList{"030 1111111", "0170 2222222", "Example GmbH", "01.02.1963"}
        << QStringList{"By kind into \"Mobile\": mobile numbers (1)\n", "By kind into \"Company\": organisations (1)\n",
                       "By kind into \"Birthday\": birthdays (1)\n"}
        << QStringList{};
    // The cell number goes to the field captioned Handy, and the home number to the telephone.
    QTest::newRow("vCard: TYPE=CELL") << card + "TEL;TYPE=CELL:0170 2\r\nTEL;TYPE=HOME:030 1\r\nEND:VCARD\r\n"
        << int(BookExchange::Format::VCard) << QStringList{"Handy", "", ""} << QStringList{"030 1", "0170 2", "", ""}
        << QStringList{"By kind into \"Handy\": mobile numbers (1)\n"} << QStringList{};
    // A number labelled Mobile through its group goes to Cell and the work number to Work, leaving
    // the telephone empty.
    QTest::newRow("vCard: a group's label, and a work number")
        << card + "item1.TEL:0170 2\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\nTEL;TYPE=WORK,VOICE:040 3\r\nEND:VCARD\r\n"
        << int(BookExchange::Format::VCard) << QStringList{"", "Cell", "Work"} << QStringList{"", "", "0170 2", "040 3"}
        << QStringList{"By kind into \"Cell\": mobile numbers (1)\n", "By kind into \"Work\": work telephone numbers (1)\n"}
        << QStringList{};
    // A caption naming an e-mail matches no telephone kind, so the cell number fills the telephone
    // and the work number is dropped.
    QTest::newRow("vCard: a caption that names an e-mail takes no number")
        << card + "TEL;TYPE=CELL:0170 2\r\nTEL;TYPE=WORK:040 3\r\nEND:VCARD\r\n" << int(BookExchange::Format::VCard)
        << QStringList{"Work e-mail", "", ""} << QStringList{"0170 2", "", "", ""} << QStringList{}
        << QStringList{"Lemper, Ute: a further telephone number (040 3) dropped"};
    // The birthday goes to Geburtstag and the organisation to Firma; the organisation's unit is
    // dropped and noted.
    QTest::newRow("vCard: birthday and organisation")
        << card + "ORG:Example GmbH;Vertrieb\r\nBDAY:1963-02-01\r\nTEL:030 1\r\nEND:VCARD\r\n" << int(BookExchange::Format::VCard)
        << QStringList{"Geburtstag", "", "Firma"} << QStringList{"030 1", "1963-02-01", "", "Example GmbH"}
        << QStringList{"By kind into \"Geburtstag\": birthdays (1)\n", "By kind into \"Firma\": organisations (1)\n"}
        << QStringList{"Lemper, Ute: the organisation's units (Vertrieb) dropped"};
    // No field is captioned for a birthday, so it is dropped, and Mobile and Company take nothing
    // from this card.
    QTest::newRow("vCard: a birthday no field is captioned for")
        << card + "BDAY:1963-02-01\r\nTEL:030 1\r\nEND:VCARD\r\n" << int(BookExchange::Format::VCard)
        << QStringList{"Mobile", "", "Company"} << QStringList{"030 1", "", "", ""} << QStringList{}
        << QStringList{"Lemper, Ute: the birthday dropped"};
}

void TestBookExchange::captionedFieldsTakeTheirKind()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, said);
    QFETCH(QStringList, changes);
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 1, 1, 1};
    // Captions as Latin-1 bytes; an empty one stays empty.
    for (int i = 0; i < 3; ++i)
        h.captions[i] = captions.at(i).toLatin1();
    writeFile(path("BOOK.TLM"), HandBuilt::book(HandBuilt::header(h), {}));
    Book book(path("BOOK.TLM"));
    const BookExchange::Summary summary = importText(book.module, bytes, BookExchange::Format(format));
    QCOMPARE(summary.added, 1);
    const PersonRecord person = decodePerson(readFile(path("BOOK.TLM")).mid(RecordPosition(1), RecordSize));
    QCOMPARE((QStringList{exportText(person.Telephone), exportText(person.UserDef1), exportText(person.UserDef2),
                          exportText(person.UserDef3)}), fields);
    const QString text = ImportReport::text(summary);
    for (const QString &line : said)
        QVERIFY2(text.contains(line), qPrintable(text));
    // The summary holds one kind entry per expected line.
    QCOMPARE(summary.kinds.size(), said.size());
    QCOMPARE(ImportReport::noteLines(summary.changes), changes);
}

// No name column, and the user mapped only the e-mail column: the mapping imports the row,
// named after its address as a card without a name is.
void TestBookExchange::fileWithoutNamesIsImportedByAnEmailOnlyMap()
{
    const QByteArray bytes = "E-Mail;Notiz\r\nanna@example.org;Nachbarin\r\n";
    Book book(path("NEW.TLM"));
    // Without a map the file has no name column, and nothing is imported.
    QCOMPARE(importText(book.module, bytes, BookExchange::Format::Csv).added, 0);
    const BookExchange::Summary summary = BookExchange::importPersons(
        book.module, {{QStringLiteral("in"), bytes, BookExchange::Format::Csv, {{"E-Mail", "Email"}}, {}}}, false);
    QCOMPARE(summary.added, 1);
    QCOMPARE(ImportReport::noteLines(summary.changes), QStringList{"anna@example.org,: no name given; the key was taken from the e-mail address"});
    const PersonRecord person = decodePerson(readFile(path("NEW.TLM")).mid(RecordPosition(1), RecordSize));
    // The address serves at once as key, e-mail and last name.
    QCOMPARE((QStringList{person.key(), exportText(person.Email), exportText(person.LastName)}),
             (QStringList{"anna@example.org,", "anna@example.org", "anna@example.org"}));
}

// A row with nothing usable is no person: skipped, and counted with its lines; a row with only
// a street is named after it.
void TestBookExchange::rowsWithNothingAreSkippedAndCounted()
{
    Book book(path("NEW.TLM"));
    const BookExchange::Summary summary
        = importText(book.module, readFile(QStringLiteral(TEST_DATA_DIR "/exchange/nothing-usable.csv")), BookExchange::Format::Csv);
    QCOMPARE(summary.added, 1);
    QCOMPARE(summary.skipped.size(), 1);
    QCOMPARE(summary.skipped.first().lines, (QList<int>{4, 5}));
    QCOMPARE(summary.lostColumns.size(), 1);
    // The Notes column is reported lost, by the rule the next test checks.
    QCOMPARE(summary.lostColumns.first().columns, QStringList{"Notes"});
    const QString text = ImportReport::text(summary);
    QVERIFY2(text.contains(QLatin1String("Skipped, with nothing to import: 2 (in, lines 4, 5)\n")), qPrintable(text));
    const PersonRecord person = decodePerson(readFile(path("NEW.TLM")).mid(RecordPosition(1), RecordSize));
    // The row with only a street is keyed by the street's first line.
    QCOMPARE(person.key(), QStringLiteral("Unit 4,"));
    QCOMPARE(exportText(person.Postal), QStringLiteral("Unit 4\r\nHarbour Estate"));
}

// A column that held values is lost where a field of the book stayed empty beside it: a field
// the book shows, or any field of a book nobody has configured.
void TestBookExchange::columnsAreLostBesideTheBooksEmptyFields_data()
{
    QTest::addColumn<QList<int>>("flags");
    QTest::addColumn<QList<int>>("empty");  // FieldIds left empty beside the column
    QTest::addColumn<bool>("lost");
    // The postal field is shown and was empty beside the column, so the column is lost.
    QTest::newRow("beside a shown field") << QList<int>{1, 0, 0, 0, 0, 0} << QList<int>{int(FieldId::Postal)} << true;
    // A name field counts as shown although no flag covers it.
    QTest::newRow("beside a name") << QList<int>{1, 0, 0, 0, 0, 0} << QList<int>{int(FieldId::FirstName)} << true;
    // Only hidden fields were empty, so the column is not lost.
    QTest::newRow("beside hidden fields only") << QList<int>{1, 0, 0, 0, 0, 0}
                                               << QList<int>{int(FieldId::Email), int(FieldId::UserDef3)} << false;
    // All flags are 0 and all captions blank, so any empty field loses the column, user 3
    // included.
    QTest::newRow("unconfigured book") << QList<int>{0, 0, 0, 0, 0, 0} << QList<int>{int(FieldId::UserDef3)} << true;
    // No field was empty beside the column, so it is not lost.
    QTest::newRow("nothing empty") << QList<int>{1, 1, 1, 1, 1, 1} << QList<int>{} << false;
}

void TestBookExchange::columnsAreLostBesideTheBooksEmptyFields()
{
    QFETCH(QList<int>, flags);
    QFETCH(QList<int>, empty);
    QFETCH(bool, lost);
    BookHeader header;
    // Every captioned field gets CaptionWidth spaces, so the rows differ only in their flags.
    for (const PersonField &field : personFields()) {
        if (field.caption)
            header.*field.caption = QString(BookFormat::CaptionWidth, QLatin1Char(' '));
    }
    // The flags in header order, matching the flags column.
    const qint16 BookHeader::*shows[] = {&BookHeader::ShowPostal, &BookHeader::ShowEmail, &BookHeader::ShowTelephone,
                                         &BookHeader::ShowUserDef1, &BookHeader::ShowUserDef2, &BookHeader::ShowUserDef3};
    // The pointers are to const members, so the writes through them need const_cast; the header
    // itself is not const.
    for (int i = 0; i < 6; ++i)
        const_cast<qint16 &>(header.*shows[i]) = qint16(flags.at(i));
    // A column named Notes with no fields yet; the loop below adds the row's FieldIds to
    // emptyBeside.
    UnusedColumn column{QStringLiteral("Notes"), {}};
    for (const int id : empty)
        column.emptyBeside.append(FieldId(id));
    // lostColumns returns the names of the columns it finds lost.
    QCOMPARE(BookExchange::lostColumns({column}, header), lost ? QStringList{"Notes"} : QStringList{});
}

#include "tst_bookexchange.moc"
