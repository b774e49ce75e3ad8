#pragma once

// One table of searches, run through the find dialog as a user drives it and through
// "tollimer-tool query" as a mail program runs it, on one small book.

#include "bookbytes.h"

#include <QStringList>
#include <QtTest>

namespace SearchTable {

// Shown: postal address, e-mail, telephone and user field 1; user field 2 holds a word but is
// hidden. Slots in an order other than the list's: Adams, Brown, Müller, Smith, Staurídes (typed
// in Greek, stored in its Latin spelling), Zorn.
inline QByteArray book()
{
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 1, 0, 0};
    h.captions[0] = "Company";
    h.captions[1] = "Secret";
    return HandBuilt::book(h, {
        {.last = "Smith", .first = "Anna", .postal = "12 High Street\r\nLittle Whinging", .email = "anna.smith@example.org",
         .telephone = "+44 20 7946 0018", .user1 = "Grunnings"},
        {.last = "Zorn", .first = "\xc9va", .telephone = "555-0199"},
        {.last = "M\xfcller", .first = "J\xfcrgen", .postal = "Hauptstra\xdf" "e 5\r\n50667 K\xf6ln",
         .email = "jm@example.org", .user2 = "password"},
        {.last = "Adams", .first = "Zed", .email = "zed@example.org", .telephone = "555-0101"},
        {.last = "Brown", .first = "Bob", .email = "bob@example.net", .user1 = "Acme"},
        {.last = "Staur\xed" "des", .first = "N\xed" "kos", .telephone = "+49 30 7654321"},
    });
}

// The list as the window shows it.
inline const QStringList &keys()
{
    static const QStringList k = {"Adams, Zed", "Brown, Bob", "M\u00fcller, J\u00fcrgen", "Smith, Anna",
                                  "Staur\u00eddes, N\u00edkos", "Zorn, \u00c9va"};
    return k;
}

// text: what is typed; from: the person selected before; found: the person selected after Enter
// in the window (from, when nothing was found); wrapped: the window notes that it went on from
// the top; query: the lines "address<TAB>name" that the query answers, in order (its search
// looks into keys and e-mail addresses only).
inline void addColumns()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("found");
    QTest::addColumn<bool>("wrapped");
    QTest::addColumn<QStringList>("query");
}

inline void addRows()
{
    const QString adams = keys()[0], brown = keys()[1], muller = keys()[2], smith = keys()[3], staurides = keys()[4],
                  zorn = keys()[5];
    const QString annaLine = "anna.smith@example.org\tAnna Smith";
    const QString jurgenLine = "jm@example.org\tJ\u00fcrgen M\u00fcller";
    QTest::newRow("part of an e-mail, other case") << "SMITH@example" << adams << smith << false << QStringList{annaLine};
    QTest::newRow("part of a telephone number as stored") << "7946 0018" << adams << smith << false << QStringList();
    QTest::newRow("a name without its accents") << "muller" << adams << muller << false << QStringList{jurgenLine};
    QTest::newRow("a key's accented letter typed plain") << "eva" << brown << zorn << false << QStringList();
    QTest::newRow("a sharp s typed as two") << "hauptstrasse" << adams << muller << false << QStringList();
    QTest::newRow("a line break typed as a space") << "street little" << adams << smith << false << QStringList();
    QTest::newRow("a shown user field") << "acme" << adams << brown << false << QStringList();
    QTest::newRow("a hidden field does not match") << "password" << adams << adams << false << QStringList();
    QTest::newRow("wrap-around past the end") << "example.org" << smith << adams << true
                                             << QStringList{"zed@example.org\tZed Adams", jurgenLine, annaLine};
    QTest::newRow("nothing found") << "nobody" << brown << brown << false << QStringList();
    QTest::newRow("a telephone number by its digits") << "307654321" << adams << staurides << false << QStringList();
    QTest::newRow("a number's digits only in telephone numbers") << "1-2" << adams << adams << false << QStringList();
    QTest::newRow("Greek typed: the book's Latin spelling") << "\u03a3\u03c4\u03b1\u03c5" << adams << staurides << false
                                                          << QStringList();
}

} // namespace SearchTable
