#pragma once

// Journals beside a real book as users meet them: the book's own, cut short, and the ones that
// are not this book's state (another book's, a stale one, a restored backup's, forged ones with
// a valid checksum, a pipe, a dangling link, one larger than any journal can be).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace HostileJournals {

enum class Kind { Own, AnotherBooks, Stale, RestoredBackup, ForgedCutToNothing, ForgedCount, Pipe, DanglingLink, Oversized };

struct Case {
    const char *name;
    Kind kind;
};
[[nodiscard]] QList<Case> all();

struct Left {
    QByteArray bookAfter;   // what the book must hold after the next opening
    bool applied = false;   // false: the journal must be kept aside, the book left alone
    QString linkTarget;     // DanglingLink: where nothing may be created
};

// Writes a book at `bookPath` and leaves a journal of `kind` beside it.
[[nodiscard]] Left leave(const QString &bookPath, Kind kind);

// The keys a book's bytes hold, sorted.
[[nodiscard]] QStringList keysIn(const QByteArray &book);

} // namespace HostileJournals
