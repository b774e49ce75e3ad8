#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The side file that makes a command all or nothing. Before a command overwrites any byte of a
// book, the bytes it is about to overwrite and the book's length go into this file beside the
// book, which is synced first; the file is removed once the command is on disk. A journal found
// at the next opening means a command was cut short: putting its bytes back and cutting the book
// to its old length restores the book as it was before that command.
//
// Layout, little-endian: "TLMJRNL1", the book's length (8 bytes), the number of regions
// (4 bytes), each region as its offset (8), its length (4) and its old bytes, then a 64-bit
// FNV-1a checksum of everything before it. A journal that is cut short or whose checksum does
// not match was never complete, so the book was not touched yet; it is thrown away.
struct BookJournal {
    struct Region {
        qint64 offset = 0;
        QByteArray bytes;
    };
    qint64 bookSize = 0;
    QList<Region> regions;

    [[nodiscard]] QByteArray encode() const;
    [[nodiscard]] static std::optional<BookJournal> decode(QByteArrayView bytes);

    // The journal's name beside a book.
    [[nodiscard]] static QString pathFor(const QString &bookPath);
};
