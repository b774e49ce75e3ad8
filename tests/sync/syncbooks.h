#pragma once

// The book as the sync tests set it up and read it back.

#include "storage/bookrecords.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A person with the two names and an e-mail address, fitted as an import fits one.
[[nodiscard]] PersonRecord syncPerson(const QString &last, const QString &first, const QString &email);
// The keys of the book at `path`, sorted; "unreadable" when it cannot be read.
[[nodiscard]] QStringList bookKeys(const QString &path);
// The person `key` as the book at `path` holds it; none when absent or unreadable.
[[nodiscard]] std::optional<PersonRecord> storedPerson(const QString &path, const QString &key);
// Changes the person `key` as another command of the program would; answers whether it was
// written.
[[nodiscard]] bool changePerson(const QString &path, const QString &key, const std::function<void(PersonRecord &)> &change);
// The real servers a test runs against, one row each in the column "server" (a DavServer::Kind).
void addServerRows();
