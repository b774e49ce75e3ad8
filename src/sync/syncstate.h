#pragma once

#include "storage/bookrecords.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// One person as it was when the book and the server last agreed on it.
struct SyncEntry {
    QString key;       // the person's key in the book
    QString href;      // the card's path on the server
    QString etag;      // as the server last gave it; empty when it gave none
    QString uid;       // the card's UID, when it has one
    QByteArray hash;   // of the person's slot as last synced (hex)
    // The fields as the card mapped them when both sides last agreed: the base of the
    // three-way merge (only the fields a card maps are set). None where the card could not be
    // read. The card's text is not kept: the server holds it, and the sync fetches it where
    // it must change it.
    std::optional<PersonRecord> base;
    int slot = 0;      // the person's slot after that sync: a renamed person keeps it
    // Fields the book holds differently from what the card maps to (a key made unique, a
    // value the server keeps beside an emptied one): field name to the book's text.
    QMap<QString, QString> deviations;

    friend bool operator==(const SyncEntry &, const SyncEntry &) = default;
};

// What the book's history tells of the commands since the last sync (the sync's own writes
// left out), with the keys as the book holds them now: only keys and field names, never values.
struct HistoryFacts {
    QSet<QString> removed;                   // keys a command of this program removed
    QHash<QString, QString> renamedFrom;     // a key now: the key it had at the last sync
    QHash<QString, QSet<QString>> changed;   // a key now: the fields a command changed (by name)

    [[nodiscard]] bool isEmpty() const { return removed.isEmpty() && renamedFrom.isEmpty() && changed.isEmpty(); }
    friend bool operator==(const HistoryFacts &, const HistoryFacts &) = default;
};

// A card about to be created: written down before the PUT, so that a sync cut before the
// answer came looks for it at its href instead of creating it twice.
struct PendingCard {
    QString key;
    QString href;
    QString uid;

    friend bool operator==(const PendingCard &, const PendingCard &) = default;
};

// What NAME.TLM-sync holds beside a book: the collection, its sync token and every synced
// person. It names its book, and a checksum over its body proves it whole.
struct SyncState {
    QString collection;   // the address book's URL
    QString user;
    bool insecureHttp = false;
    QString token;        // empty: list the whole collection next time
    // The newest entry of the book's history that the last finished sync took into account;
    // none for a state written before the book kept a history.
    std::optional<quint64> historySequence;
    // What the history told after the last sync, up to historySequence, taken in here when the
    // history was cleared before a sync read it: what the next sync still has to send.
    HistoryFacts clearedHistory;
    QList<SyncEntry> entries;
    QList<PendingCard> pending;

    friend bool operator==(const SyncState &, const SyncState &) = default;
};

// The side files of a book, and reading and writing its state.
namespace SyncFiles {

[[nodiscard]] QString statePath(const QString &bookPath);
[[nodiscard]] QString conflictsPath(const QString &bookPath);

// The largest side file read into memory: a full book of cards with small photos.
inline constexpr qint64 MaxSideFileSize = qint64(512) << 20;
// The largest conflicts file read to be added to: each conflict keeps a small card of a
// book's fields, so anything larger is not one the sync wrote.
inline constexpr qint64 MaxConflictsSize = qint64(64) << 20;

struct Loaded {
    std::optional<SyncState> state; // none: no state yet, or it was kept aside
    QString error;                  // for the user: a state that could not be read or proven
    QString keptAside;              // where an unproven state was moved
};

// Reads the state beside `bookPath`. A file that is no regular file, too large, damaged or
// naming another book is moved aside (never deleted) and reported; the sync then starts over
// as a first sync, which pairs by key and so duplicates nothing.
[[nodiscard]] Loaded load(const QString &bookPath);

// Moves the state beside `bookPath` aside, never deleting it; answers where it went, or an
// empty string with `error` set.
[[nodiscard]] QString keepAside(const QString &bookPath, QString &error);

// Whether a state that names the book also holds its persons: a book replaced by another of
// the same name (a new one, an old copy) would otherwise see the server's cards removed as if
// the user had removed them. At least half of the state's keys, whatever their number, must
// still be in the book or have left it by a command (`leftByCommand`: removed or renamed).
[[nodiscard]] bool holdsBook(const SyncState &state, const QSet<QString> &bookKeys,
                             const QSet<QString> &leftByCommand = {});

// Writes the state whole or not at all: a new file beside it, synced, renamed over it, and
// the folder synced. Answers an error message, or an empty string.
[[nodiscard]] QString save(const QString &bookPath, const SyncState &state);

// The bytes of a state as they are stored, and back; `parse` answers none when the bytes do
// not prove they belong to `bookName`.
[[nodiscard]] QByteArray serialize(const QString &bookName, const SyncState &state);
[[nodiscard]] std::optional<SyncState> parse(const QString &bookName, QByteArrayView bytes, QString &why);

// Reads a side file as untrusted input: no link followed, regular files only, at most
// MaxSideFileSize bytes. Answers false with `error` set, or `missing` when there is none.
[[nodiscard]] bool readSideFile(const QString &path, QByteArray &bytes, QString &error, bool &missing);
// Writes a side file whole or not at all, readable by its owner only.
[[nodiscard]] QString writeSideFile(const QString &path, const QByteArray &bytes);

} // namespace SyncFiles
