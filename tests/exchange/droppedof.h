#pragma once

#include "exchange/exchangeperson.h"

// What a reader left out of a person: its words, then the telephone numbers beyond the first,
// which the person's fitting reports unless a user field takes them by kind.
inline QStringList droppedOf(const ExchangePerson &person)
{
    QStringList dropped = notesText(person.dropped);
    for (qsizetype i = 1; i < person.kindedValues.size(); ++i)
        dropped.append(QStringLiteral("a further telephone number (%1) dropped").arg(person.kindedValues.at(i).value));
    return dropped;
}
