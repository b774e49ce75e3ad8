#pragma once

#include <QString>

// Sync passwords in the desktop's keyring (through QtKeychain), never in a settings file:
// QtKeychain's fallback to a plain file stays off.
namespace Keyring {

// The entry of an account: the user at the server.
[[nodiscard]] QString entryName(const QString &user, const QString &host);

// Answers false, with the keyring's reason, when no keyring answers or it has no entry.
[[nodiscard]] bool read(const QString &entry, QString &password, QString &error);
[[nodiscard]] bool write(const QString &entry, const QString &password, QString &error);
// An entry that is not there, or no keyring at all, counts as removed.
[[nodiscard]] bool remove(const QString &entry, QString &error);

} // namespace Keyring
