// The rules by which a search text matches a stored field, on record bytes spelled out by hand.

#include "bookbytes.h"
#include "storage/keyorder.h"
#include "storage/personsearch.h"

#include <QtTest>

// Checks PersonSearch's matching rules on records built by hand. Each row puts a search text and a
// stored field into a record from HandBuilt::slot, searches the chosen fields with the address
// book collator, and compares matches() with the expected answer. The first pair searches the key
// and the postal field. The second also searches the telephone field, where a text of digits and
// separators matches by its digits alone.
class TestPersonSearch : public QObject
{
    Q_OBJECT

private slots:
    void matchesAsTheListCompares_data();
    void matchesAsTheListCompares();
    void numbersMatchByTheirDigits_data();
    void numbersMatchByTheirDigits();
};

void TestPersonSearch::matchesAsTheListCompares_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("postal"); // as stored, Windows-1252
    QTest::addColumn<bool>("matches");
    QTest::newRow("letter case") << "HIGH street" << QByteArray("12 High Street") << true;
    QTest::newRow("an accent typed plain") << "koln" << QByteArray("50667 K\xf6ln") << true;
    QTest::newRow("an accent typed where the book has none") << "r\u00e9my" << QByteArray("Remy Lane") << true;
    QTest::newRow("a ligature typed as two letters") << "aeon" << QByteArray("\xc6on Court") << true;
    QTest::newRow("a sharp s typed as ss") << "strasse" << QByteArray("Hauptstra\xdf" "e 5") << true;
    QTest::newRow("another letter is no accent") << "kaln" << QByteArray("50667 K\xf6ln") << false;
    QTest::newRow("a line break as a space") << "street town" << QByteArray("High Street\r\nTown") << true;
    QTest::newRow("runs of spaces as one") << "high  street" << QByteArray("High   Street") << true;
    QTest::newRow("the spaces around the text do not count") << "  street  " << QByteArray("High Street") << true;
    QTest::newRow("punctuation counts") << "street-town" << QByteArray("High Street Town") << false;
    // The explicit length of 11 keeps the zero byte and "Town" in the array, so the row shows that
    // matching stops at the zero rather than at the array's end.
    QTest::newRow("nothing past a zero byte") << "town" << QByteArray("Street\0Town", 11) << false;
    QTest::newRow("a letter the book cannot hold matches its plain form") << "\u0141odz" << QByteArray("Lodz")
                                                                         << true;
    // Once trimmed, this text is empty, and it matches even a record whose postal field is empty.
    QTest::newRow("only spaces match everyone") << "   " << QByteArray() << true;
}

void TestPersonSearch::matchesAsTheListCompares()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, postal);
    QFETCH(bool, matches);
    // The telephone holds "street" but is not among the searched fields, so a row expecting false
    // shows that this field is not consulted.
    const QByteArray record = HandBuilt::slot({.last = "Smith", .first = "Anna", .postal = postal, .telephone = "street"});
    const PersonSearch search(text, PersonSearch::Key | PersonSearch::Postal, KeyOrder::addressBookCollator());
    QCOMPARE(search.matches(record), matches);
}

void TestPersonSearch::numbersMatchByTheirDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("telephone"); // as stored; the postal address holds "Room 30 7654321"
    QTest::addColumn<bool>("matches");
    QTest::newRow("digits without the spaces") << "307654321" << QByteArray("+49 30 7654321") << true;
    QTest::newRow("written with other separators") << "(30) 765-43/21" << QByteArray("+49 30 7654321") << true;
    QTest::newRow("a plus and the country code") << "+4930" << QByteArray("+49 (30) 765 4321") << true;
    QTest::newRow("digits stored with dots") << "0301234" << QByteArray("030.12.34") << true;
    QTest::newRow("digits in another order") << "307654312" << QByteArray("+49 30 7654321") << false;
    // One letter makes the whole text compare as text, and "30 7654321 x" appears in neither the
    // postal field nor the telephone.
    QTest::newRow("a letter makes it text") << "30 7654321 x" << QByteArray("+49 30 7654321") << false;
    QTest::newRow("text in a telephone field") << "ext" << QByteArray("555-0199 ext 12") << true;
    // The postal field holds "30 7654321" with a space, so this row shows that the digit rule does
    // not reach it.
    QTest::newRow("a number in another field is text") << "307654321" << QByteArray("555-0199") << false;
    // The explicit length of 8 keeps "0199" after the zero byte, which must not be searched.
    QTest::newRow("nothing past a zero byte") << "0199" << QByteArray("555\0" "0199", 8) << false;
}

void TestPersonSearch::numbersMatchByTheirDigits()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, telephone);
    QFETCH(bool, matches);
    const QByteArray record = HandBuilt::slot({.last = "Smith", .first = "Anna", .postal = "Room 30 7654321", .telephone = telephone});
    const PersonSearch search(text, PersonSearch::Key | PersonSearch::Postal | PersonSearch::of(FieldId::Telephone),
                              KeyOrder::addressBookCollator());
    QCOMPARE(search.matches(record), matches);
}

QTEST_MAIN(TestPersonSearch)
#include "tst_personsearch.moc"
