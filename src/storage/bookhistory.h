#pragma once

#include "bookrecords.h"
#include "filelayer.h"
#include "sidebytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The commands an entry can name. The history stores each under its name (historyCommandName),
// as every version has, so that histories read both ways; a name this version does not know
// reads as Other.
enum class HistoryCommand {
    Other,
    Change, // a change that named no command
    Add,
    Edit,
    Remove,
    Options,
    Import,
    Sync,
    Undo,
    Redo,
    Restore,
    Merge,
};
[[nodiscard]] QString historyCommandName(HistoryCommand command);
[[nodiscard]] HistoryCommand historyCommand(QStringView name);
// Whether an entry of this command may tell of persons that left the book.
[[nodiscard]] bool historyCommandRemoves(HistoryCommand command);

// One command's entry as the sync and the windows read it.
struct HistoryEntry {
    quint64 sequence = 0;       // grows by one per entry of a book's history, never reused
    QDateTime when;             // UTC
    HistoryCommand kind = HistoryCommand::Other;
    QString command;            // the command's stored name, kind's name or one this version does
                                // not know (an identifier, not shown to users)
    QString label;              // what Undo's menu item names: "Remove Weiß, Åsa", "Import of 12 persons"
    QStringList keys;           // the keys it touched (trimmed, decoded), as stored before or after
    QList<PersonRecord> before; // the persons in the slots it wrote, as they were (slots < old count only)
    QList<PersonRecord> after;  // the same slots as they became (slots < new count only)
    bool headerChanged = false; // captions or flags changed (count changes alone do not count)
    quint64 undoes = 0;         // Undo and Redo: the entry whose change this one took back
};

// The book's history: every command that changed the book, with the bytes each range it
// touched held before and after, so that a change can be taken back and a removed person put
// back. It lives beside the book as NAME-history (or, where the book's folder refuses it, in
// the user's state folder, named by the book's device and inode), with the book's permissions.
//
// An entry is appended and synced once the book holds the change and before the command's
// journal goes; a crash in between rolls the book back, and the entry that the book then holds
// the before bytes of is dropped at the next opening. The history proves that it is a book's
// when its checksummed head names the book's device and inode; it is never used for another.
// Undo and Redo write only where the book still holds, sector by sector, the bytes the entry
// left, so a change by another program since stops them rather than being overwritten.
//
// Layout, little-endian: a head of "TLMHIST1", the book's device (8) and inode (8), the first
// sequence kept when trimming (8), the sequence before the first entry (8) and a 64-bit FNV-1a
// checksum of these (8); then the entries,
// each "TLMHENT2", its whole length (8), its sequence (8), time in ms since the epoch UTC (8),
// the sequence it takes back (8), the book's length before (8) and after (8), the header before
// (194) and after (194), command and label (2-byte length + UTF-8 each), the number of ranges
// (4), each range's offset (8) and length (8) followed by its bytes inside the length before
// and its bytes inside the length after; then a checksum of the entry so far (8: XXH3, 64 bits;
// FNV-1a in the entries of earlier versions, which begin "TLMHENT1") and its whole length again
// (8), so that the history reads from its end, newest first. The length after of an Undo of an
// Add is where the book's content ends: the file keeps the bytes past it, past the count.
class BookHistory
{
public:
    // What an entry's command wrote (or, for a vacated slot, left as it was) in one range.
    using Range = SideBytes::Range;
    // An entry as read back, with its ranges in memory.
    struct Record {
        quint64 sequence = 0;
        qint64 whenMs = 0;
        quint64 undoes = 0;
        qint64 sizeBefore = 0;
        qint64 sizeAfter = 0;
        QByteArray headerBefore;
        QByteArray headerAfter;
        QString command;
        QString label;
        struct Bytes {
            qint64 offset = 0;
            qint64 length = 0;
            QByteArray before;
            QByteArray after;
        };
        QList<Bytes> ranges;
        // Where the entry lies in the history file.
        qint64 at = 0;
        qint64 size = 0;
    };
    // What the history's head and its entries' ends say, without reading the entries' ranges.
    struct Summary {
        quint64 sequence = 0;
        quint64 undoes = 0;
        QString command;
        QString label;
        qint64 at = 0;
        qint64 size = 0;
    };

    static constexpr int HeadSize = 8 + 8 + 8 + 8 + 8 + 8;
    static constexpr int MaxRanges = 8;
    // The bound the history is trimmed to: the oldest entries fall off past it, except those
    // from the kept sequence on, up to the hard limit that no history file may pass.
    static constexpr qint64 Bound = 64LL * 1024 * 1024;
    static constexpr qint64 HardLimit = 512LL * 1024 * 1024;

    [[nodiscard]] static QString pathFor(const QString &bookPath);
    [[nodiscard]] static QString statePathFor(const FileLayer::Identity &book);

    // The head of a history for `book`: `keepFrom` is the first sequence that trimming keeps,
    // `base` the sequence before the first entry (the newest one that was cleared or trimmed).
    [[nodiscard]] static QByteArray encodeHead(const FileLayer::Identity &book, quint64 keepFrom, quint64 base);
    // Reads the head; false with `reason` when it is not a history of `book`.
    [[nodiscard]] static bool readHead(FileLayer &files, FileLayer::Handle history, const FileLayer::Identity &book,
                                       quint64 &keepFrom, quint64 &base, QString &reason,
                                       FileLayer::Failure &failure);

    // The length an entry takes on disk.
    [[nodiscard]] static qint64 entrySize(const QString &command, const QString &label, qint64 sizeBefore,
                                          qint64 sizeAfter, const QList<Range> &ranges);
    // Appends an entry at `at` (the history's end); `ranges` produce their after bytes.
    [[nodiscard]] static FileLayer::Failure writeEntry(FileLayer &files, FileLayer::Handle history, qint64 at,
                                                       quint64 sequence, qint64 whenMs, quint64 undoes,
                                                       const QString &command, const QString &label,
                                                       qint64 sizeBefore, qint64 sizeAfter,
                                                       QByteArrayView headerBefore, QByteArrayView headerAfter,
                                                       const QList<Range> &ranges);

    // The entries' summaries, newest first, of a history `size` bytes long: the walk stops at the
    // first entry that is not sound (a torn end is found by reading forward from the head).
    // `end` is the end of the last sound entry. Sound entries after one that is not are no torn
    // end but damage inside: `damaged` says so, and `found` then holds those after it.
    [[nodiscard]] static FileLayer::Failure summaries(FileLayer &files, FileLayer::Handle history, qint64 size,
                                                      QList<Summary> &found, qint64 &end, bool &damaged);
    // Reads and checks one whole entry.
    [[nodiscard]] static FileLayer::Failure readRecord(FileLayer &files, FileLayer::Handle history,
                                                       const Summary &summary, std::optional<Record> &record);

    // Whether the book (open as `book`) holds the record's bytes after (or before) its change.
    [[nodiscard]] static FileLayer::Failure holds(FileLayer &files, FileLayer::Handle book, const Record &record,
                                                  bool after, bool &held, qint64 &firstDifference);
    // Whether the book still is the one the record's change left, though another program may
    // have changed it since: it holds the header the change left and, in every slot the change
    // wrote, a person of the key it wrote there. A new book that took the old one's inode does
    // not.
    [[nodiscard]] static FileLayer::Failure sameBook(FileLayer &files, FileLayer::Handle book, const Record &record,
                                                     bool &same);

    // The record as the sync and the windows read it.
    [[nodiscard]] static HistoryEntry entryOf(const Record &record);
};
