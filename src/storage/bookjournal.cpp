#include "bookjournal.h"

#include <QtEndian>

namespace {

constexpr QByteArrayView Magic = "TLMJRNL1";
constexpr int ChecksumSize = 8;

quint64 fnv1a(QByteArrayView bytes)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (char c : bytes) {
        hash ^= quint8(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

template<typename T>
void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Reads a T at `at` and moves past it; false when the bytes run out.
template<typename T>
bool take(QByteArrayView bytes, qsizetype &at, T &value)
{
    if (bytes.size() - at < qsizetype(sizeof(T)))
        return false;
    value = qFromLittleEndian<T>(bytes.data() + at);
    at += sizeof(T);
    return true;
}

} // namespace

QByteArray BookJournal::encode() const
{
    QByteArray out(Magic.data(), Magic.size());
    put<qint64>(out, bookSize);
    put<quint32>(out, quint32(regions.size()));
    for (const Region &region : regions) {
        put<qint64>(out, region.offset);
        put<quint32>(out, quint32(region.bytes.size()));
        out.append(region.bytes);
    }
    put<quint64>(out, fnv1a(out));
    return out;
}

std::optional<BookJournal> BookJournal::decode(QByteArrayView bytes)
{
    if (bytes.size() < Magic.size() + ChecksumSize || !bytes.startsWith(Magic))
        return std::nullopt;
    const QByteArrayView body = bytes.first(bytes.size() - ChecksumSize);
    if (qFromLittleEndian<quint64>(bytes.data() + body.size()) != fnv1a(body))
        return std::nullopt;

    BookJournal journal;
    qsizetype at = Magic.size();
    quint32 count = 0;
    if (!take(body, at, journal.bookSize) || !take(body, at, count) || journal.bookSize < 0)
        return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        Region region;
        quint32 size = 0;
        // Only bytes inside the old length are ever kept.
        if (!take(body, at, region.offset) || !take(body, at, size) || region.offset < 0
            || body.size() - at < qsizetype(size) || region.offset > journal.bookSize - qint64(size))
            return std::nullopt;
        region.bytes = body.sliced(at, size).toByteArray();
        at += size;
        journal.regions.append(std::move(region));
    }
    if (at != body.size())
        return std::nullopt;
    return journal;
}

QString BookJournal::pathFor(const QString &bookPath)
{
    return bookPath + QStringLiteral("-journal");
}
