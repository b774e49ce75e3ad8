#include "bookjournal.h"

#include "bookformat.h"

#include <QCoreApplication>
#include <QDir>
#include <QtEndian>

using namespace BookFormat;

namespace {

constexpr QByteArrayView Magic = "TLMJRNL2";
constexpr int ChecksumSize = 8;
constexpr int RangeHeadSize = 8 + 4;
// Torn writes land whole sectors; 512 bytes is the smallest any disk has.
constexpr qint64 Sector = 512;
// Journal and book are read and written in pieces of this size, never whole.
constexpr qint64 Piece = 64 * 1024;
static_assert(Piece % Sector == 0);

QString translated(const char *text)
{
    return QCoreApplication::translate("BookJournal", text);
}

// 64-bit FNV-1a, fed piece by piece.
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

// Writes the journal front to back in pieces, summing as it goes.
class Writer
{
public:
    Writer(FileLayer &files, FileLayer::Handle handle)
        : m_files(files)
        , m_handle(handle)
    {
    }
    FileLayer::Failure append(QByteArrayView bytes)
    {
        m_sum.add(bytes);
        m_buffer.append(bytes);
        return m_buffer.size() >= Piece ? flush() : std::nullopt;
    }
    FileLayer::Failure appendChecksum()
    {
        QByteArray sum;
        put<quint64>(sum, m_sum.value());
        m_buffer.append(sum);
        return flush();
    }
    FileLayer::Failure flush()
    {
        if (m_buffer.isEmpty())
            return std::nullopt;
        const FileLayer::Failure failure = m_files.writeAt(m_handle, m_at, m_buffer);
        m_at += m_buffer.size();
        m_buffer.clear();
        return failure;
    }
    [[nodiscard]] quint64 sum() const { return m_sum.value(); }

private:
    FileLayer &m_files;
    FileLayer::Handle m_handle;
    qint64 m_at = 0;
    QByteArray m_buffer;
    Checksum m_sum;
};

struct Prefix {
    FileLayer::Identity book;
    qint64 bookSize = 0;
    QByteArray header;
    quint32 count = 0;
};

QByteArray encodePrefix(const Prefix &prefix)
{
    QByteArray out(Magic.data(), Magic.size());
    put<quint64>(out, prefix.book.device);
    put<quint64>(out, prefix.book.inode);
    put<qint64>(out, prefix.bookSize);
    out.append(prefix.header.leftJustified(HeaderSize, '\0', true));
    put<quint32>(out, prefix.count);
    Checksum sum;
    sum.add(out);
    put<quint64>(out, sum.value());
    return out;
}

// Where each range lies in the journal, once the journal's structure is proved sound.
struct RangeAt {
    qint64 offset = 0;
    qint64 length = 0;
    qint64 beforeLength = 0;
    qint64 beforeAt = 0; // position of the before bytes in the journal
    [[nodiscard]] qint64 afterAt() const { return beforeAt + beforeLength; }
    [[nodiscard]] qint64 end() const { return offset + length; }
};

qint64 beforeLengthOf(qint64 offset, qint64 length, qint64 bookSize)
{
    return qBound<qint64>(0, bookSize - offset, length);
}

// The ranges of a journal whose prefix is sound, read and bounded before anything is kept:
// false when the journal is cut short, overlaps itself or its checksum fails.
bool readRanges(FileLayer &files, FileLayer::Handle journal, qint64 journalSize, const Prefix &prefix,
                const QByteArray &prefixBytes, QList<RangeAt> &ranges, FileLayer::Failure &failure)
{
    Checksum sum;
    sum.add(prefixBytes);
    qint64 at = BookJournal::PrefixSize;
    const qint64 bodyEnd = journalSize - ChecksumSize;
    QByteArray piece;
    auto summed = [&](qint64 from, qint64 length) {
        for (qint64 done = 0; done < length; done += Piece) {
            const qint64 size = qMin(Piece, length - done);
            if ((failure = files.readAt(journal, from + done, size, piece)))
                return false;
            sum.add(piece);
        }
        return true;
    };
    for (quint32 i = 0; i < prefix.count; ++i) {
        if (bodyEnd - at < RangeHeadSize)
            return false;
        QByteArray head;
        if ((failure = files.readAt(journal, at, RangeHeadSize, head)))
            return false;
        sum.add(head);
        RangeAt range;
        range.offset = get<qint64>(head, 0);
        range.length = get<quint32>(head, 8);
        if (range.offset < 0 || range.offset > BookJournal::maxBookEnd()
            || range.length > BookJournal::maxBookEnd() - range.offset)
            return false;
        range.beforeLength = beforeLengthOf(range.offset, range.length, prefix.bookSize);
        range.beforeAt = at + RangeHeadSize;
        if (bodyEnd - range.beforeAt < range.beforeLength + range.length)
            return false;
        for (const RangeAt &other : std::as_const(ranges)) {
            if (range.offset < other.end() && other.offset < range.end())
                return false;
        }
        if (!summed(range.beforeAt, range.beforeLength + range.length))
            return false;
        at = range.afterAt() + range.length;
        ranges.append(range);
    }
    if (at != bodyEnd)
        return false;
    QByteArray stored;
    if ((failure = files.readAt(journal, bodyEnd, ChecksumSize, stored)))
        return false;
    return get<quint64>(stored, 0) == sum.value();
}

} // namespace

qint64 BookJournal::maxBookEnd()
{
    return RecordPosition(MaxPersons) + SlotStride;
}

qint64 BookJournal::maxSize()
{
    return PrefixSize + MaxRanges * RangeHeadSize + 2 * maxBookEnd() + ChecksumSize;
}

FileLayer::Failure BookJournal::write(FileLayer &files, FileLayer::Handle handle, const FileLayer::Identity &book,
                                      qint64 bookSize, QByteArrayView header, const QList<Range> &ranges)
{
    Q_ASSERT(ranges.size() <= MaxRanges);
    Writer out(files, handle);
    Prefix prefix{book, bookSize, header.toByteArray(), quint32(ranges.size())};
    if (auto failure = out.append(encodePrefix(prefix)))
        return failure;
    for (const Range &range : ranges) {
        Q_ASSERT(range.before.size() == beforeLengthOf(range.offset, range.length, bookSize));
        QByteArray head;
        put<qint64>(head, range.offset);
        put<quint32>(head, quint32(range.length));
        if (auto failure = out.append(head))
            return failure;
        if (auto failure = out.append(range.before))
            return failure;
        qint64 written = 0;
        if (auto failure = range.after([&](QByteArrayView piece) {
                written += piece.size();
                return out.append(piece);
            }))
            return failure;
        Q_ASSERT(written == range.length);
    }
    return out.appendChecksum();
}

BookJournal::Verdict BookJournal::inspect(FileLayer &files, FileLayer::Handle journal, FileLayer::Handle book,
                                          const FileLayer::Identity &bookIdentity)
{
    Verdict verdict;
    auto unreadable = [&](const FileLayer::Error &error) {
        verdict.kind = Verdict::Unreadable;
        verdict.failure = error;
        return verdict;
    };
    auto foreign = [&](const char *reason) {
        verdict.kind = Verdict::Foreign;
        verdict.reason = translated(reason);
        return verdict;
    };

    qint64 journalSize = 0;
    qint64 bookSize = 0;
    if (auto failed = files.size(journal, journalSize))
        return unreadable(*failed);
    if (auto failed = files.size(book, bookSize))
        return unreadable(*failed);
    if (journalSize == 0) {
        // Made, and cut short before its first byte: it holds nothing to lose.
        verdict.kind = Verdict::Unfinished;
        return verdict;
    }
    if (journalSize > maxSize())
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "It is larger than any journal of a book can be."));
    QByteArray prefixBytes;
    if (auto failed = files.readAt(journal, 0, qMin<qint64>(journalSize, PrefixSize), prefixBytes))
        return unreadable(*failed);
    if (!QByteArrayView(prefixBytes).startsWith(Magic) || prefixBytes.size() < PrefixSize)
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "It is not a journal this program can read."));
    Checksum prefixSum;
    prefixSum.add(QByteArrayView(prefixBytes).first(PrefixSize - ChecksumSize));
    if (get<quint64>(prefixBytes, PrefixSize - ChecksumSize) != prefixSum.value())
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "Its own record of its book is damaged."));
    Prefix prefix;
    prefix.book = {get<quint64>(prefixBytes, 8), get<quint64>(prefixBytes, 16)};
    prefix.bookSize = get<qint64>(prefixBytes, 24);
    prefix.header = prefixBytes.mid(32, HeaderSize);
    prefix.count = get<quint32>(prefixBytes, 32 + HeaderSize);
    if (prefix.book != bookIdentity)
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "It belongs to another file: a copy, a moved book or a restored backup."));
    if (prefix.count > quint32(MaxRanges) || prefix.bookSize < 0)
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "It is not a journal this program can read."));

    QByteArray header;
    if (auto failed = files.readAt(book, 0, HeaderSize, header))
        return unreadable(*failed);
    const QByteArray headerBefore = prefix.header.first(qMin<qint64>(HeaderSize, prefix.bookSize))
                                        .leftJustified(HeaderSize, '\0');

    QList<RangeAt> ranges;
    FileLayer::Failure failed;
    if (!readRanges(files, journal, journalSize, prefix, prefixBytes, ranges, failed)) {
        if (failed)
            return unreadable(*failed);
        // Never whole, so the change it was made for never began: the book must be as it was.
        if (bookSize == prefix.bookSize && header == headerBefore) {
            verdict.kind = Verdict::Unfinished;
            return verdict;
        }
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "It was never completed, and the book has changed since."));
    }

    qint64 afterEnd = prefix.bookSize;
    bool headerWritten = false;
    for (const RangeAt &range : std::as_const(ranges)) {
        afterEnd = qMax(afterEnd, range.end());
        headerWritten = headerWritten || (range.offset == 0 && range.length >= HeaderSize);
    }
    if (bookSize < prefix.bookSize || bookSize > afterEnd)
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "The book's length has changed since."));
    if (!headerWritten && header != headerBefore)
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "The book's header has changed since."));

    // Sector by sector, every range holds its before bytes or its after bytes. Past the old
    // length "before" is nothing, which reads as zeros.
    QByteArray now;
    QByteArray before;
    QByteArray after;
    for (const RangeAt &range : std::as_const(ranges)) {
        for (qint64 at = range.offset; at < range.end();) {
            const qint64 pieceEnd = qMin(range.end(), (at / Sector) * Sector + Piece);
            const qint64 size = pieceEnd - at;
            const qint64 inBefore = qBound<qint64>(0, range.offset + range.beforeLength - at, size);
            if ((failed = files.readAt(book, at, size, now))
                || (failed = files.readAt(journal, range.afterAt() + (at - range.offset), size, after)))
                return unreadable(*failed);
            before.clear();
            if (inBefore > 0 && (failed = files.readAt(journal, range.beforeAt + (at - range.offset), inBefore, before)))
                return unreadable(*failed);
            before.resize(size, '\0');
            for (qint64 from = 0; from < size;) {
                const qint64 to = qMin(size, ((at + from) / Sector + 1) * Sector - at);
                const QByteArrayView piece = QByteArrayView(now).sliced(from, to - from);
                const bool isBefore = piece == QByteArrayView(before).sliced(from, to - from);
                const bool isAfter = piece == QByteArrayView(after).sliced(from, to - from);
                if (!isBefore && !isAfter)
                    return foreign(QT_TRANSLATE_NOOP("BookJournal", "The book holds other bytes than the change it records."));
                verdict.bookChanged = verdict.bookChanged || !isBefore;
                from = to;
            }
            at = pieceEnd;
        }
    }
    verdict.bookChanged = verdict.bookChanged || bookSize > prefix.bookSize;
    verdict.kind = Verdict::Applies;
    return verdict;
}

FileLayer::Failure BookJournal::rollBack(FileLayer &files, FileLayer::Handle journal, FileLayer::Handle book)
{
    // Called only after inspect() proved the journal sound; it is read again in pieces.
    QByteArray prefixBytes;
    qint64 journalSize = 0;
    if (auto failed = files.size(journal, journalSize))
        return failed;
    if (auto failed = files.readAt(journal, 0, PrefixSize, prefixBytes))
        return failed;
    Prefix prefix;
    prefix.bookSize = get<qint64>(prefixBytes, 24);
    prefix.count = get<quint32>(prefixBytes, 32 + HeaderSize);
    QList<RangeAt> ranges;
    FileLayer::Failure failed;
    if (!readRanges(files, journal, journalSize, prefix, prefixBytes, ranges, failed))
        return failed ? failed : FileLayer::Error{EIO, QCoreApplication::translate("BookJournal", "The journal changed while it was put back.")};
    QByteArray piece;
    for (const RangeAt &range : std::as_const(ranges)) {
        for (qint64 done = 0; done < range.beforeLength; done += Piece) {
            const qint64 size = qMin(Piece, range.beforeLength - done);
            if ((failed = files.readAt(journal, range.beforeAt + done, size, piece))
                || (failed = files.writeAt(book, range.offset + done, piece)))
                return failed;
        }
    }
    qint64 bookSize = 0;
    if ((failed = files.size(book, bookSize)))
        return failed;
    if (bookSize > prefix.bookSize && (failed = files.truncate(book, prefix.bookSize)))
        return failed;
    return files.sync(book);
}

QString BookJournal::pathFor(const QString &bookPath)
{
    return bookPath + QStringLiteral("-journal");
}

QString BookJournal::statePathFor(const FileLayer::Identity &book)
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QStringLiteral("%1/tollimer/journals/%2-%3.TLM-journal")
        .arg(state)
        .arg(book.device, 0, 16)
        .arg(book.inode, 0, 16);
}

QString BookJournal::unappliedPathFor(const QString &journalPath, int attempt)
{
    const QString kept = journalPath + QStringLiteral(".unapplied");
    return attempt <= 1 ? kept : QStringLiteral("%1.%2").arg(kept).arg(attempt);
}
