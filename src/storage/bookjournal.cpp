/*
 * Writes, checks and replays the journal that lets a change to a book be undone after a crash.
 * write() streams the prefix, then each range's head, before bytes and after bytes through Writer,
 * which sums every byte and writes in Piece-sized chunks ahead of a trailing checksum. inspect()
 * drives an Inspection through ownership, sizes, prefix, structure, length and header, growth and
 * sectors, stopping at the first step that returns a Verdict. rollBack() rereads the ranges
 * through the same readRanges, writes the before bytes back, truncates any growth and syncs.
 */
#include "bookjournal.h"
#include "sidebytes.h"

#include "bookformat.h"

#include <QCoreApplication>
#include <QDir>
#include <QtEndian>

#include <algorithm>

using namespace BookFormat;

namespace {

// Eight bytes that open every journal; the device field is read at offset 8 right after them, so
// their length fixes every later offset in the prefix.
constexpr QByteArrayView Magic = "TLMJRNL2";
constexpr int ChecksumSize = 8;
// A range head is a 64-bit offset and a 32-bit length, so a range's length never exceeds what a
// quint32 holds.
constexpr int RangeHeadSize = 8 + 4;
// Torn writes land whole sectors; 512 bytes is the smallest any disk has.
constexpr qint64 Sector = 512;
// Journal and book are read and written in pieces of this size, never whole.
constexpr qint64 Piece = 64 * 1024;
// compareRange ends each piece Piece bytes past the start of a sector, so later pieces start on
// sector boundaries only while Piece is a whole number of sectors.
static_assert(Piece % Sector == 0);

QString translated(const char *text)
{
    // Uses the same BookJournal context that QT_TRANSLATE_NOOP marks the strings with, so the
    // marked strings find their translations.
    return QCoreApplication::translate("BookJournal", text);
}

using SideBytes::Checksum;
using SideBytes::get;
using SideBytes::put;

// Writes the journal front to back in pieces, summing as it goes.
class Writer
{
public:
    Writer(FileLayer &files, FileLayer::Handle handle)
        : m_files(files)
        , m_handle(handle)
    {
    }
    // Every byte goes into the running sum at once but reaches the file only once the buffer holds
    // at least Piece bytes; a write failure is returned by the append that set off the flush.
    FileLayer::Failure append(QByteArrayView bytes)
    {
        m_sum.add(bytes);
        m_buffer.append(bytes);
        return m_buffer.size() >= Piece ? flush() : std::nullopt;
    }
    // The checksum covers everything appended before it, not itself, which is what readRanges sums
    // up to bodyEnd before comparing with the last eight bytes; the final flush also writes the
    // last partial piece.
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
        // The position advances even when the write failed; write() returns at the first failure,
        // so no later write uses it.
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

// Lays the fields out in the order readPrefix reads them back: magic, device at 8, inode at 16,
// old size at 24, header at 32, count after the header, then a sum of all of these. The header is
// padded with zeros or cut to exactly HeaderSize bytes, so the prefix always has the same size.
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
    // Bytes of the range that lay inside the old book length; bytes past it had nothing before.
    qint64 beforeLength = 0;
    qint64 beforeAt = 0; // position of the before bytes in the journal
    // After bytes follow the before bytes directly, length bytes long, and the next range's head
    // follows them.
    [[nodiscard]] qint64 afterAt() const { return beforeAt + beforeLength; }
    [[nodiscard]] qint64 end() const { return offset + length; }
};

// What the ranges of a journal with a sound prefix show about it.
enum class Structure {
    Sound,    // whole, checksum and all, and every range a change this program writes
    CutShort, // never written whole: it ends early or its checksum does not match
    Unsound,  // whole, yet its ranges overlap or lie past the largest book: never this program's
};

// Both write and readRanges call this, so the journal never stores the before length: it is
// recomputed from the old size. With bookSize 1000, offset 900 and length 300 it gives 100; with
// offset 1200 it gives 0.
qint64 beforeLengthOf(qint64 offset, qint64 length, qint64 bookSize)
{
    if (offset >= bookSize)
        return 0;
    // A forged offset below zero must not overflow the difference.
    return offset < 0 ? length : qMin(length, bookSize - offset);
}

bool inBounds(const RangeAt &range)
{
    // Subtracting from maxBookEnd rather than adding offset and length keeps a forged offset near
    // the qint64 limit from overflowing; length comes from a quint32, so it is never negative.
    return range.offset >= 0 && range.offset <= BookJournal::maxBookEnd()
        && range.length <= BookJournal::maxBookEnd() - range.offset;
}

// The ranges of a journal whose prefix is sound, read and bounded before anything is kept. A
// range out of bounds or overlapping another does not stop the reading: only a journal read to
// its end tells one that was cut short from one that was written whole that way.
Structure readRanges(FileLayer &files, FileLayer::Handle journal, qint64 journalSize, const Prefix &prefix,
                     const QByteArray &prefixBytes, QList<RangeAt> &ranges, FileLayer::Failure &failure)
{
    Checksum sum;
    // The prefix bytes, checksum included, start the sum, just as Writer summed the encoded prefix
    // before the ranges.
    sum.add(prefixBytes);
    qint64 at = BookJournal::PrefixSize;
    // Where the trailing checksum must start; every range has to end at or before it.
    const qint64 bodyEnd = journalSize - ChecksumSize;
    bool unsound = false;
    QByteArray piece;
    // Reads and sums a stretch in Piece-sized reads, so a forged length costs bounded memory; a
    // read failure is left in failure and ends the reading.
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
        // Checked by subtraction before any read, so a count larger than the journal holds ends as
        // CutShort instead of reading past its end.
        if (bodyEnd - at < RangeHeadSize)
            return Structure::CutShort;
        QByteArray head;
        if ((failure = files.readAt(journal, at, RangeHeadSize, head)))
            return Structure::CutShort;
        sum.add(head);
        RangeAt range;
        range.offset = get<qint64>(head, 0);
        range.length = get<quint32>(head, 8);
        unsound = unsound || !inBounds(range);
        // Recomputed from the old size in the prefix, which the checksum also covers, so it
        // decides where this range's after bytes and the next head lie.
        range.beforeLength = beforeLengthOf(range.offset, range.length, prefix.bookSize);
        range.beforeAt = at + RangeHeadSize;
        // beforeLength never exceeds length, which is below 2^32, so this sum cannot overflow.
        if (bodyEnd - range.beforeAt < range.beforeLength + range.length)
            return Structure::CutShort;
        for (const RangeAt &other : std::as_const(ranges)) {
            // Half-open ranges overlap when each starts before the other ends; ranges that only
            // touch, such as [0,10) and [10,20), do not.
            if (range.offset < other.end() && other.offset < range.end())
                unsound = true;
        }
        if (!summed(range.beforeAt, range.beforeLength + range.length))
            return Structure::CutShort;
        at = range.afterAt() + range.length;
        ranges.append(range);
    }
    // Bytes left over or missing between the last range and the checksum mean the journal was not
    // written whole.
    if (at != bodyEnd)
        return Structure::CutShort;
    QByteArray stored;
    if ((failure = files.readAt(journal, bodyEnd, ChecksumSize, stored)))
        return Structure::CutShort;
    // A mismatched sum is taken as a write cut short; readStructure then accepts it only while the
    // book still matches its old state.
    if (get<quint64>(stored, 0) != sum.value())
        return Structure::CutShort;
    return unsound ? Structure::Unsound : Structure::Sound;
}

// The stretches from the old length to the book's end that no range writes. A write past the
// end leaves zeros before it (the few bytes after the last slot); anything else there was put
// by someone else, and cutting the book back would lose it.
QList<std::pair<qint64, qint64>> unwrittenGrowth(QList<RangeAt> ranges, qint64 oldSize, qint64 bookSize)
{
    // Sorting by offset lets one sweep keep covered, the end of everything written so far from the
    // old size on.
    std::sort(ranges.begin(), ranges.end(), [](const RangeAt &a, const RangeAt &b) { return a.offset < b.offset; });
    QList<std::pair<qint64, qint64>> stretches;
    // With oldSize 100, bookSize 300 and ranges [150,200) and [180,250): [100,150) is unwritten,
    // covered goes to 200 then 250, and [250,300) is added after the loop.
    qint64 covered = oldSize;
    for (const RangeAt &range : std::as_const(ranges)) {
        // Past the book's end nothing is left to check, and ranges beyond it add no stretch.
        if (covered >= bookSize)
            break;
        if (range.offset > covered)
            stretches.append({covered, qMin(range.offset, bookSize)});
        covered = qMax(covered, range.end());
    }
    if (covered < bookSize)
        stretches.append({covered, bookSize});
    return stretches;
}

// The work of one inspection: the two files, what is known of them so far, and the verdict.
class Inspection
{
public:
    Inspection(FileLayer &files, FileLayer::Handle journal, FileLayer::Handle book)
        : m_files(files)
        , m_journal(journal)
        , m_book(book)
    {
    }

    using Verdict = BookJournal::Verdict;

    std::optional<Verdict> readSizes();
    std::optional<Verdict> readPrefix(const FileLayer::Identity &bookIdentity);
    std::optional<Verdict> readStructure();
    std::optional<Verdict> compareLengthAndHeader();
    std::optional<Verdict> compareGrowth();
    std::optional<Verdict> compareSectors();
    [[nodiscard]] Verdict applies() const;

private:
    static Verdict unreadable(const FileLayer::Error &error, bool inBook = false)
    {
        Verdict verdict;
        verdict.kind = Verdict::Unreadable;
        verdict.failure = error;
        verdict.inBook = inBook;
        return verdict;
    }
    static Verdict foreign(const char *reason)
    {
        Verdict verdict;
        verdict.kind = Verdict::Foreign;
        verdict.reason = translated(reason);
        return verdict;
    }
    static Verdict unfinished()
    {
        Verdict verdict;
        verdict.kind = Verdict::Unfinished;
        return verdict;
    }
    [[nodiscard]] QByteArray headerBefore() const
    {
        // encodePrefix padded the header with zeros; bytes past the old size are forced to zeros
        // too, so a book that was shorter than HeaderSize is compared only on the bytes it really
        // had.
        return m_prefix.header.first(qMin<qint64>(HeaderSize, m_prefix.bookSize)).leftJustified(HeaderSize, '\0');
    }
    std::optional<Verdict> compareRange(const RangeAt &range);

    FileLayer &m_files;
    FileLayer::Handle m_journal;
    FileLayer::Handle m_book;
    qint64 m_journalSize = 0;
    qint64 m_bookSize = 0;
    QByteArray m_prefixBytes;
    Prefix m_prefix;
    QByteArray m_header;
    QList<RangeAt> m_ranges;
    // Set by compareRange as soon as any sector holds after bytes rather than before bytes.
    bool m_bookChanged = false;
};

std::optional<Inspection::Verdict> Inspection::readSizes()
{
    if (auto failed = m_files.size(m_journal, m_journalSize))
        return unreadable(*failed);
    if (auto failed = m_files.size(m_book, m_bookSize))
        return unreadable(*failed, true);
    // Made, and cut short before its first byte: it holds nothing to lose.
    if (m_journalSize == 0)
        return unfinished();
    // Rejected before any read, so no later step reads a file larger than the program can write.
    if (m_journalSize > BookJournal::maxSize())
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "It is larger than any journal of a book can be."));
    return std::nullopt;
}

std::optional<Inspection::Verdict> Inspection::readPrefix(const FileLayer::Identity &bookIdentity)
{
    constexpr int PrefixSize = BookJournal::PrefixSize;
    // Reads at most PrefixSize bytes; a shorter journal gives fewer, which the size test below
    // turns into Foreign.
    if (auto failed = m_files.readAt(m_journal, 0, qMin<qint64>(m_journalSize, PrefixSize), m_prefixBytes))
        return unreadable(*failed);
    if (!QByteArrayView(m_prefixBytes).startsWith(Magic) || m_prefixBytes.size() < PrefixSize)
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "It is not a journal this program can read."));
    Checksum prefixSum;
    prefixSum.add(QByteArrayView(m_prefixBytes).first(PrefixSize - ChecksumSize));
    // The prefix carries its own sum, so count and bookSize can be trusted before readRanges
    // relies on them.
    if (get<quint64>(m_prefixBytes, PrefixSize - ChecksumSize) != prefixSum.value())
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "Its own record of its book is damaged."));
    m_prefix.book = {get<quint64>(m_prefixBytes, 8), get<quint64>(m_prefixBytes, 16)};
    m_prefix.bookSize = get<qint64>(m_prefixBytes, 24);
    m_prefix.header = m_prefixBytes.mid(32, HeaderSize);
    m_prefix.count = get<quint32>(m_prefixBytes, 32 + HeaderSize);
    // Compared only after the checksum, so a damaged prefix is not reported as another file's.
    if (m_prefix.book != bookIdentity)
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "It belongs to another file: a copy, a moved book or a restored backup."));
    // Bounds the count and the old size before readRanges walks the ranges with them.
    if (m_prefix.count > quint32(BookJournal::MaxRanges) || m_prefix.bookSize < 0)
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "It is not a journal this program can read."));
    // The book's current header, compared later with the one recorded.
    if (auto failed = m_files.readAt(m_book, 0, HeaderSize, m_header))
        return unreadable(*failed, true);
    return std::nullopt;
}

std::optional<Inspection::Verdict> Inspection::readStructure()
{
    FileLayer::Failure failed;
    switch (readRanges(m_files, m_journal, m_journalSize, m_prefix, m_prefixBytes, m_ranges, failed)) {
    case Structure::Sound:
        return std::nullopt;
    case Structure::Unsound:
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "Its ranges overlap or lie past the end of the largest book: "
                                                        "this program never writes such a journal."));
    case Structure::CutShort:
        break;
    }
    // A read failure also ends in CutShort, so failed decides between an unreadable journal and
    // one cut short.
    if (failed)
        return unreadable(*failed);
    // Never whole, so the change it was made for never began: the book must be as it was.
    if (m_bookSize == m_prefix.bookSize && m_header == headerBefore())
        return unfinished();
    return foreign(QT_TRANSLATE_NOOP("BookJournal", "It was never completed, and the book has changed since."));
}

std::optional<Inspection::Verdict> Inspection::compareLengthAndHeader()
{
    bool headerWritten = false;
    for (const RangeAt &range : std::as_const(m_ranges))
        headerWritten = headerWritten || (range.offset == 0 && range.length >= HeaderSize);
    // No range shortens the book, so a book shorter than its old length cannot come from this
    // change.
    if (m_bookSize < m_prefix.bookSize)
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "The book's length has changed since."));
    if (!headerWritten && m_header != headerBefore())
        return foreign(QT_TRANSLATE_NOOP("BookJournal", "The book's header has changed since."));
    return std::nullopt;
}

std::optional<Inspection::Verdict> Inspection::compareGrowth()
{
    QByteArray piece;
    for (const auto &[from, to] : unwrittenGrowth(m_ranges, m_prefix.bookSize, m_bookSize)) {
        for (qint64 at = from; at < to; at += Piece) {
            // Read in Piece-sized reads, so a large gap costs bounded memory.
            if (auto failed = m_files.readAt(m_book, at, qMin(Piece, to - at), piece))
                return unreadable(*failed, true);
            if (std::any_of(piece.cbegin(), piece.cend(), [](char c) { return c != 0; }))
                return foreign(QT_TRANSLATE_NOOP("BookJournal", "The book holds bytes past its old length that "
                                                                "the change it records does not write."));
        }
    }
    return std::nullopt;
}

// Sector by sector, the range holds its before bytes or its after bytes. Past the old length
// "before" is nothing, which reads as zeros.
std::optional<Inspection::Verdict> Inspection::compareRange(const RangeAt &range)
{
    QByteArray now;
    QByteArray before;
    QByteArray after;
    FileLayer::Failure failed;
    for (qint64 at = range.offset; at < range.end();) {
        // Each piece ends at most Piece bytes past the start of the sector holding at. With Sector
        // 512, Piece 65536, offset 1000 and length 100000, the first piece runs from 1000 to 66048
        // and the next from 66048 to the range's end at 101000.
        const qint64 pieceEnd = qMin(range.end(), (at / Sector) * Sector + Piece);
        const qint64 size = pieceEnd - at;
        // How much of this piece lies inside the old book: with offset 1000 and beforeLength 500,
        // the first piece has 500 and every later one 0.
        const qint64 inBefore = qBound<qint64>(0, range.offset + range.beforeLength - at, size);
        if ((failed = m_files.readAt(m_book, at, size, now)))
            return unreadable(*failed, true);
        // After bytes for a book position lie at the same distance from afterAt as that position
        // is from the range's offset.
        if ((failed = m_files.readAt(m_journal, range.afterAt() + (at - range.offset), size, after)))
            return unreadable(*failed);
        before.clear();
        if (inBefore > 0 && (failed = m_files.readAt(m_journal, range.beforeAt + (at - range.offset), inBefore, before)))
            return unreadable(*failed);
        // Padding with zeros makes the part past the old length count as before only where the
        // book reads zeros.
        before.resize(size, '\0');
        for (qint64 from = 0; from < size;) {
            // Each slice ends at the book's next sector boundary, so a sector torn by a cut may
            // match either version on its own; with at at 1000 the first slice runs from 1000 to
            // 1024, 24 bytes.
            const qint64 to = qMin(size, ((at + from) / Sector + 1) * Sector - at);
            const QByteArrayView piece = QByteArrayView(now).sliced(from, to - from);
            const bool isBefore = piece == QByteArrayView(before).sliced(from, to - from);
            const bool isAfter = piece == QByteArrayView(after).sliced(from, to - from);
            if (!isBefore && !isAfter)
                return foreign(QT_TRANSLATE_NOOP("BookJournal", "The book holds other bytes than the change it records."));
            // A sector matching both versions counts as before, so bytes the change left as they
            // were do not mark the book changed.
            m_bookChanged = m_bookChanged || !isBefore;
            from = to;
        }
        at = pieceEnd;
    }
    return std::nullopt;
}

std::optional<Inspection::Verdict> Inspection::compareSectors()
{
    for (const RangeAt &range : std::as_const(m_ranges)) {
        if (auto verdict = compareRange(range))
            return verdict;
    }
    return std::nullopt;
}

Inspection::Verdict Inspection::applies() const
{
    Verdict verdict;
    verdict.kind = Verdict::Applies;
    // A grown book counts as changed even when every sector still holds its before bytes, because
    // rollBack still has to truncate it.
    verdict.bookChanged = m_bookChanged || m_bookSize > m_prefix.bookSize;
    return verdict;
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
    // The header is stored as given; encodePrefix pads or cuts it to HeaderSize.
    Prefix prefix{book, bookSize, header.toByteArray(), quint32(ranges.size())};
    if (auto failure = out.append(encodePrefix(prefix)))
        return failure;
    for (const Range &range : ranges) {
        // Readers recompute the before length from the old size instead of reading it, so the
        // caller must hand exactly the before bytes that lie inside bookSize.
        Q_ASSERT(range.before.size() == beforeLengthOf(range.offset, range.length, bookSize));
        QByteArray head;
        put<qint64>(head, range.offset);
        put<quint32>(head, quint32(range.length));
        if (auto failure = out.append(head))
            return failure;
        if (auto failure = out.append(range.before))
            return failure;
        qint64 written = 0;
        // The after bytes come through a callback that counts each piece and hands it to the
        // Writer; whatever failure after() returns ends the write.
        if (auto failure = range.after([&](QByteArrayView piece) {
                written += piece.size();
                return out.append(piece);
            }))
            return failure;
        Q_ASSERT(written == range.length);
    }
    // Writes the checksum over everything above and flushes the last partial piece.
    return out.appendChecksum();
}

std::optional<QString> BookJournal::untrustedBecause(const FileLayer::Ownership &journal,
                                                    const FileLayer::Ownership &book, quint32 user)
{
    // Putting back a journal writes what its owner wrote: it must be somebody who may write the
    // book anyway (its owner, or the user of this very command), and nobody else may have
    // changed it since.
    if (journal.owner != book.owner && journal.owner != user)
        return translated(QT_TRANSLATE_NOOP("BookJournal", "It belongs to another user than the book and you."));
    // 0022 are the group and other write bits; either one lets someone besides the owner rewrite
    // the journal.
    if (journal.mode & 0022)
        return translated(QT_TRANSLATE_NOOP("BookJournal", "Others than its owner may write it."));
    return std::nullopt;
}

BookJournal::Verdict BookJournal::inspect(FileLayer &files, FileLayer::Handle journal, FileLayer::Handle book,
                                          const FileLayer::Identity &bookIdentity)
{
    Inspection inspection(files, journal, book);
    FileLayer::Ownership journalOwner;
    FileLayer::Ownership bookOwner;
    // Ownership is checked first, so a journal that may not speak for the book is never read.
    if (auto failed = files.ownership(journal, journalOwner)) {
        Verdict verdict;
        verdict.kind = Verdict::Unreadable;
        verdict.failure = *failed;
        return verdict;
    }
    if (auto failed = files.ownership(book, bookOwner)) {
        Verdict verdict;
        verdict.kind = Verdict::Unreadable;
        verdict.failure = *failed;
        verdict.inBook = true;
        return verdict;
    }
    // The verdict keeps its default kind, Foreign, with the reason given.
    if (auto reason = untrustedBecause(journalOwner, bookOwner, files.currentUser())) {
        Verdict verdict;
        verdict.reason = *reason;
        return verdict;
    }
    // readPrefix needs the journal size from readSizes, readStructure needs the prefix, and every
    // comparison after it needs the ranges.
    if (auto verdict = inspection.readSizes())
        return *verdict;
    if (auto verdict = inspection.readPrefix(bookIdentity))
        return *verdict;
    if (auto verdict = inspection.readStructure())
        return *verdict;
    if (auto verdict = inspection.compareLengthAndHeader())
        return *verdict;
    if (auto verdict = inspection.compareGrowth())
        return *verdict;
    if (auto verdict = inspection.compareSectors())
        return *verdict;
    return inspection.applies();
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
    // Only the old size and the count are decoded: readRanges needs just these and the raw prefix
    // bytes for its sum.
    prefix.bookSize = get<qint64>(prefixBytes, 24);
    prefix.count = get<quint32>(prefixBytes, 32 + HeaderSize);
    QList<RangeAt> ranges;
    FileLayer::Failure failed;
    // The ranges are read and summed again rather than taken from inspect, so nothing is written
    // if the journal no longer adds up.
    if (readRanges(files, journal, journalSize, prefix, prefixBytes, ranges, failed) != Structure::Sound)
        return failed ? failed : FileLayer::Error{EIO, QCoreApplication::translate("BookJournal", "The journal changed while it was put back.")};
    QByteArray piece;
    for (const RangeAt &range : std::as_const(ranges)) {
        // Only before bytes are written back; anything past the old length is removed by the
        // truncate below.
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
    // Truncates only when the book grew; a book already at its old length is left as it is.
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
    // Named by the book's device and inode in hexadecimal, so the name follows the book's identity
    // rather than its path.
    return QStringLiteral("%1/tollimer/journals/%2-%3.TLM-journal")
        .arg(state)
        .arg(book.device, 0, 16)
        .arg(book.inode, 0, 16);
}

QString BookJournal::unappliedPathFor(const QString &journalPath, int attempt)
{
    const QString kept = journalPath + QStringLiteral(".unapplied");
    // Attempt 1 or below gets the plain .unapplied name, attempt 2 gets .unapplied.2, and so on,
    // so each attempt has its own name.
    return attempt <= 1 ? kept : QStringLiteral("%1.%2").arg(kept).arg(attempt);
}
