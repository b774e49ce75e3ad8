#include "postaladdress.h"

#include "exchangeperson.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>

namespace PostalAddress {

namespace {

// Where the postcode stands before the locality ("75001 Paris"). Taken from the Universal
// Postal Union's country sheets on addressing ("Postal addressing systems in member
// countries", upu.int); every other country, and the US, the UK, Canada, Australia among them,
// writes it after the locality and region ("Boston MA 02110", "London SW1A 1AA").
const QSet<QLocale::Territory> &codeFirstTerritories()
{
    static const QSet<QLocale::Territory> territories = {
        QLocale::Germany, QLocale::Austria, QLocale::Switzerland, QLocale::Liechtenstein, QLocale::France,
        QLocale::Monaco, QLocale::Belgium, QLocale::Netherlands, QLocale::Luxembourg, QLocale::Italy,
        QLocale::SanMarino, QLocale::VaticanCity, QLocale::Spain, QLocale::Andorra, QLocale::Portugal,
        QLocale::Denmark, QLocale::FaroeIslands, QLocale::Greenland, QLocale::Norway, QLocale::Sweden,
        QLocale::Finland, QLocale::AlandIslands, QLocale::Iceland, QLocale::Poland, QLocale::Czechia,
        QLocale::Slovakia, QLocale::Slovenia, QLocale::Croatia, QLocale::BosniaAndHerzegovina, QLocale::Serbia,
        QLocale::Montenegro, QLocale::Macedonia, QLocale::Albania, QLocale::Greece, QLocale::Cyprus,
        QLocale::Romania, QLocale::Moldova, QLocale::Bulgaria, QLocale::Estonia, QLocale::Lithuania,
        QLocale::Turkey, QLocale::Israel, QLocale::Mexico, QLocale::Argentina, QLocale::Chile,
        QLocale::Uruguay, QLocale::Paraguay, QLocale::Tunisia, QLocale::Algeria, QLocale::Morocco,
    };
    return territories;
}

// Languages written without a region, where the country part says nothing: the order of
// the countries that speak them.
const QSet<QLocale::Language> &codeFirstLanguages()
{
    static const QSet<QLocale::Language> languages = {
        QLocale::German, QLocale::French, QLocale::Italian, QLocale::Spanish, QLocale::Portuguese,
        QLocale::Dutch, QLocale::Danish, QLocale::Swedish, QLocale::NorwegianBokmal, QLocale::NorwegianNynorsk,
        QLocale::Finnish, QLocale::Icelandic, QLocale::Polish, QLocale::Czech, QLocale::Slovak,
        QLocale::Slovenian, QLocale::Croatian, QLocale::Serbian, QLocale::Bosnian, QLocale::Greek,
        QLocale::Romanian, QLocale::Bulgarian, QLocale::Estonian, QLocale::Lithuanian, QLocale::Turkish,
        QLocale::Hebrew, QLocale::Catalan, QLocale::Luxembourgish,
    };
    return languages;
}

// Names as address books write them: every territory's English and native name, and what
// people write besides.
const QHash<QString, QLocale::Territory> &territoryNames()
{
    static const QHash<QString, QLocale::Territory> names = [] {
        QHash<QString, QLocale::Territory> map;
        for (int t = 1; t <= int(QLocale::LastTerritory); ++t) {
            const auto territory = QLocale::Territory(t);
            map.insert(normalizedName(QLocale::territoryToString(territory)), territory);
        }
        for (const QLocale &locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory))
            map.insert(normalizedName(locale.nativeTerritoryName()), locale.territory());
        const std::pair<const char *, QLocale::Territory> more[] = {
            {"usa", QLocale::UnitedStates}, {"unitedstatesofamerica", QLocale::UnitedStates},
            {"uk", QLocale::UnitedKingdom}, {"greatbritain", QLocale::UnitedKingdom},
            {"england", QLocale::UnitedKingdom}, {"scotland", QLocale::UnitedKingdom},
            {"wales", QLocale::UnitedKingdom}, {"northernireland", QLocale::UnitedKingdom},
            {"czechrepublic", QLocale::Czechia}, {"holland", QLocale::Netherlands},
            {"bundesrepublikdeutschland", QLocale::Germany},
        };
        for (const auto &[name, territory] : more)
            map.insert(QString::fromLatin1(name), territory);
        // ISO 3166's three-letter codes ("DEU", "FRA"), from ICU: Qt knows only the two-letter
        // ones. A name of three letters keeps its meaning.
        for (int t = 1; t <= int(QLocale::LastTerritory); ++t) {
            const auto territory = QLocale::Territory(t);
            const QByteArray locale = "und_" + QLocale::territoryToCode(territory).toLatin1();
            const char *code = uloc_getISO3Country(locale.constData());
            if (code && std::strlen(code) == 3 && !map.contains(QString::fromLatin1(code).toLower()))
                map.insert(QString::fromLatin1(code).toLower(), territory);
        }
        map.remove(QString());
        return map;
    }();
    return names;
}

Order orderOf(QLocale::Territory territory)
{
    return codeFirstTerritories().contains(territory) ? Order::CodeFirst : Order::CodeLast;
}

} // namespace

QLocale::Territory territoryNamed(const QString &country)
{
    const QString trimmed = country.trimmed();
    if (trimmed.isEmpty())
        return QLocale::AnyTerritory;
    if (trimmed.size() <= 3 && trimmed.front().isLetter()) {
        if (const QLocale::Territory coded = QLocale::codeToTerritory(trimmed.toUpper()); coded != QLocale::AnyTerritory)
            return coded;
    }
    return territoryNames().value(normalizedName(trimmed), QLocale::AnyTerritory);
}

Order order(const QString &country, const QString &language)
{
    if (const QLocale::Territory territory = territoryNamed(country); territory != QLocale::AnyTerritory)
        return orderOf(territory);
    if (const QString tag = language.trimmed(); !tag.isEmpty()) {
        const QLocale locale(tag);
        if (tag.contains(QLatin1Char('-')) || tag.contains(QLatin1Char('_')))
            return orderOf(locale.territory());
        if (locale.language() != QLocale::C)
            return codeFirstLanguages().contains(locale.language()) ? Order::CodeFirst : Order::CodeLast;
    }
    return orderOf(QLocale().territory());
}

namespace {

// Whether the address is one street part and nothing else, as our own cards give it: the
// user's text, kept line for line.
bool givenWhole(const Parts &parts)
{
    const auto filled = [](const QString &part) { return !part.isEmpty(); };
    return std::count_if(parts.street.begin(), parts.street.end(), filled) == 1 && parts.locality.trimmed().isEmpty()
           && parts.region.trimmed().isEmpty() && parts.code.trimmed().isEmpty() && parts.country.trimmed().isEmpty();
}

// The lines of a street part. A part that ends in a line break (quoted-printable "=0D=0A"
// before the next part) or holds an empty line would leave a blank line inside the address.
void appendStreetLines(QStringList &lines, const QString &street)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    for (const QString &line : street.split(breaks)) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
}

} // namespace

QString join(const Parts &parts, const QString &language)
{
    if (givenWhole(parts))
        return *std::find_if(parts.street.begin(), parts.street.end(), [](const QString &part) { return !part.isEmpty(); });
    QStringList lines;
    for (const QString &street : parts.street)
        appendStreetLines(lines, street);
    const Order order = PostalAddress::order(parts.country, language);
    const QString code = parts.code.trimmed();
    QStringList place;
    if (order == Order::CodeFirst)
        place.append(code);
    place.append(parts.locality.trimmed());
    place.append(parts.region.trimmed());
    if (order == Order::CodeLast)
        place.append(code);
    place.removeAll(QString());
    if (!place.isEmpty())
        lines.append(place.join(QLatin1Char(' ')));
    if (!parts.country.trimmed().isEmpty())
        lines.append(parts.country.trimmed());
    return lines.join(QLatin1String("\r\n"));
}

} // namespace PostalAddress
