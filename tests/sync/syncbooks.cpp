/*
 * Sets up and reads back the address books the sync tests use, directly through BookModule rather
 * than through the sync. Each helper opens its own BookModule on the path, so every call sees the
 * file as it is on disk at that moment.
 */
#include "syncbooks.h"
#include "davservers.h"

#include "exchange/exchangeperson.h"
#include "storage/bookmodule.h"

#include <QTest>

PersonRecord syncPerson(const QString &last, const QString &first, const QString &email)
{
    ExchangePerson p;
    p.values.LastName = last;
    p.values.FirstName = first;
    p.values.Email = email;
    QStringList changes;
    return fitPerson(p, changes);
}

QStringList bookKeys(const QString &path)
{
    BookModule book;
    book.BookPath = path;
    QStringList keys;
    // LoadHeader and ReadKeys answer nonzero on failure; either gives the one key "unreadable".
    if (book.LoadHeader() || book.ReadKeys(keys))
        return {QStringLiteral("unreadable")};
    keys.sort();
    return keys;
}

std::optional<PersonRecord> storedPerson(const QString &path, const QString &key)
{
    BookModule book;
    book.BookPath = path;
    PersonRecord person;
    int slot = 0;
    // A lookup that succeeds but leaves slot at 0 counts as absent.
    if (book.LoadHeader() || book.LocatePerson(key, person, slot) || slot == 0)
        return std::nullopt;
    return person;
}

bool changePerson(const QString &path, const QString &key, const std::function<void(PersonRecord &)> &change)
{
    std::optional<PersonRecord> person = storedPerson(path, key);
    if (!person)
        return false;
    change(*person);
    BookModule book;
    book.BookPath = path;
    // A fresh module reloads the header before writing; true only for a Done outcome.
    return !book.LoadHeader() && book.UpdatePerson(key, *person).kind == BookOutcome::Done;
}

void addServerRows()
{
    // The kind is stored as int; tests fetch "server" and cast it back to DavServer::Kind.
    QTest::addColumn<int>("server");
    QTest::newRow("radicale") << int(DavServer::Radicale);
    QTest::newRow("xandikos") << int(DavServer::Xandikos);
}
