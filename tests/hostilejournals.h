#pragma once

// Journals beside a real book as users meet them: the book's own, cut short, and the ones that
// are not this book's state (another book's, a stale one, a restored backup's, forged ones with
// a valid checksum, another user's, one others may write, a pipe, a dangling link, one larger
// than any journal can be), one that cannot be read, and the book's own where the book has
// changed since in a way the journal does not record.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace HostileJournals {

enum class Kind {
    Own,
    AnotherBooks,
    Stale,
    RestoredBackup,
    ForgedCutToNothing,
    ForgedCount,
    Pipe,
    DanglingLink,
    Oversized,
    ForgedGrowthByNothing,
    ForgedGrowthByOneByte,
    AnotherUsers,
    GroupMayWrite,
    ForgedOverlap,
    ForgedPastLargestBook,
    Unreadable,
    LongerSinceTheCrash,
    HeaderChangedSinceAnEdit,
    NeverWholeHeaderChanged,
};

struct Case {
    const char *name;
    Kind kind;
};
[[nodiscard]] QList<Case> all();

struct Left {
    QByteArray bookAfter;   // what the book must hold after the next opening
    bool applied = false;   // false: the journal must be kept aside, the book left alone
    QString linkTarget;     // DanglingLink: where nothing may be created
    // The journal cannot be read by its owner: it stays where it is, the book is shown as it
    // is, and nothing is written. Only without the privilege to read everything (ReadingAsOwner,
    // dropReadingEverything) does root meet it so.
    bool inTheWay = false;
};

// Writes a book at `bookPath` and leaves a journal of `kind` beside it.
[[nodiscard]] Left leave(const QString &bookPath, Kind kind);

// While it lives, this thread reads and writes files as their modes say, even as root.
class ReadingAsOwner
{
public:
    ReadingAsOwner();
    ~ReadingAsOwner();
    ReadingAsOwner(const ReadingAsOwner &) = delete;
    ReadingAsOwner &operator=(const ReadingAsOwner &) = delete;

private:
    quint32 m_effective = 0;
};
// For a child process before it runs a program: that program reads and writes files as their
// modes say, even as root.
void dropReadingEverything();

// The keys a book's bytes hold, sorted.
[[nodiscard]] QStringList keysIn(const QByteArray &book);

} // namespace HostileJournals
