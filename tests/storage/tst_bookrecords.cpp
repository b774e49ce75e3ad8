/*
 * Checks the fixed-layout records of an address book against hand-built bytes. It covers the code
 * page that maps each byte to one character and back, the helpers that pad, cut and trim
 * fixed-width text, the offset of each record slot, and the encoding and decoding of the header
 * and of one person. HandBuilt lays out the expected bytes field by field, so each comparison
 * checks both the order of the fields and the width of each. Values are fitted with fixedWidth
 * before encoding, since the stored fields are full width.
 */
#include "storage/bookrecords.h"
#include "storage/codepage.h"
#include "bookbytes.h"

#include <QtTest>

using namespace BookFormat;

class TestBookRecords : public QObject
{
    Q_OBJECT

private slots:
    void everyByteRoundTrips();
    void unmappableCharactersBecomeQuestionMarks_data();
    void unmappableCharactersBecomeQuestionMarks();
    void fixedWidthAndTrim_data();
    void fixedWidthAndTrim();
    void slotPositions_data();
    void slotPositions();
    void headerBytesMatchHandBuiltLayout();
    void shortHeaderReadsMissingBytesAsZero();
    void personBytesMatchHandBuiltLayout();
    void neverAssignedFieldsStayZero();
    void postalLineBreaks_data();
    void postalLineBreaks();
};

// All 256 bytes decode to 256 characters and encode back unchanged, so any byte in a book survives
// a read and a write, even though 0x80 and 0x9F decode to characters above U+00FF.
void TestBookRecords::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = CodePage::decode(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(text.at(0x80), QChar(0x20AC)); // euro sign
    QCOMPARE(text.at(0x9F), QChar(0x0178));
    QCOMPARE(CodePage::encode(text), all);
}

void TestBookRecords::unmappableCharactersBecomeQuestionMarks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // A character the code page lacks becomes one '?', while the euro sign has a byte of its own.
    QTest::newRow("cyrillic") << QString::fromUtf8("a\u0416b") << QByteArray("a?b");
    QTest::newRow("euro maps") << QString::fromUtf8("\u20ac5") << QByteArray("\x80" "5");
    // One byte per UTF-16 unit keeps a fixed-width field at its width.
    QTest::newRow("outside the BMP") << QString::fromUtf8("x\U0001F600") << QByteArray("x??");
}

void TestBookRecords::unmappableCharactersBecomeQuestionMarks()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(CodePage::encode(text), bytes);
}

void TestBookRecords::fixedWidthAndTrim_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fitted");
    QTest::addColumn<QString>("trimmed");
    // fixedWidth pads with spaces or cuts to exactly the width, 5 here; trimSpaces removes only
    // leading and trailing U+0020 and never cuts.
    QTest::newRow("short is padded") << "ab" << "ab   " << "ab";
    QTest::newRow("exact stays") << "abcde" << "abcde" << "abcde";
    QTest::newRow("long is cut") << "abcdefg" << "abcde" << "abcdefg";
    QTest::newRow("inner and outer spaces") << "  a b" << "  a b" << "a b";
    QTest::newRow("tabs are not spaces") << "\ta\t" << "\ta\t  " << "\ta\t";
    // Zero characters count as content: fixedWidth pads after them and trimSpaces keeps them.
    QTest::newRow("zeros stay") << QString(2, QChar(0)) << QString(2, QChar(0)) + "   "
                                << QString(2, QChar(0));
    QTest::newRow("empty") << "" << "     " << "";
}

void TestBookRecords::fixedWidthAndTrim()
{
    QFETCH(QString, value);
    QFETCH(QString, fitted);
    QFETCH(QString, trimmed);
    QCOMPARE(fixedWidth(value, 5), fitted);
    QCOMPARE(trimSpaces(value), trimmed);
}

void TestBookRecords::slotPositions_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<qint64>("offset");
    // Slots count from 1 and lie 1325 bytes apart after a 194-byte header, so slot 2 is at 194 +
    // 1325 = 1519.
    QTest::newRow("first follows the header") << 1 << qint64(194);
    QTest::newRow("second after the gap") << 2 << qint64(1519);
    QTest::newRow("25") << 25 << qint64(194 + 24 * 1325);
    // Slot 26 is at 194 + 25 × 1325 = 33319, above 32767, the largest signed 16-bit value.
    QTest::newRow("26 passes 16 bits") << 26 << qint64(33319);
    // PersonCount is a qint16, so 32767 is the highest slot it can count.
    QTest::newRow("last possible") << 32767 << qint64(194) + qint64(32766) * 1325;
}

void TestBookRecords::slotPositions()
{
    QFETCH(int, slot);
    QFETCH(qint64, offset);
    QCOMPARE(RecordPosition(slot), offset);
}

void TestBookRecords::headerBytesMatchHandBuiltLayout()
{
    BookHeader header;
    header.PersonCount = 300;
    header.ShowPostal = 1;
    header.ShowTelephone = -2;
    header.ShowUserDef3 = 1;
    header.UserDef1Caption = fixedWidth(QStringLiteral("Birthday"), 60);
    header.UserDef2Caption = fixedWidth(QString::fromUtf8("Caf\u00e9"), 60);
    // UserDef3Caption never assigned: zero characters

    HandBuilt::Header expected;
    // The header is the count as a little-endian 16-bit value, six 16-bit flags and three 60-byte
    // captions: 2 + 12 + 180 = 194 bytes, with the third caption starting at 134.
    expected.count = 300;
    // ShowPostal is the first flag, ShowTelephone the third and ShowUserDef3 the sixth; -2 is
    // stored in two's complement as FE FF at offset 6.
    expected.flags = {1, 0, -2, 0, 0, 1};
    expected.captions[0] = "Birthday";
    // The code page stores é as the single byte E9.
    expected.captions[1] = "Caf\xe9";
    const QByteArray bytes = encodeHeader(header);
    QCOMPARE(bytes, HandBuilt::header(expected));
    // 300 is 0x012C, stored low byte first.
    QCOMPARE(bytes.mid(0, 2), QByteArray("\x2c\x01", 2));
    QCOMPARE(bytes.mid(6, 2), QByteArray("\xfe\xff", 2));
    QCOMPARE(bytes.mid(134, 60), QByteArray(60, '\0'));
    // Decoding gives back an equal header, the all-zero third caption included.
    QCOMPARE(decodeHeader(bytes), header);
}

void TestBookRecords::shortHeaderReadsMissingBytesAsZero()
{
    // Three bytes hold the count and only the low byte of ShowPostal; the missing bytes read as
    // zero, so ShowPostal is 1, later flags are 0 and each caption is 60 zero characters.
    const BookHeader header = decodeHeader(QByteArray("\x02\x00\x01", 3));
    QCOMPARE(header.PersonCount, qint16(2));
    QCOMPARE(header.ShowPostal, qint16(1));
    QCOMPARE(header.ShowEmail, qint16(0));
    QCOMPARE(header.UserDef1Caption, QString(60, QChar(0)));
}

void TestBookRecords::personBytesMatchHandBuiltLayout()
{
    PersonRecord person;
    // 130 letters are more than the last-name field holds, so the cut shows in the last name but
    // not in the longer full name.
    const QString last = QString(130, QLatin1Char('L'));
    person.LastName = fixedWidth(last, LastName.size);
    person.FirstName = fixedWidth(QStringLiteral("Ann"), FirstName.size);
    person.FullName = fixedWidth(last + QStringLiteral(", Ann"), FullName.size);
    person.Postal = fixedWidth(QStringLiteral("1 Road\r\nTown"), Postal.size);
    person.Email = fixedWidth(QStringLiteral("a@b.c"), Email.size);
    person.Telephone = fixedWidth(QStringLiteral("555"), Telephone.size);
    person.UserDef1 = fixedWidth(QStringLiteral("u1"), UserDef1.size);
    person.UserDef2 = fixedWidth(QStringLiteral("u2"), UserDef2.size);
    person.UserDef3 = fixedWidth(QStringLiteral("u3"), UserDef3.size);

    HandBuilt::Person expected{QByteArray(130, 'L'), "Ann", "1 Road\r\nTown", "a@b.c", "555",
                               "u1", "u2", "u3"};
    const QByteArray bytes = encodePerson(person);
    QCOMPARE(bytes, HandBuilt::slot(expected));
    // The last name is cut at 120 while the full name keeps all of it.
    QCOMPARE(bytes.mid(240, 120), QByteArray(120, 'L'));
    // The full name starts the slot, so the text after its 130 letters begins at offset 130.
    QCOMPARE(bytes.mid(130, 5), QByteArray(", Ann"));
    // The telephone field starts at offset 840.
    QCOMPARE(bytes.mid(840, 3), QByteArray("555"));
    // This equality holds only because every field was fitted to its size before encoding.
    QCOMPARE(decodePerson(bytes), person);
    // decodeKey reads the full name from the slot without its padding spaces.
    QCOMPARE(decodeKey(bytes), last + QStringLiteral(", Ann"));
}

void TestBookRecords::neverAssignedFieldsStayZero()
{
    PersonRecord person;
    person.FullName = fixedWidth(QStringLiteral("A, B"), FullName.size);
    const QByteArray bytes = encodePerson(person);
    // With only the full name set, every byte from 240 on is zero, because unassigned fields hold
    // zero characters, not spaces.
    QCOMPARE(bytes.mid(240), QByteArray(RecordSize - 240, '\0'));
    // Zero characters are not spaces: they survive trimming.
    QCOMPARE(trimSpaces(decodePerson(bytes).Email).size(), 120);
}

void TestBookRecords::postalLineBreaks_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one line") << "High Street" << "High Street";
    QTest::newRow("three lines") << "12 High St\r\nLittle Whinging\r\nSurrey"
                                 << "12 High St\nLittle Whinging\nSurrey";
    QTest::newRow("empty line kept") << "a\r\n\r\nb" << "a\n\nb";
}

void TestBookRecords::postalLineBreaks()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    // Stored postal text separates lines with CR LF and shown text with LF; each row converts both
    // ways, and an empty line between two breaks is kept.
    QCOMPARE(postalForDisplay(stored), shown);
    QCOMPARE(postalFromDisplay(shown), stored);
}

QTEST_GUILESS_MAIN(TestBookRecords)
#include "tst_bookrecords.moc"
