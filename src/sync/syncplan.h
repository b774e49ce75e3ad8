#pragma once

#include "syncstate.h"

#include "storage/bookrecords.h"

#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// What one sync does, decided from the book, the state and the server's listing alone: a
// pure function, so that every rule that keeps data is tested without a network.
namespace SyncPlan {

struct BookPerson {
    int slot = 0;
    PersonRecord record;
};

// A card of the collection as the server lists it now. `card` is empty where the ETag is
// the one the state holds: the state's text is the card.
struct ServerCard {
    QString href;
    QString etag;
    QByteArray card;
};

// A field the book and the server both changed to different values: the server's value went
// into the book, and the book's is kept in the conflicts file.
struct Conflict {
    QString key;
    PersonRecord book;
    QStringList fields;
};

struct BookChange {
    enum Kind { Add, Update, Remove };
    Kind kind = Add;
    QString key;          // the person's key in the book now (Update, Remove)
    PersonRecord before;  // what the book held when planned (Update, Remove)
    PersonRecord after;   // what it is to hold (Add, Update)
};

struct ServerChange {
    enum Kind { Create, Update, Delete };
    Kind kind = Create;
    QString href;
    QString etag;         // If-Match for Update and Delete
    QByteArray card;      // Create, Update
};

// One person, or one card: what changes on each side, and the state entry once both are done.
struct Step {
    std::optional<BookChange> book;
    std::optional<ServerChange> server;
    std::optional<SyncEntry> entry;  // none: the person is forgotten
    std::optional<SyncEntry> before; // the state's entry, kept until the server acknowledged
    std::optional<Conflict> conflict;
    QString note;                    // for the summary, where something is worth telling
};

struct Input {
    QList<BookPerson> book;
    SyncState state;
    QList<ServerCard> server;
    std::array<QString, 3> captions;
    QString collectionPath;               // with a trailing slash
    std::function<QString()> newUid;
};

struct Plan {
    QList<Step> steps;
    QList<PendingCard> pending;  // cards about to be created
    int unchanged = 0;
};

[[nodiscard]] Plan make(const Input &input);

// The hash of a slot as the state keeps it.
[[nodiscard]] QByteArray slotHash(const PersonRecord &person);

// Merges one person whose card the server answered anew (after a 412): `entry` is the
// state's, `book` what the book holds, `server` the card as fetched. `takenKeys` are the
// other persons' keys.
[[nodiscard]] Step merge(const SyncEntry *entry, const BookPerson *book, const ServerCard *server,
                         const QSet<QString> &takenKeys, const Input &input);

} // namespace SyncPlan
