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

QTEST_GUILESS_MAIN(TestKeyOrder)
#include "tst_keyorder.moc"
