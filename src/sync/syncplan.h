#pragma once

#include "syncstate.h"

#include "storage/bookhistory.h"
#include "storage/bookrecords.h"

#include <QHash>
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
// the one the state holds: the card was not fetched, and its values are the state's base.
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
    QList<QString PersonRecord::*> fields;
    // Of `fields`, those the book held differently from the last sync with no command of this
    // program behind it (an older copy put back, another program): no change of the user's.
    QList<QString PersonRecord::*> outside;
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
    // The card's text is needed (to patch it, or to bring the person back) but was not fetched,
    // since it did not change on the server: the person is left as it is until it is fetched.
    bool needsCard = false;
};

using HistoryFacts = ::HistoryFacts;

struct Input {
    QList<BookPerson> book;
    // None: the state predates the book's history, and the book's differences from the last
    // sync count as the user's. Otherwise only what the history shows does: a person missing
    // without a removal comes back, a field different without a change is a conflict.
    std::optional<HistoryFacts> history;
    SyncState state;
    QList<ServerCard> server;
    std::array<QString, 3> captions;
    QString collectionPath;               // with a trailing slash
    std::function<QString()> newUid;
};

struct Plan {
    QList<Step> steps;
    QList<PendingCard> pending;  // cards about to be created
    QStringList fetch;           // the hrefs of the steps that need their card's text
    int unchanged = 0;
};

[[nodiscard]] Plan make(const Input &input);

// What the history's entries since the last sync tell, given oldest first, after what `earlier`
// told of the entries before them; the sync's own writes (command "Sync") are left out.
[[nodiscard]] HistoryFacts historyFacts(const QList<HistoryEntry> &entries, const HistoryFacts &earlier = {});

// Whether removing `removals` persons from the book, of the `synchronized` the state names, is
// most of what the sync sent or received before (more than half, and more than one): what a
// server that lost its cards looks like.
[[nodiscard]] bool isMassRemoval(qsizetype removals, qsizetype synchronized);

// The hash of a slot as the state keeps it.
[[nodiscard]] QByteArray slotHash(const PersonRecord &person);

// Merges one person whose card the server answered anew (after a 412): `entry` is the
// state's, `book` what the book holds, `server` the card as fetched. `takenKeys` are the
// other persons' keys.
[[nodiscard]] Step merge(const SyncEntry *entry, const BookPerson *book, const ServerCard *server,
                         const QSet<QString> &takenKeys, const Input &input);

} // namespace SyncPlan
