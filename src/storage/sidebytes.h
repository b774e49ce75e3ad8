#pragma once

#include "filelayer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

#include <functional>

struct XXH3_state_s;

// What the files kept beside a book (journal, history) are made of: little-endian integers and
// a 64-bit FNV-1a checksum, fed piece by piece.
namespace SideBytes {

class Checksum
{
public:
    void add(QByteArrayView bytes)
    {
        for (char c : bytes) {
            m_hash ^= quint8(c);
            m_hash *= 0x100000001b3ULL;
        }
    }
    [[nodiscard]] quint64 value() const { return m_hash; }

private:
    quint64 m_hash = 0xcbf29ce484222325ULL;
};

// The sum of the history's entries, which may hold every byte of the largest book twice: XXH3,
// 64 bits, fed piece by piece.
class WideChecksum
{
public:
    WideChecksum();
    ~WideChecksum();
    WideChecksum(const WideChecksum &) = delete;
    WideChecksum &operator=(const WideChecksum &) = delete;

    void add(QByteArrayView bytes);
    [[nodiscard]] quint64 value() const;
    [[nodiscard]] static quint64 of(QByteArrayView bytes);

private:
    XXH3_state_s *m_state;
};

// One range of the book that a change writes, as the journal and the history both record it.
struct Range {
    qint64 offset = 0;
    qint64 length = 0;
    // The bytes inside the book's old length, kept in memory to undo a failed write at once.
    QByteArray before;
    // Produces the range's after bytes in order, piece by piece, into `write`; a piece that
    // fails stops the walk.
    std::function<FileLayer::Failure(const std::function<FileLayer::Failure(QByteArrayView)> &write)> after;
};

template<typename T>
void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

template<typename T>
T get(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<T>(bytes.data() + at);
}

} // namespace SideBytes
