#pragma once

#include "exchange/exchangeperson.h"

#include <QStringList>

// The persons the sync benchmarks fill their books with: every field the cards carry, each
// person told apart by its number.
inline PersonRecord syncBenchPerson(int i)
{
    ExchangePerson p;
    p.values.LastName = QStringLiteral("Person%1").arg(i, 5, 10, QLatin1Char('0'));
    p.values.FirstName = QStringLiteral("Test");
    p.values.Email = QStringLiteral("p%1@example.org").arg(i);
    p.values.Telephone = QStringLiteral("+44 20 7946 %1").arg(i, 4, 10, QLatin1Char('0'));
    p.values.Postal = QStringLiteral("%1 High Street\r\nLondon").arg(i);
    QStringList changes;
    return fitPerson(p, changes);
}
