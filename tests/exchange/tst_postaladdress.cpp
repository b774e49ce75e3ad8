/*
 * Checks that PostalAddress::join lays out street lines, locality, region, postcode and country in
 * the order the address's country uses. The country comes from the country text; with none, from
 * the language passed in; with neither, from the default QLocale. Each row gives a flat list whose
 * last four entries are locality, region, code and country, so every entry before them is a street
 * line, and the test splits the list that way before calling join. Each row sets the default
 * locale, and cleanup() restores the C locale so no row's locale outlives the test.
 */
#include "exchange/postaladdress.h"

#include <QtTest>

class TestPostalAddress : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void postcodeStandsWhereTheCountryPutsIt_data();
    void postcodeStandsWhereTheCountryPutsIt();
};

void TestPostalAddress::cleanup()
{
    // QtTest calls this after the test; putting back the C locale keeps a row's locale from
    // affecting later tests.
    QLocale::setDefault(QLocale::c());
}

void TestPostalAddress::postcodeStandsWhereTheCountryPutsIt_data()
{
    // One or more street entries come before the last four, so a list of seven entries holds three
    // street entries.
    QTest::addColumn<QStringList>("parts");  // street, locality, region, code, country
    QTest::addColumn<QString>("language");
    // Rows whose country or language settles the order pick a locale that would give a different
    // order, so the expected text shows the locale was not consulted.
    QTest::addColumn<QString>("locale");    // the default locale
    QTest::addColumn<QString>("joined");

    // Converts the UTF-8 literals in one place so each row stays on one or two lines.
    const auto row = [](const char *name, QStringList parts, const char *language, const char *locale, const char *joined) {
        QTest::newRow(name) << parts << QString::fromUtf8(language) << QString::fromUtf8(locale) << QString::fromUtf8(joined);
    };
    // A country name in its own language decides: Germany puts the code before the town, though
    // en_US would put it after.
    row("German name", {"Domkloster 4", "K\u00f6ln", "", "50667", "Deutschland"}, "", "en_US",
        "Domkloster 4\r\n50667 K\u00f6ln\r\nDeutschland");
    row("English name, any case", {"1 Rue de Rivoli", "Paris", "", "75001", "FRANCE"}, "", "en_US",
        "1 Rue de Rivoli\r\n75001 Paris\r\nFRANCE");
    row("ISO code", {"Drottninggatan 1", "Stockholm", "", "111 51", "SE"}, "", "en_US",
        "Drottninggatan 1\r\n111 51 Stockholm\r\nSE");
    // Three-letter codes place the postcode as two-letter ones do, whatever the locale says.
    row("three-letter code, postcode first", {"Domkloster 4", "K\u00f6ln", "", "50667", "DEU"}, "", "en_US",
        "Domkloster 4\r\n50667 K\u00f6ln\r\nDEU");
    row("three-letter code, any case", {"1 Rue de Rivoli", "Paris", "", "75001", "fra"}, "", "en_GB",
        "1 Rue de Rivoli\r\n75001 Paris\r\nfra");
    row("three-letter code, postcode last", {"10 Downing Street", "London", "", "SW1A 2AA", "GBR"}, "", "de_DE",
        "10 Downing Street\r\nLondon SW1A 2AA\r\nGBR");
    // The region follows the town on the same line, after the code: "00186 Roma RM".
    row("Italy with province", {"Via del Corso 1", "Roma", "RM", "00186", "Italia"}, "", "en_US",
        "Via del Corso 1\r\n00186 Roma RM\r\nItalia");
    // The country USA overrides both the language "de" and the de_DE locale, so region and code
    // follow the town.
    row("United States", {"1 Main St", "Boston", "MA", "02110", "USA"}, "de", "de_DE",
        "1 Main St\r\nBoston MA 02110\r\nUSA");
    row("United Kingdom", {"10 Downing Street", "London", "", "SW1A 2AA", "United Kingdom"}, "", "de_DE",
        "10 Downing Street\r\nLondon SW1A 2AA\r\nUnited Kingdom");
    row("Canada", {"24 Sussex Dr", "Ottawa", "ON", "K1M 1M4", "Canada"}, "", "fr_FR",
        "24 Sussex Dr\r\nOttawa ON K1M 1M4\r\nCanada");
    row("Australia", {"1 Macquarie St", "Sydney", "NSW", "2000", "AU"}, "", "de_DE",
        "1 Macquarie St\r\nSydney NSW 2000\r\nAU");
    // With an empty country the language "nb" decides, giving code first, and no country line is
    // written.
    row("no country: the card's language", {"Karl Johans gate 1", "Oslo", "", "0154", ""}, "nb", "en_US",
        "Karl Johans gate 1\r\n0154 Oslo");
    // A language tag with a region, "de-CH", is accepted too.
    row("no country: language with region", {"Bahnhofstrasse 1", "Z\u00fcrich", "", "8001", ""}, "de-CH", "en_US",
        "Bahnhofstrasse 1\r\n8001 Z\u00fcrich");
    row("no country, no language: the locale", {"Mannerheimintie 1", "Helsinki", "", "00100", ""}, "", "fi_FI",
        "Mannerheimintie 1\r\n00100 Helsinki");
    // An unrecognised country falls back to the en_US locale, code last, but the country text is
    // still printed as given.
    row("unknown country: the locale", {"1 High St", "Springfield", "", "12345", "Atlantis"}, "", "en_US",
        "1 High St\r\nSpringfield 12345\r\nAtlantis");
    // The C locale names no country, so the code goes after the town.
    row("nothing tells: postcode last", {"1 Road", "Town", "", "999", ""}, "", "C", "1 Road\r\nTown 999");
    // Seven entries mean three street entries; the empty second one yields no line.
    row("several street lines, blanks skipped", {"PO Box 7", "", "Kungsgatan 2", "G\u00f6teborg", "", "411 19", "Sverige"},
        "", "en_US", "PO Box 7\r\nKungsgatan 2\r\n411 19 G\u00f6teborg\r\nSverige");
    row("a street ending in a line break", {"Lindenallee 12\r\n", "Hamburg", "", "20259", "Deutschland"}, "", "en_US",
        "Lindenallee 12\r\n20259 Hamburg\r\nDeutschland");
    // Empty lines, lines of only spaces, and stray CR or LF in or between street entries are
    // dropped; text on each side of a bare CR or LF becomes its own line, joined with CR LF.
    row("lines left blank inside the parts", {"\r\n", " ", "PO Box 7\n\r\n \rKungsgatan 2\n", "G\u00f6teborg", "", "411 19", "Sverige"},
        "", "en_US", "PO Box 7\r\nKungsgatan 2\r\n411 19 G\u00f6teborg\r\nSverige");
    // With only street text given, it comes back as written, keeping its empty line and trailing
    // CR LF, unlike the rows above.
    row("an address given whole keeps its lines", {"", "", "1 Main St\r\n\r\nApt 2\r\n", "", "", "", ""}, "", "en_US",
        "1 Main St\r\n\r\nApt 2\r\n");
}

void TestPostalAddress::postcodeStandsWhereTheCountryPutsIt()
{
    QFETCH(QStringList, parts);
    QFETCH(QString, language);
    QFETCH(QString, locale);
    QFETCH(QString, joined);
    // Set before join so that rows relying on the locale see it.
    QLocale::setDefault(QLocale(locale));
    // Example: seven entries give streets = 3, so entries 0 to 2 are street lines and entries 3 to
    // 6 fill locality, region, code and country.
    const qsizetype streets = parts.size() - 4;
    const PostalAddress::Parts address{parts.first(streets), parts.at(streets), parts.at(streets + 1),
                                       parts.at(streets + 2), parts.at(streets + 3)};
    QCOMPARE(PostalAddress::join(address, language), joined);
}

QTEST_GUILESS_MAIN(TestPostalAddress)
#include "tst_postaladdress.moc"
