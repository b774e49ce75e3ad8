/*
 * Exercises the vCard exchange code in both directions: VCard::appendCard turns a PersonRecord and
 * the book's three user-field captions into card text, and VCard::read turns bytes into an
 * ExchangeRead of persons, groups and problem notes. Reading tests cover encodings and line
 * endings, the steps that fill the key name, the properties reported as dropped, and the line each
 * broken input is reported at. Written cards are compared byte for byte for 4.0 and 3.0, checked
 * for folding, and read back to show that typed leading spaces survive the round trip.
 * VCard::keepGroups runs on a finished ExchangeRead to move group names into a captioned user
 * field.
 */
#include "exchange/vcard.h"
#include "exchange/vcardgroups.h"
#include "bookbytes.h"
#include "droppedof.h"

#include <QtTest>

namespace {

// Gives every field its book width blank through personFields(), then sets the three name fields,
// so each test only assigns the fields it checks.
PersonRecord person(const QString &last, const QString &first)
{
    PersonRecord p;
    // The expected texts below carry no padding, so trailing blanks from these fixed widths must
    // not be exported.
    for (const PersonField &field : personFields())
        p.*field.member = fixedWidth(QString(), field.width());
    p.LastName = fixedWidth(last, 120);
    p.FirstName = fixedWidth(first, 120);
    p.FullName = fixedWidth(last + QStringLiteral(", ") + first, 240);
    return p;
}

QByteArray fixture(const QString &name)
{
    // TEST_DATA_DIR is a string literal joined to the folder name at compile time.
    return readFile(QStringLiteral(TEST_DATA_DIR "/exchange/") + name);
}

} // namespace

// Lets ExchangeNote serve as a QTest data column in readerNotesCarryTheirKindAndData_data.
Q_DECLARE_METATYPE(ExchangeNote)

class TestVCard : public QObject
{
    Q_OBJECT

private slots:
    void writesCardsAsSpelledOut_data();
    void writesCardsAsSpelledOut();
    void propertiesWithoutAValueAreLeftOut();
    void foldsAt75OctetsBetweenCharacters();
    void readsFilesOfOtherPrograms_data();
    void readsFilesOfOtherPrograms();
    void brokenInputIsReportedWithItsLine_data();
    void brokenInputIsReportedWithItsLine();
    void readerNotesCarryTheirKindAndData_data();
    void readerNotesCarryTheirKindAndData();
    void hugeLineAndBinaryJunkEndCleanly();
    void addressWithoutCountryFollowsTheCardsLanguage_data();
    void addressWithoutCountryFollowsTheCardsLanguage();
    void namesComeFromTheFirstStepThatIsNotBlank_data();
    void namesComeFromTheFirstStepThatIsNotBlank();
    void typedLeadingSpacesComeBackFromOurOwnCards_data();
    void typedLeadingSpacesComeBackFromOurOwnCards();
    void addressLineBreaksBecomeTheBooks_data();
    void addressLineBreaksBecomeTheBooks();
    void groupCardsGiveTheirNameToTheirMembers_data();
    void groupCardsGiveTheirNameToTheirMembers();
};

void TestVCard::writesCardsAsSpelledOut_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("expected");
    // Both versions share this body; only the VERSION line differs. In ADR the stored CR LF is
    // written as \n, and comma, semicolon and backslash are each escaped with a backslash. In the
    // quoted X-CAPTION parameter a double quote is written ^' and a caret ^^, and the user-field
    // value is plain UTF-8.
    const QByteArray body =
        "FN:Anna Smith\r\n"
        "N:Smith;Anna;;;\r\n"
        "ADR:;;12 High Street\\nFlat 2\\, rear\\; \\\\ side;;;;\r\n"
        "EMAIL:anna@example.org\r\n"
        "X-TOLLIMER-USERDEF1;X-CAPTION=\"Say ^'hi^' ^^\":M\xc3\xbcller\r\n"
        "X-TOLLIMER-USERDEF3:Cousin\r\n"
        "END:VCARD\r\n";
    QTest::newRow("4.0") << int(VCard::Version::V4) << "BEGIN:VCARD\r\nVERSION:4.0\r\n" + body;
    QTest::newRow("3.0") << int(VCard::Version::V3) << "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body;
}

void TestVCard::writesCardsAsSpelledOut()
{
    QFETCH(int, version);
    QFETCH(QByteArray, expected);
    PersonRecord p = person(QStringLiteral("Smith"), QStringLiteral("Anna"));
    p.Postal = fixedWidth(QStringLiteral("12 High Street\r\nFlat 2, rear; \\ side"), 240);
    p.Email = fixedWidth(QStringLiteral("anna@example.org"), 120);
    p.UserDef1 = fixedWidth(QStringLiteral("M\u00fcller"), 120);
    p.UserDef3 = fixedWidth(QStringLiteral("Cousin"), 120);
    // The telephone was never assigned: zero characters export as nothing.
    p.Telephone = zeroText(120);
    QByteArray out;
    // The captions belong to user fields 1 to 3; field 3 has an empty caption, so its line carries
    // no X-CAPTION parameter, and field 2 is blank, so it has no line.
    VCard::appendCard(out, p, {QStringLiteral("Say \"hi\" ^"), QString(), QString()}, VCard::Version(version));
    QCOMPARE(out, expected);
}

// A caption rides on its field's value: a field without one is no property, whatever its
// caption; nor are the caption's line breaks told.
void TestVCard::propertiesWithoutAValueAreLeftOut()
{
    PersonRecord p = person(QStringLiteral("Smith"), QStringLiteral("Anna"));
    p.Telephone = zeroText(120);
    p.UserDef3 = fixedWidth(QStringLiteral("Rex"), 120);
    QByteArray out;
    // All three fields are captioned, but only field 3 holds a value, so it alone is written; the
    // CR in field 1's caption never reaches the output.
    VCard::appendCard(out, p, {QStringLiteral("Line\rbreak"), QStringLiteral("Nickname"), QStringLiteral("Pet")}, VCard::Version::V4);
    QCOMPARE(out, QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Anna Smith\r\nN:Smith;Anna;;;\r\n"
                             "X-TOLLIMER-USERDEF3;X-CAPTION=\"Pet\":Rex\r\nEND:VCARD\r\n"));
}

void TestVCard::foldsAt75OctetsBetweenCharacters()
{
    // "EMAIL:" and 68 ASCII characters fill 74 octets; the two-octet character that would
    // straddle octet 75 moves to the next line whole.
    const QString value = QString(68, QLatin1Char('a')) + QStringLiteral("\u00e9\u00e9\u00e9") + QString(100, QLatin1Char('b'));
    PersonRecord p = person(QStringLiteral("X"), QStringLiteral("Y"));
    p.Email = fixedWidth(value, 120);
    QByteArray out;
    VCard::appendCard(out, p, {}, VCard::Version::V4);
    // Splitting on LF alone leaves the CR at each line's end, which the loop checks and cuts off;
    // the empty piece after the final CR LF is allowed.
    const QList<QByteArray> lines = out.split('\n');
    QByteArray unfolded;
    for (const QByteArray &raw : lines) {
        // Every physical line, folded or not, must end in CR LF.
        QVERIFY2(raw.isEmpty() || raw.endsWith('\r'), raw.constData());
        const QByteArray line = raw.chopped(raw.isEmpty() ? 0 : 1);
        // The 75-octet limit counts the line without its CR.
        QVERIFY2(line.size() <= 75, line.constData());
        // A line ending partway through a character would change when decoded and re-encoded, so
        // equality shows that each line holds whole characters.
        QVERIFY(QString::fromUtf8(line).toUtf8() == line);  // no character cut in two
        // Unfolding: a line starting with a space continues the previous one without that space;
        // any other line starts anew after an LF.
        unfolded += line.startsWith(' ') ? line.mid(1) : "\n" + line;
    }
    // The LF after the value shows that the e-mail ends at its 120th character, with nothing
    // padded on.
    QVERIFY(unfolded.contains("\nEMAIL:" + value.left(120).toUtf8() + "\n"));
    // Index 4 follows BEGIN, VERSION, FN and N; the line stops at 74 octets rather than cut the
    // first é.
    QCOMPARE(lines.at(4), QByteArray("EMAIL:" + QByteArray(68, 'a') + "\r"));
    // The continuation is the folding space, the three é as six octets, then the first b.
    QCOMPARE(lines.at(5).left(8), QByteArray(" \xc3\xa9\xc3\xa9\xc3\xa9" "b"));
}

void TestVCard::readsFilesOfOtherPrograms_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("first");  // last, first, postal, e-mail, telephone
    QTest::addColumn<QStringList>("dropped");
    // Empty when the file holds one card; otherwise it names the second card's last name, and the
    // test then expects two persons.
    QTest::addColumn<QString>("secondKeyName");

    // Each expected postal text is the address joined with CR LF and laid out by its country, e.g.
    // "10623 Berlin" with the code first for Deutschland.
    QTest::newRow("2.1 quoted-printable, code pages")
        << "v21-quoted-printable.vcf"
        << QStringList{"M\u00fcller", "J\u00fcrgen", "Stra\u00dfe des 17. Juni 1\r\nHinterhaus\r\n10623 Berlin\r\nDeutschland",
                       "juergen@example.de", "+49 30 1234567"}
        << QStringList{"a note dropped", "a further telephone number (+49 170 7654321) dropped"}
        << "\u00d8ster";
    QTest::newRow("3.0 mail program, groups, preferred")
        << "v30-mail.vcf"
        << QStringList{"Lovelace", "Ada", "12 St James's Square\r\nLondon SW1Y 4JH\r\nUnited Kingdom",
                       "ada@example.com", "+44 7700 900123"}
        << QStringList{"the name's further parts (King, Countess of) dropped",
                       "a further e-mail address (ada.work@example.com) dropped",
                       "the organisation dropped", "a note dropped",
                       "a further telephone number (+44 20 7946 0000) dropped"}
        << "O\u2019Brien";
    QTest::newRow("2.1, QUOTED-PRINTABLE without ENCODING=")
        << "v21-bare-quoted-printable.vcf"
        << QStringList{"M\u00fcller", "J\u00fcrgen", "Hauptstra\u00dfe 5\r\nHinterhof\r\n50667 K\u00f6ln\r\nDeutschland",
                       "juergen@example.de", "+49 170 1234567"}
        << QStringList{} << "\u00d8ster";
    QTest::newRow("2.1, a street ending in a quoted-printable line break")
        << "v21-street-break.vcf"
        << QStringList{"Kr\u00e4mer", "Jonas", "Lindenallee 12\r\n20259 Hamburg\r\nDeutschland", "", "+49 160 5550123"}
        << QStringList{} << "Z\u00f6llner";
    // The same card saved in three encodings must read identically, so these rows share their
    // expectations.
    for (const char *file : {"utf16le-bom.vcf", "utf16be.vcf", "utf8-bom.vcf"}) {
        QTest::addRow("3.0, %s", file)
            << file
            << QStringList{"Kowalczyk", "Zo\u00eb", "ul. Polna 3\r\n00-001 Warszawa\r\nPolska", "zoe@example.pl", "+48 22 123 45 67"}
            << QStringList{} << "Lindqvist";
    }
    QTest::newRow("3.0, every line ending in CR CR LF")
        << "crcrlf.vcf"
        << QStringList{"Nakamura", "Emi", "2-1 Chiyoda\r\nApt 5\r\nChiyoda-ku Tokyo 100-0001\r\nJapan",
                       "emi.nakamura@example.org", "+81 90 1234 5678"}
        << QStringList{"a note dropped"}
        << "Okafor";
    // The empty last column marks a file with a single card.
    QTest::newRow("4.0 phone, URIs, folded, photo")
        << "v40-phone.vcf"
        << QStringList{"Hopper", "Grace", "1 Navy Yard\r\nBuilding 2\r\nWashington DC 20374\r\nUSA",
                       "grace@example.org", "+1-555-555-0100"}
        << QStringList{"the name's further parts (Brewster Murray, Rear Admiral) dropped",
                       "a photo dropped", "a further telephone number (+1-555-555-0199) dropped"}
        << QString();
}

void TestVCard::readsFilesOfOtherPrograms()
{
    QFETCH(QString, file);
    QFETCH(QStringList, first);
    QFETCH(QStringList, dropped);
    QFETCH(QString, secondKeyName);
    const ExchangeRead read = VCard::read(fixture(file));
    // Every fixture must read without file-level problems; what a card loses is checked per person
    // below.
    QCOMPARE(notesText(read.problems), QStringList());
    QCOMPARE(read.persons.size(), secondKeyName.isEmpty() ? 1 : 2);
    const PersonRecord &v = read.persons.first().values;
    QCOMPARE((QStringList{v.LastName, v.FirstName, v.Postal, v.Email, v.Telephone}), first);
    // droppedOf words the first person's dropped notes as the strings listed in the row.
    QCOMPARE(droppedOf(read.persons.first()), dropped);
    QCOMPARE(read.persons.first().line, 1);
    if (!secondKeyName.isEmpty())
        QCOMPARE(read.persons.at(1).values.LastName, secondKeyName);
}

void TestVCard::brokenInputIsReportedWithItsLine_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("persons");
    QTest::addColumn<QStringList>("problems");

    // The unfinished card is discarded, and since no card remains, "no vCard found" is added after
    // the line note.
    QTest::newRow("truncated") << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nN:Smith;Anna;;;\r\nEMAIL:anna@ex")
                               << 0
                               << QStringList{"line 1: the card that begins here has no END:VCARD; it was not read",
                                              "no vCard found"};
    // The outer card is discarded at the nested BEGIN; the inner card, closed by the only END,
    // becomes the one person.
    QTest::newRow("nested") << QByteArray("BEGIN:VCARD\nN:A;B\nBEGIN:VCARD\nN:C;D\nEND:VCARD\n")
                            << 1
                            << QStringList{"line 3: BEGIN:VCARD inside the card that began at line 1; that card was not read"};
    // The stray END is reported and skipped, and the card after it still reads.
    QTest::newRow("end without begin") << QByteArray("END:VCARD\nBEGIN:VCARD\nN:C;D\nEND:VCARD\n")
                                       << 1 << QStringList{"line 1: END:VCARD without BEGIN:VCARD"};
    // \xfc is not valid UTF-8 here, so the line is decoded as Windows-1252 and the name is still
    // read.
    QTest::newRow("not UTF-8") << QByteArray("BEGIN:VCARD\nN:M\xfcller;J\xfcrgen\nEND:VCARD\n")
                               << 1 << QStringList{"line 2: not UTF-8; read as Windows-1252"};
    QTest::newRow("unknown character set") << QByteArray("BEGIN:VCARD\nN;CHARSET=klingon:A;B\nEND:VCARD\n")
                                           << 1 << QStringList{"line 2: character set \"klingon\" unknown or wrong; read as UTF-8"};
    QTest::newRow("empty") << QByteArray() << 0 << QStringList{"no vCard found"};
    // The explicit size 58 is needed because the literal holds zero bytes, and the QByteArray
    // would otherwise stop at the first one.
    QTest::newRow("UTF-16 with a lone surrogate")
        << QByteArray("\xFF\xFE" "B\0E\0G\0I\0N\0:\0V\0C\0A\0R\0D\0\n\0N\0:\0\x00\xD8;\0B\0\n\0E\0N\0D\0:\0V\0C\0A\0R\0D\0\n\0", 58)
        << 1 << QStringList{"the file is UTF-16 but holds bytes that are no character; they were read as \"\uFFFD\""};
    // The reader gives one note for this line, naming "=ZZ", and keeps the value as written.
    QTest::newRow("quoted-printable that is not") << QByteArray("BEGIN:VCARD\nN;QUOTED-PRINTABLE:Ek=ZZ;Bo=F\nEND:VCARD\n")
                                                  << 1 << QStringList{"line 2: quoted-printable value with \"=ZZ\", which is no encoded byte; kept as written"};
    QTest::newRow("card with nothing a book keeps")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nNOTE:hi\nPHOTO:x\nEND:VCARD\nBEGIN:VCARD\nEND:VCARD\n") << 0
        << QStringList{"line 1: the card that begins here holds no name, e-mail address, telephone number or address, "
                       "only a note, a photo; skipped",
                       "line 7: the card that begins here holds no name, e-mail address, telephone number or address; skipped"};
}

void TestVCard::brokenInputIsReportedWithItsLine()
{
    QFETCH(QByteArray, input);
    QFETCH(int, persons);
    QFETCH(QStringList, problems);
    const ExchangeRead read = VCard::read(input);
    QCOMPARE(read.persons.size(), persons);
    QCOMPARE(notesText(read.problems), problems);
}

// The note is data: its kind, line, field and the values it names, so that each edge words it
// in the language it shows; noteText() words it as the reader once did.
void TestVCard::readerNotesCarryTheirKindAndData_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ExchangeNote>("expected");
    QTest::addColumn<QString>("text");
    const QByteArray anna = "BEGIN:VCARD\nVERSION:3.0\nN:Smith;Anna;;;\n";
    // readerNote builds the expected note from its kind and line; the members the reader should
    // fill in are then set one by one.
    ExchangeNote note = readerNote(ExchangeNote::What::NotCardLine, 4);
    QTest::newRow("problem at a line") << anna + "junk\nEND:VCARD\n" << note << "line 4: not a vCard line; skipped";
    note = readerNote(ExchangeNote::What::CardInsideCard, 4);
    note.count = 1;
    QTest::newRow("line and another line") << anna + "BEGIN:VCARD\nN:Jones;Bo;;;\nEND:VCARD\n" << note
                                           << "line 4: BEGIN:VCARD inside the card that began at line 1; that card was not read";
    note = readerNote(ExchangeNote::What::CardWithoutName, 1);
    // items lists the card's leftover property names in file order, and noteText words NOTE and
    // GEO as "a note, a position".
    note.items = QStringList{"NOTE", "GEO"};
    QTest::newRow("properties named") << QByteArray("BEGIN:VCARD\nNOTE:hi\nGEO:1;2\nEND:VCARD\n") << note
                                      << "line 1: the card that begins here holds no name, e-mail address, telephone number or "
                                         "address, only a note, a position; skipped";
    note = readerNote(ExchangeNote::What::FurtherCardValueDropped, 0, "bo@example.org");
    note.field = FieldId::Email;
    QTest::newRow("value of a field") << anna + "EMAIL:anna@example.org\nEMAIL:bo@example.org\nEND:VCARD\n" << note
                                      << "a further e-mail address (bo@example.org) dropped";
    note = readerNote(ExchangeNote::What::NamedFromFormattedName);
    QTest::newRow("naming step") << QByteArray("BEGIN:VCARD\nFN:Anna Smith\nEND:VCARD\n") << note
                                 << "no name given; the key was taken from the formatted name (FN)";
}

void TestVCard::readerNotesCarryTheirKindAndData()
{
    QFETCH(QByteArray, input);
    QFETCH(ExchangeNote, expected);
    QFETCH(QString, text);
    const ExchangeRead read = VCard::read(input);
    // Problems come first, then the first person's dropped notes; each row is built so that the
    // expected note is the first of these.
    const QList<ExchangeNote> notes = read.problems + (read.persons.isEmpty() ? QList<ExchangeNote>() : read.persons.first().dropped);
    QVERIFY2(!notes.isEmpty(), "no note");
    QCOMPARE(notes.first(), expected);
    QCOMPARE(noteText(notes.first()), text);
}

void TestVCard::addressLineBreaksBecomeTheBooks_data()
{
    QTest::addColumn<QByteArray>("adr");
    // Each row spells the same two-line street differently, and each must come out in the book's
    // CR LF form.
    QTest::newRow("quoted-printable line feed")
        << QByteArray("ADR;ENCODING=QUOTED-PRINTABLE:;;1 Main St=0AApt 2;Town;;;\r\n");
    QTest::newRow("quoted-printable carriage return")
        << QByteArray("ADR;ENCODING=QUOTED-PRINTABLE:;;1 Main St=0DApt 2;Town;;;\r\n");
    QTest::newRow("escaped") << QByteArray("ADR:;;1 Main St\\nApt 2;Town;;;\r\n");
    // Lines left empty between the parts, or inside them, are dropped.
    QTest::newRow("a street ending in a quoted-printable line break")
        << QByteArray("ADR;ENCODING=QUOTED-PRINTABLE:;;1 Main St=0D=0AApt 2=0D=0A;Town;;;\r\n");
    // "=" before CR LF is a quoted-printable soft break that joins the physical lines, while the
    // encoded CR LF before it still ends a street line.
    QTest::newRow("a street ending in a line break and a soft break")
        << QByteArray("ADR;ENCODING=QUOTED-PRINTABLE:;;1 Main St=0D=0A=\r\nApt 2=0D=0A=\r\n;Town;;;\r\n");
    // The extended address holds only a space and is dropped, as are the empty and blank lines
    // inside the street.
    QTest::newRow("an empty line inside the street, a blank extended address")
        << QByteArray("ADR:; ;1 Main St\\n\\n  \\nApt 2;Town;;;\r\n");
}

// The book breaks an address's lines with CR LF; other programs' bare breaks are turned into it,
// so that the windows show lines rather than control pictures.
void TestVCard::addressLineBreaksBecomeTheBooks()
{
    QFETCH(QByteArray, adr);
    const ExchangeRead read = VCard::read("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jo\r\n" + adr + "END:VCARD\r\n");
    QCOMPARE(read.persons.size(), 1);
    // With no code and no country, only the street lines and the town are joined.
    QCOMPARE(read.persons.first().values.Postal, QString("1 Main St\r\nApt 2\r\nTown"));
}

void TestVCard::groupCardsGiveTheirNameToTheirMembers_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("captions");  // the book's
    QTest::addColumn<QStringList>("persons");   // each "key: user field 1 | 2 | 3"
    QTest::addColumn<int>("groups");
    QTest::addColumn<QStringList>("problems");

    // The same file gives this note in both rows, whatever the captions.
    const QString staffMissing = "line 1: the group \"Staff\": 1 member(s) not in the file";
    // Field 2 is captioned "Group(s)" and receives the group names, joined with ", " for a person
    // in two groups.
    QTest::newRow("a Mac's groups, a field captioned for them")
        << "group-apple.vcf" << QStringList{"Birthday", "Group(s)", ""}
        << QStringList{"Smith, Anna:  | Staff | ", "Brown, Bob:  | Staff, Board | "} << 2 << QStringList{staffMissing};
    // No caption here is taken for groups, so the user fields stay empty and a file-wide note
    // names the lost groups.
    QTest::newRow("a Mac's groups, no field for them: each named")
        << "group-apple.vcf" << QStringList{"Birthday", "Gruppenleiter", "Category of"}
        << QStringList{"Smith, Anna:  |  | ", "Brown, Bob:  |  | "} << 2
        << QStringList{staffMissing,
                       "the group(s) \"Staff\", \"Board\" not kept: no user-defined field of the book is captioned \"Groups\""};
    // Members are listed by UID and by e-mail; both get the group name in field 3, captioned
    // "Kategorie".
    QTest::newRow("vCard 4.0 members by UID and by e-mail")
        << "group-v40.vcf" << QStringList{"", "", "Kategorie"}
        << QStringList{"Doe, John:  |  | The Doe family", "Doe, Jane:  |  | The Doe family"} << 1 << QStringList{};
}

// A group card is no person: its name goes into a user field captioned for groups of each
// member it lists, or is named as lost.
void TestVCard::groupCardsGiveTheirNameToTheirMembers()
{
    QFETCH(QString, file);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, persons);
    QFETCH(int, groups);
    QFETCH(QStringList, problems);
    ExchangeRead read = VCard::read(fixture(file));
    // keepGroups works on the ExchangeRead that read returned and writes into its persons' user
    // fields, given the book's three captions.
    VCard::keepGroups(read, {captions.at(0), captions.at(1), captions.at(2)});
    QStringList got;
    for (const ExchangePerson &p : std::as_const(read.persons)) {
        // Each person is worded "last, first: field1 | field2 | field3" to match the row strings.
        got.append(QStringLiteral("%1, %2: %3 | %4 | %5")
                       .arg(p.values.LastName, p.values.FirstName, p.values.UserDef1, p.values.UserDef2, p.values.UserDef3));
        // Group handling must add no per-person drops; lost groups show up in read.problems
        // instead.
        QCOMPARE(notesText(p.dropped), QStringList());
    }
    QCOMPARE(got, persons);
    QCOMPARE(read.groups.size(), groups);
    QCOMPARE(notesText(read.problems), problems);
}

void TestVCard::hugeLineAndBinaryJunkEndCleanly()
{
    // A 100 MB value is read and reported like any overlong one; junk around it is skipped.
    QByteArray input = "BEGIN:VCARD\r\nN:Big;Value\r\nEMAIL:";
    // 100 MB of "x" in one EMAIL value: read keeps it whole, and it is cut only when fitted to the
    // book.
    input += QByteArray(100 * 1024 * 1024, 'x');
    input += "\r\nEND:VCARD\r\n";
    QByteArray junk;
    // A fixed, repeatable byte pattern appended after the card, which the reader must get past.
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919) % 256);
    input += junk;
    const ExchangeRead read = VCard::read(input);
    QCOMPARE(read.persons.size(), 1);
    QCOMPARE(read.persons.first().values.Email.size(), 100 * 1024 * 1024);
    QVERIFY(!read.problems.isEmpty());
    // The bound shows that the junk yields a limited number of notes, at most 51.
    QVERIFY(read.problems.size() <= 51);
    QStringList changes;
    // fitPerson cuts each value to the book's width and records the change; 100 * 1024 * 1024 =
    // 104857600 characters become 120.
    const PersonRecord fitted = fitPerson(read.persons.first(), changes);
    QCOMPARE(fitted.Email, QString(120, QLatin1Char('x')));
    QCOMPARE(changes, QStringList{QStringLiteral("e-mail: cut from 104857600 to 120 characters")});
}

void TestVCard::addressWithoutCountryFollowsTheCardsLanguage_data()
{
    QTest::addColumn<QByteArray>("properties");
    QTest::addColumn<QString>("postal");
    // LANG with a PREF parameter gives "fr", so the code goes first; with no country, no country
    // line follows.
    QTest::newRow("LANG") << QByteArray("VERSION:4.0\nLANG;PREF=1:fr\nADR:;;1 Rue Neuve;Lyon;;69001;\n") << "1 Rue Neuve\r\n69001 Lyon";
    // The ADR's own LANGUAGE parameter "de" wins over the card's LANG "en".
    QTest::newRow("ADR's LANGUAGE first") << QByteArray("VERSION:4.0\nLANG:en\nADR;LANGUAGE=de:;;Markt 1;Bonn;;53111;\n")
                                          << "Markt 1\r\n53111 Bonn";
    // A country in ADR wins over LANG: "USA" puts region and code after the town even though LANG
    // is "de".
    QTest::newRow("the country before the language") << QByteArray("LANG:de\nADR:;;1 Main St;Boston;MA;02110;USA\n")
                                                     << "1 Main St\r\nBoston MA 02110\r\nUSA";
}

void TestVCard::addressWithoutCountryFollowsTheCardsLanguage()
{
    QFETCH(QByteArray, properties);
    QFETCH(QString, postal);
    const ExchangeRead read = VCard::read("BEGIN:VCARD\nN:Doe;Jo\n" + properties + "END:VCARD\n");
    QCOMPARE(read.persons.size(), 1);
    QCOMPARE(read.persons.first().values.Postal, postal);
    // The language properties are used, not reported as dropped.
    QCOMPARE(notesText(read.persons.first().dropped), QStringList());
}

void TestVCard::namesComeFromTheFirstStepThatIsNotBlank_data()
{
    QTest::addColumn<QByteArray>("properties");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("dropped");

    // When N holds a name it gives the key; FN is not reported, but ORG is.
    QTest::newRow("N") << QByteArray("N:Smith;Anna;;;\nFN:Dr. Anna Smith\nORG:Acme\n") << "Smith" << "Anna"
                       << QStringList{"the organisation dropped"};
    // FN splits at its last space: "Smith" becomes the last name and "Anna Maria" the first, with
    // the doubled space left out.
    QTest::newRow("empty N: FN split at its last space")
        << QByteArray("N:;;;;\nFN:Anna Maria  Smith\n") << "Smith" << "Anna Maria"
        << QStringList{"no name given; the key was taken from the formatted name (FN)"};
    // Components of only spaces count as blank, so FN gives the key.
    QTest::newRow("N of spaces only") << QByteArray("N: ; ;;;\nFN:Bo Ek\n") << "Ek" << "Bo"
                                      << QStringList{"no name given; the key was taken from the formatted name (FN)"};
    QTest::newRow("no N: FN of one word") << QByteArray("FN:Cher\n") << "Cher" << ""
                                          << QStringList{"no name given; the key was taken from the formatted name (FN)"};
    // With FN empty too, ORG's first component becomes the last name with its escaped comma
    // decoded, and its remaining units are reported.
    QTest::newRow("empty FN: ORG, its units dropped")
        << QByteArray("N:;;;;\nFN:\nORG:ABC\\, Inc.;North American Division;Marketing\n") << "ABC, Inc." << ""
        << QStringList{"no name given; the key was taken from the organisation (ORG)",
                       "the organisation's units (North American Division, Marketing) dropped"};
    // With no name at all, the e-mail marked pref becomes the key and the other one is reported as
    // a further address.
    QTest::newRow("only the preferred e-mail")
        << QByteArray("EMAIL:a@example.org\nEMAIL;TYPE=pref:b@example.org\n") << "b@example.org" << ""
        << QStringList{"no name given; the key was taken from the e-mail address", "a further e-mail address (a@example.org) dropped"};
    QTest::newRow("only a telephone") << QByteArray("TEL;TYPE=cell:+49 170 1234567\n") << "+49 170 1234567" << ""
                                      << QStringList{"no name given; the key was taken from the telephone number"};
    // An address key joins the street and the town with a space.
    QTest::newRow("only an address") << QByteArray("ADR:;;1 Main St;Town;;;\n") << "1 Main St Town" << ""
                                     << QStringList{"no name given; the key was taken from the address"};
    // For a card of KIND org, in either case as the next rows show, FN becomes the key whole and
    // is not split at a space.
    QTest::newRow("company: FN whole") << QByteArray("VERSION:4.0\nKIND:org\nFN:Acme Widgets Ltd\nORG:Acme Widgets Ltd\n")
                                       << "Acme Widgets Ltd" << ""
                                       << QStringList{"no name given; the key was taken from the formatted name (FN)"};
    // A company's N is reported as dropped, since FN names the card.
    QTest::newRow("company: its N is not a person's")
        << QByteArray("VERSION:4.0\nKIND:ORG\nN:Widgets;Acme;;;\nFN:Acme Widgets\n") << "Acme Widgets" << ""
        << QStringList{"no name given; the key was taken from the formatted name (FN)",
                       "the card is a company's; its N (Widgets Acme) dropped"};
    // Without FN, the company's N gives the key.
    QTest::newRow("company with N only") << QByteArray("VERSION:4.0\nKIND:org\nN:Acme Widgets;;;;\n") << "Acme Widgets" << ""
                                         << QStringList{"no name given; the key was taken from the name (N)"};
    // Our own export gives a person without names the formatted name ",": the names stay empty.
    QTest::newRow("our own person without names") << QByteArray("N:;;;;\nFN:,\nEMAIL:x@example.org\n") << "" << ""
                                                 << QStringList{};
}

void TestVCard::namesComeFromTheFirstStepThatIsNotBlank()
{
    QFETCH(QByteArray, properties);
    QFETCH(QString, last);
    QFETCH(QString, first);
    QFETCH(QStringList, dropped);
    const ExchangeRead read = VCard::read("BEGIN:VCARD\n" + properties + "END:VCARD\n");
    QCOMPARE(notesText(read.problems), QStringList());
    QCOMPARE(read.persons.size(), 1);
    QCOMPARE(read.persons.first().values.LastName, last);
    QCOMPARE(read.persons.first().values.FirstName, first);
    QCOMPARE(notesText(read.persons.first().dropped), dropped);
}

void TestVCard::typedLeadingSpacesComeBackFromOurOwnCards_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("email");
    // Spaces from another program's card are trimmed at both ends.
    QTest::newRow("another program's spaces go") << QByteArray("N:  Brown ;Bob\r\nEMAIL: bob@example.org \r\n")
                                                  << "Brown" << "bob@example.org";
    // The SPACED property names its field with X-FIELD and restores the typed leading spaces of
    // LastName and Email.
    QTest::newRow("ours stay") << QByteArray("N:  Brown;Bob\r\nEMAIL: bob@example.org\r\n"
                                             "X-TOLLIMER-SPACED;X-FIELD=LastName:  Brown\r\n"
                                             "X-TOLLIMER-SPACED;X-FIELD=Email: bob@example.org\r\n")
                               << "  Brown" << " bob@example.org";
    // A server kept our property beside a name that another program changed since.
    QTest::newRow("a stale property is not applied") << QByteArray("N:Braun;Bob\r\nX-TOLLIMER-SPACED;X-FIELD=LastName:  Brown\r\n")
                                                      << "Braun" << "";
}

void TestVCard::typedLeadingSpacesComeBackFromOurOwnCards()
{
    QFETCH(QByteArray, card);
    QFETCH(QString, last);
    QFETCH(QString, email);
    const ExchangeRead read = VCard::read("BEGIN:VCARD\r\nVERSION:4.0\r\n" + card + "END:VCARD\r\n");
    QCOMPARE(read.persons.size(), 1);
    QCOMPARE(read.persons.first().values.LastName, last);
    QCOMPARE(read.persons.first().values.Email, email);
    QCOMPARE(notesText(read.persons.first().dropped), QStringList());

    // Our own export writes the property for a value the user typed spaces before.
    PersonRecord p = read.persons.first().values;
    // Re-pads each field to its book width so the record looks like the book's before export.
    for (const PersonField &field : personFields())
        p.*field.member = fixedWidth(p.*field.member, field.width());
    QByteArray out;
    VCard::appendCard(out, p, {}, VCard::Version::V4);
    // The SPACED line must be written exactly when the read last name kept its leading spaces,
    // closing the round trip.
    QCOMPARE(out.contains("X-TOLLIMER-SPACED;X-FIELD=LastName:  Brown\r\n"), last == QLatin1String("  Brown"));
}

QTEST_GUILESS_MAIN(TestVCard)
#include "tst_vcard.moc"
