#pragma once

#include "filelayer.h"
#include "sidebytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The side file that makes a command all or nothing. Before a command overwrites any byte of a
// book, a journal beside the book records which book it is and what each range to be written
// holds before and will hold after the change; the journal is synced first and removed once
// the command is on disk. A journal found at the next opening means a command was cut short:
// putting the before bytes back and cutting the book to its old length restores the book.
//
// A journal is put back only when it proves to be this book's: the same file (device and
// inode), no shorter than its old length and no longer than the change makes it, the header
// as it was (unless the change writes it), and every range holding, 512-byte sector by sector,
// either its before or its after bytes, as a write cut short by a power cut leaves it, and every
// byte past the old length one that a range writes. It must be written by the book's owner or
// by the user of the command that finds it, and writable by its owner only. A journal that
// proves anything else is not applied; the caller keeps it aside.
//
// Layout, little-endian:
//   "TLMJRNL2", the book's device (8 bytes) and inode (8), its length before the change (8),
//   its header before the change (194), the number of ranges (4), and a 64-bit FNV-1a checksum
//   of these (8); then each range as its offset (8), its length (4), the bytes it held before
//   (those of it inside the old length) and the bytes it holds after (its whole length); then a
//   64-bit FNV-1a checksum of everything before it.
class BookJournal
{
public:
    using Range = SideBytes::Range;

    // The prefix and the bounds of every journal.
    static constexpr int PrefixSize = 8 + 8 + 8 + 8 + 194 + 4 + 8;
    static constexpr int MaxRanges = 4;
    // The book's end can lie no further than the last slot the count can reach.
    [[nodiscard]] static qint64 maxBookEnd();
    // The largest journal the program writes: every range inside the largest book, twice.
    [[nodiscard]] static qint64 maxSize();

    // Writes the journal of a change to `book`, whose identity, length and header are given,
    // into `handle` from offset 0.
    [[nodiscard]] static FileLayer::Failure write(FileLayer &files, FileLayer::Handle handle,
                                                  const FileLayer::Identity &book, qint64 bookSize,
                                                  QByteArrayView header, const QList<Range> &ranges);

    // What a journal found beside a book proves about it.
    struct Verdict {
        enum Kind {
            Applies,    // this book's, cut short: put it back
            Unfinished, // this book's, never whole, and the book is as it was: nothing to put back
            Foreign,    // it proves nothing about this book; `reason` says why
            Unreadable, // the journal or the book could not be read; `failure` says why
        };
        Kind kind = Foreign;
        QString reason;
        FileLayer::Error failure = {};
        bool inBook = false;      // Unreadable: the book failed, not the journal
        bool bookChanged = false; // Applies: some range holds after bytes, or the book grew
    };
    // Why a journal owned and permitted so may not speak for a book owned and permitted so,
    // found by `user`; nothing when it may.
    [[nodiscard]] static std::optional<QString> untrustedBecause(const FileLayer::Ownership &journal,
                                                                 const FileLayer::Ownership &book, quint32 user);
    // Reads the journal in bounded pieces and compares it with the book; nothing is written.
    [[nodiscard]] static Verdict inspect(FileLayer &files, FileLayer::Handle journal, FileLayer::Handle book,
                                         const FileLayer::Identity &bookIdentity);
    // Puts back the before bytes and the old length of a journal that Applies, and syncs.
    [[nodiscard]] static FileLayer::Failure rollBack(FileLayer &files, FileLayer::Handle journal,
                                                     FileLayer::Handle book);

    // The journal's name beside a book, and in the user's state folder where the book's folder
    // refuses it, and the name a journal that proves nothing is kept under.
    [[nodiscard]] static QString pathFor(const QString &bookPath);
    [[nodiscard]] static QString statePathFor(const FileLayer::Identity &book);
    [[nodiscard]] static QString unappliedPathFor(const QString &journalPath, int attempt);
};
