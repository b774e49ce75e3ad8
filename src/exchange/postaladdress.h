#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// An address that another program hands over in parts, as the lines a letter carries: the
// street lines, then the locality with its postcode in the order of the address's country
// ("50667 Köln", "Boston MA 02110"), then the country.
namespace PostalAddress {

struct Parts {
    QStringList street;  // post-office box, extended address, street: each a line when not blank
    QString locality;
    QString region;
    QString code;
    QString country;
};

enum class Order { CodeFirst, CodeLast };

// The country that a country part names: its English or native name or its ISO code, in any
// case ("Deutschland", "germany", "DE", "DEU"); AnyTerritory when it names none.
[[nodiscard]] QLocale::Territory territoryNamed(const QString &country);

// The order of the country, else of the language (a BCP 47 tag such as "de" or "fr-CH"), else
// of the default locale's territory; the postcode last when none of them tells.
[[nodiscard]] Order order(const QString &country, const QString &language = {});

// The address's lines joined with CR LF, as the book keeps them. A line that a part's line
// breaks leave blank is dropped; an address given whole as one street part (as our own cards
// give it) keeps its lines as they are.
[[nodiscard]] QString join(const Parts &parts, const QString &language = {});

} // namespace PostalAddress
