#include "storage/icucollator.h"
#include "storage/keyorder.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

class TestKeyOrder : public QObject
{
    Q_OBJECT

private slots:
    void lastNameFirstThenFirstName_data();
    void lastNameFirstThenFirstName();
    void orderDoesNotDependOnTheInput();
    void firstLevelAloneIsTheFullKeysFirstLevel_data();
    void firstLevelAloneIsTheFullKeysFirstLevel();
};

namespace {

QCollator collatorFor(const char *locale)
{
    QCollator collator(QLocale(QString::fromLatin1(locale)));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

void TestKeyOrder::lastNameFirstThenFirstName_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("sorted");
    // Each list in the order the window shows it.
    QTest::newRow("a hyphen after the last name") << "de_DE"
        << QStringList{QStringLiteral("Weiß, Åsa"), QStringLiteral("Weiß, Karl"), QStringLiteral("Weiß-Zwi, Karl")};
    QTest::newRow("a longer last name") << "en_US"
        << QStringList{QStringLiteral("Smith, Zoe"), QStringLiteral("Smith-Jones, Al"), QStringLiteral("Smithers, Al"), QStringLiteral("Smiths, Al")};
    QTest::newRow("a space in the last name") << "en_US"
        << QStringList{QStringLiteral("Van, Zed"), QStringLiteral("Van Dyke, Al"), QStringLiteral("Vandermeer, Bo")};
    QTest::newRow("first names by collation") << "de_DE"
        << QStringList{QStringLiteral("Müller, anna"), QStringLiteral("Müller, Anna-Lena"), QStringLiteral("Müller, Ömer"), QStringLiteral("Müller, Zoe")};
    QTest::newRow("no first name, no last name") << "en_US"
        << QStringList{QStringLiteral(", Anna"), QStringLiteral("Meier,"), QStringLiteral("Meier, Anna"), QStringLiteral("Meierhof")};
    // Keys equal but for case or ß keep the order of their code points.
    QTest::newRow("equal under collation") << "de_DE"
        << QStringList{QStringLiteral("Smith, Anna"), QStringLiteral("Smith, anna"), QStringLiteral("smith, anna"), QStringLiteral("Weiss, Al"), QStringLiteral("Weiß, Al")};
    // Names equal but for their accents: the accent decides, by the list's collation, not by
    // code point, which would put "\u00fc" after "z".
    QTest::newRow("accents decide") << "de_DE"
        << QStringList{QStringLiteral("muller, Anna"), QStringLiteral("M\u00fcller, Anna"), QStringLiteral("Mzz, Anna")};
    QTest::newRow("accents, English list") << "en_US"
        << QStringList{QStringLiteral("Cote, Al"), QStringLiteral("C\u00f4te, Al"), QStringLiteral("Coter, Al")};
    // Last names that differ only in accents or case are one name to the order: the first
    // name comes before the accent or the case.
    QTest::newRow("accents of the last name after the first name") << "en_US"
        << QStringList{QStringLiteral("C\u00f4te, Al"), QStringLiteral("Cote, Zed"), QStringLiteral("Coter, Al")};
    QTest::newRow("case of the last name after the first name") << "en_US"
        << QStringList{QStringLiteral("smith, Al"), QStringLiteral("Smith, Bo"), QStringLiteral("SMITH, Cy"), QStringLiteral("Smithe, Al")};
    // Longer than the eight bytes that decide most comparisons.
    QTest::newRow("long keys") << "en_US"
        << QStringList{QStringLiteral("Abercrombie-Fitzgerald, Alexandra"), QStringLiteral("Abercrombie-Fitzgerald, Alexandrina"),
                       QStringLiteral("Abercrombie-Fitzgeraldine, Al")};
}

void TestKeyOrder::lastNameFirstThenFirstName()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, sorted);
    QStringList keys = sorted;
    std::reverse(keys.begin(), keys.end());
    KeyOrder::sortKeys(keys, collatorFor(qPrintable(locale)));
    QCOMPARE(keys, sorted);
}

void TestKeyOrder::orderDoesNotDependOnTheInput()
{
    // Many keys, some equal, some equal but for case: every shuffle gives the same list.
    QStringList keys;
    QRandomGenerator random(14);
    for (int i = 0; i < 2000; ++i) {
        QString last;
        for (int n = 0, length = 1 + int(random.bounded(12)); n < length; ++n)
            last += QChar(u"aAbBeéß- "[random.bounded(9)]);
        keys.append(last.trimmed() + QStringLiteral(", ") + QChar(u"xXyY"[random.bounded(4)]));
    }
    const QCollator collator = KeyOrder::addressBookCollator();
    QStringList first = keys;
    KeyOrder::sortKeys(first, collator);
    for (int round = 0; round < 3; ++round) {
        std::shuffle(keys.begin(), keys.end(), random);
        QStringList again = keys;
        KeyOrder::sortKeys(again, collator);
        QCOMPARE(again, first);
    }
    QStringList expected = keys;
    std::sort(expected.begin(), expected.end());
    QStringList sortedFirst = first;
    std::sort(sortedFirst.begin(), sortedFirst.end());
    QCOMPARE(sortedFirst, expected); // nothing lost or doubled
}

void TestKeyOrder::firstLevelAloneIsTheFullKeysFirstLevel_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("letters and digits") << "en_US" << "Smith12345";
    QTest::newRow("accents and case") << "de_DE" << "M\u00dcller-\u00e9t\u00e9";
    QTest::newRow("letters that expand") << "de_DE" << "Wei\u00df \u00c6sir \u0152uvre";
    QTest::newRow("a tailored letter") << "sv_SE" << "\u00c5berg";
    // Beyond U+0300 the text is normalized first: a decomposed accent weighs as a composed one.
    QTest::newRow("a combining accent") << "en_US" << "Co\u0302te \u20ac";
    QTest::newRow("punctuation and spaces") << "en_US" << "O'Neil de la Cruz";
}

void TestKeyOrder::firstLevelAloneIsTheFullKeysFirstLevel()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    const IcuCollator icu(collatorFor(qPrintable(locale)));
    std::vector<uint8_t> full(4);
    std::vector<uint8_t> primary(4);
    const int32_t fullLength = icu.sortKey(text, full);
    const int32_t primaryLength = icu.primaryKey(text, primary);
    const auto separator = std::find(full.begin(), full.begin() + fullLength, uint8_t(1));
    const QByteArray fullFirstLevel(reinterpret_cast<const char *>(full.data()), separator - full.begin());
    // A key of one level ends in its zero byte.
    QCOMPARE(primaryLength, fullFirstLevel.size() + 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(primary.data()), primaryLength - 1), fullFirstLevel);
}

QTEST_GUILESS_MAIN(TestKeyOrder)
#include "tst_keyorder.moc"
