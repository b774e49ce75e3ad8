/*
 * Reads and writes a book's history file: a checksummed head that names the book, then entries
 * that carry their own length both at the front and at the end, so the file can be walked from
 * either side. writeEntry streams an entry through Writer, which sums and buffers it; summaries
 * walks the entries reading only their fronts and ends, and readRecord reads one entry whole,
 * checks its sum and bounds every field through Cursor. holds and sameBook compare a record with
 * the open book, and entryOf turns a record into the persons and keys its ranges cover, decoding
 * whole slots through forEachSlot. Command kinds map to and from the names stored in entries.
 */
#include "bookhistory.h"
#include "sidebytes.h"

#include "bookformat.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QTimeZone>
#include <QtEndian>

#include <utility>

using namespace BookFormat;

namespace {

// Both magics are eight bytes; isEntry and readHead compare exactly the first eight bytes of what
// they read.
constexpr QByteArrayView HeadMagic = "TLMHIST1";
// Entries are summed with XXH3 since the history came to hold large imports; those summed byte
// by byte with FNV-1a before are read as they are.
constexpr QByteArrayView EntryMagic = "TLMHENT2";
constexpr QByteArrayView FnvEntryMagic = "TLMHENT1";
// The lead is the magic and the entry's whole length; the tail is the sum and that length again.
constexpr qint64 LeadSize = 8 + 8;
// Sequence, time, undone sequence, length before and length after, then both headers of 194 bytes
// each: 428 bytes.
constexpr qint64 FixedSize = 8 + 8 + 8 + 8 + 8 + HeaderSize + HeaderSize;
constexpr qint64 TailSize = 8 + 8;
constexpr qint64 RangeHeadSize = 8 + 8;
// The smallest entry: no command, no label, no ranges.
constexpr qint64 MinEntry = LeadSize + FixedSize + 2 + 2 + 4 + TailSize;
// A text's UTF-8 bytes are cut to this many on writing, and a longer length read back makes the
// entry unreadable.
constexpr int MaxText = 4096;
// Writer flushes once its buffer reaches this size, so a large entry is never held whole in memory
// while being written.
constexpr qint64 Piece = 64 * 1024;
// Only the granularity used to locate a difference; holds compares whole ranges first.
constexpr qint64 Sector = 512;

using SideBytes::Checksum;
using SideBytes::WideChecksum;
using SideBytes::get;
using SideBytes::put;

// The part of a range that lies before `size`, clamped to 0..length: offset 1000, length 500 gives
// 200 for size 1200, 0 for size 900 and 500 for size 2000.
qint64 inside(qint64 offset, qint64 length, qint64 size)
{
    return qBound<qint64>(0, size - offset, length);
}

// entrySize cuts the text with the same left(MaxText), so the length it predicts matches what is
// written here.
void putText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8().left(MaxText);
    put<quint16>(out, quint16(utf8.size()));
    out.append(utf8);
}

// Writes front to back in pieces, summing as it goes.
class Writer
{
public:
    // `at` is where the first byte goes; each flush advances it by what it wrote.
    Writer(FileLayer &files, FileLayer::Handle handle, qint64 at)
        : m_files(files)
        , m_handle(handle)
        , m_at(at)
    {
    }
    // Every appended byte enters the running sum, so the sum covers the whole entry up to its
    // tail.
    FileLayer::Failure append(QByteArrayView bytes)
    {
        m_sum.add(bytes);
        m_buffer.append(bytes);
        return m_buffer.size() >= Piece ? flush() : std::nullopt;
    }
    // The tail is added after the sum is taken, so it is never summed itself; `whole` should equal
    // the lead's length for the entry to read back sound.
    FileLayer::Failure finish(qint64 whole)
    {
        QByteArray tail;
        put<quint64>(tail, m_sum.value());
        put<qint64>(tail, whole);
        m_buffer.append(tail);
        return flush();
    }

private:
    // An empty buffer writes nothing; a failed write still clears the buffer and the failure is
    // passed back for the caller to stop on.
    FileLayer::Failure flush()
    {
        if (m_buffer.isEmpty())
            return std::nullopt;
        const FileLayer::Failure failure = m_files.writeAt(m_handle, m_at, m_buffer);
        m_at += m_buffer.size();
        m_buffer.clear();
        return failure;
    }

    FileLayer &m_files;
    FileLayer::Handle m_handle;
    qint64 m_at;
    QByteArray m_buffer;
    WideChecksum m_sum;
};

// Either magic counts, so entries of both checksum kinds are walked alike.
bool isEntry(QByteArrayView lead)
{
    return lead.size() >= 8 && (lead.first(8) == EntryMagic || lead.first(8) == FnvEntryMagic);
}

// The sum an entry carries, by the kind its magic names.
quint64 entrySum(QByteArrayView entry, QByteArrayView summed)
{
    // The sum kind follows the entry's own magic, so a history mixing old and new entries checks
    // each correctly.
    if (entry.first(8) == FnvEntryMagic) {
        Checksum sum;
        sum.add(summed);
        return sum.value();
    }
    return WideChecksum::of(summed);
}

// Reads text fields and numbers from an entry's bytes without ever reading past them.
class Cursor
{
public:
    explicit Cursor(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    // A negative count fails, so a corrupt length cannot move the cursor backwards.
    [[nodiscard]] bool has(qint64 n) const { return n >= 0 && m_at + n <= m_bytes.size(); }
    template<typename T>
    bool take(T &value)
    {
        if (!has(sizeof(T)))
            return false;
        value = get<T>(m_bytes, m_at);
        m_at += sizeof(T);
        return true;
    }
    bool bytes(qint64 n, QByteArray &out)
    {
        if (!has(n))
            return false;
        out = m_bytes.sliced(m_at, n).toByteArray();
        m_at += n;
        return true;
    }
    bool text(QString &out)
    {
        quint16 n = 0;
        QByteArray utf8;
        // The 2-byte length is checked against MaxText before the bytes are taken, so a corrupt
        // length fails rather than reading on.
        if (!take(n) || n > MaxText || !bytes(n, utf8))
            return false;
        out = QString::fromUtf8(utf8);
        return true;
    }
    [[nodiscard]] qint64 at() const { return m_at; }

private:
    QByteArrayView m_bytes;
    qint64 m_at = 0;
};

// The largest entry the program writes: every byte of the largest book before and after, and
// room for its texts and ranges.
constexpr qint64 MaxEntry = 2 * (HeaderSize + qint64(MaxPersons) * SlotStride) + 64 * 1024;

// The lead must have the entry magic and repeat the length found at the end, which must lie
// between MinEntry and the lesser of `limit` and MaxEntry.
bool leadSound(QByteArrayView lead, qint64 whole, qint64 limit)
{
    limit = std::min(limit, MaxEntry);
    return lead.size() >= LeadSize && isEntry(lead) && get<qint64>(lead, 8) == whole &&
           whole >= MinEntry && whole <= limit;
}

// The summary of the entry whose first bytes (at least its lead, its fixed part and its texts
// where they fit) are `front`.
bool summarize(QByteArrayView front, BookHistory::Summary &summary)
{
    // The lead is skipped; the headers are read only to step past them, and the sum is not checked
    // here but in readRecord.
    Cursor cursor(front.sliced(LeadSize));
    qint64 whenMs = 0, sizeBefore = 0, sizeAfter = 0;
    QByteArray headers;
    return cursor.take(summary.sequence) && cursor.take(whenMs) && cursor.take(summary.undoes) &&
           cursor.take(sizeBefore) && cursor.take(sizeAfter) && cursor.bytes(2 * HeaderSize, headers) &&
           cursor.text(summary.command) && cursor.text(summary.label);
}

} // namespace

// A book at /data/friends.TLM has its history at /data/friends.TLM-history.
QString BookHistory::pathFor(const QString &bookPath)
{
    return bookPath + QStringLiteral("-history");
}

// XDG_STATE_HOME is used only when set and absolute, otherwise ~/.local/state; device 0x803 and
// inode 0x1a2b give histories/803-1a2b.TLM-history beneath it.
QString BookHistory::statePathFor(const FileLayer::Identity &book)
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QStringLiteral("%1/tollimer/histories/%2-%3.TLM-history")
        .arg(state)
        .arg(book.device, 0, 16)
        .arg(book.inode, 0, 16);
}

// The checksum covers the magic and the four numbers, 40 bytes, and is appended as the last 8 of
// the 48-byte head.
QByteArray BookHistory::encodeHead(const FileLayer::Identity &book, quint64 keepFrom, quint64 base)
{
    QByteArray out(HeadMagic.data(), HeadMagic.size());
    put<quint64>(out, book.device);
    put<quint64>(out, book.inode);
    put<quint64>(out, keepFrom);
    put<quint64>(out, base);
    Checksum sum;
    sum.add(out);
    put<quint64>(out, sum.value());
    return out;
}

bool BookHistory::readHead(FileLayer &files, FileLayer::Handle history, const FileLayer::Identity &book,
                           quint64 &keepFrom, quint64 &base, QString &reason, FileLayer::Failure &failure)
{
    QByteArray head;
    failure = files.readAt(history, 0, HeadSize, head);
    if (failure)
        return false;
    Checksum sum;
    sum.add(QByteArrayView(head).first(HeadSize - 8));
    // A wrong magic or sum means the file is not a history at all; only a sound head is then
    // checked for its book.
    if (head.first(8) != HeadMagic || get<quint64>(head, HeadSize - 8) != sum.value()) {
        reason = QCoreApplication::translate("BookHistory", "It is not a history of a book.");
        return false;
    }
    // Device and inode must both match, so a history copied beside another book is refused.
    if (FileLayer::Identity{get<quint64>(head, 8), get<quint64>(head, 16)} != book) {
        reason = QCoreApplication::translate("BookHistory", "It belongs to another book file.");
        return false;
    }
    keepFrom = get<quint64>(head, 24);
    base = get<quint64>(head, 32);
    return true;
}

qint64 BookHistory::entrySize(const QString &command, const QString &label, qint64 sizeBefore, qint64 sizeAfter,
                              const QList<Range> &ranges)
{
    // Each range adds its head and only the bytes inside the lengths before and after, as
    // writeEntry writes them.
    qint64 size = MinEntry + command.toUtf8().left(MaxText).size() + label.toUtf8().left(MaxText).size();
    for (const Range &range : ranges) {
        size += RangeHeadSize + inside(range.offset, range.length, sizeBefore) +
                inside(range.offset, range.length, sizeAfter);
    }
    return size;
}

FileLayer::Failure BookHistory::writeEntry(FileLayer &files, FileLayer::Handle history, qint64 at,
                                           quint64 sequence, qint64 whenMs, quint64 undoes, const QString &command,
                                           const QString &label, qint64 sizeBefore, qint64 sizeAfter,
                                           QByteArrayView headerBefore, QByteArrayView headerAfter,
                                           const QList<Range> &ranges)
{
    // The length is computed before writing so that the lead can carry it ahead of the bytes it
    // counts.
    const qint64 whole = entrySize(command, label, sizeBefore, sizeAfter, ranges);
    QByteArray front(EntryMagic.data(), EntryMagic.size());
    put<qint64>(front, whole);
    put<quint64>(front, sequence);
    put<qint64>(front, whenMs);
    put<quint64>(front, undoes);
    put<qint64>(front, sizeBefore);
    put<qint64>(front, sizeAfter);
    // Headers are padded with zeros or cut to exactly HeaderSize, keeping the fixed part at 428
    // bytes whatever is passed.
    front.append(headerBefore.toByteArray().leftJustified(HeaderSize, '\0', true));
    front.append(headerAfter.toByteArray().leftJustified(HeaderSize, '\0', true));
    putText(front, command);
    putText(front, label);
    // The count is written before the ranges; readRecord refuses any count above MaxRanges.
    put<quint32>(front, quint32(ranges.size()));
    Writer writer(files, history, at);
    if (auto failed = writer.append(front))
        return failed;
    for (const Range &range : ranges) {
        QByteArray head;
        put<qint64>(head, range.offset);
        put<qint64>(head, range.length);
        if (auto failed = writer.append(head))
            return failed;
        if (auto failed = writer.append(range.before.left(inside(range.offset, range.length, sizeBefore))))
            return failed;
        // Only the bytes inside the new length: a change that shortens the book keeps none past it.
        qint64 left = inside(range.offset, range.length, sizeAfter);
        if (left > 0) {
            // The producer hands the after bytes in pieces; only the first `left` bytes in all are
            // kept and any further pieces are passed over.
            if (auto failed = range.after([&](QByteArrayView piece) -> FileLayer::Failure {
                    const qint64 taken = std::min<qint64>(left, piece.size());
                    left -= taken;
                    return taken > 0 ? writer.append(piece.first(taken)) : std::nullopt;
                }))
                return failed;
        }
        if (left > 0)
            return writer.append(QByteArray(left, '\0'));
    }
    return writer.finish(whole);
}

// I/O failures come back as the result; a damaged or torn history only shortens `found` and sets
// `end` and `damaged`.
FileLayer::Failure BookHistory::summaries(FileLayer &files, FileLayer::Handle history, qint64 size,
                                          QList<Summary> &found, qint64 &end, bool &damaged)
{
    found.clear();
    end = HeadSize;
    damaged = false;
    if (size <= HeadSize)
        return std::nullopt;
    // Walk back from the end; a torn or hostile end sends the walk forward from the head.
    const qint64 limit = std::min(size, HardLimit);
    // Reads the entry's front, at most the lead, the fixed part and two texts at their longest,
    // and its last 8 bytes, and calls it sound only when both lengths agree and the front parses.
    auto summaryAt = [&](qint64 at, qint64 whole, Summary &summary, bool &sound) -> FileLayer::Failure {
        sound = false;
        QByteArray front;
        const qint64 want = std::min<qint64>(whole, LeadSize + FixedSize + 2 * (2 + MaxText));
        if (auto failed = files.readAt(history, at, want, front))
            return failed;
        QByteArray tail;
        if (auto failed = files.readAt(history, at + whole - 8, 8, tail))
            return failed;
        // `limit - at` makes the entry end within the file and within HardLimit.
        sound = leadSound(front, whole, limit - at) && get<qint64>(tail, 0) == whole && summarize(front, summary);
        summary.at = at;
        summary.size = whole;
        return std::nullopt;
    };
    QList<Summary> backwards;
    // Example: a 48-byte head and entries of 500 and 600 bytes make 1148; the last 8 bytes say
    // 600, the entry at 548 is sound, its end says 500, the entry at 48 is sound, and the walk
    // reaches the head whole.
    qint64 at = size;
    bool whole = true;
    while (at > HeadSize) {
        QByteArray tail;
        if (auto failed = files.readAt(history, at - 8, 8, tail))
            return failed;
        const qint64 length = get<qint64>(tail, 0);
        // The length at the end is bounded before any read, so a corrupt end cannot send the read
        // before the head or past MaxEntry.
        bool sound = length >= MinEntry && length <= std::min(at - HeadSize, MaxEntry);
        Summary summary;
        if (sound) {
            if (auto failed = summaryAt(at - length, length, summary, sound))
                return failed;
        }
        if (!sound) {
            whole = false;
            break;
        }
        backwards.append(summary);
        at -= length;
    }
    // At least one whole entry at the end means the end is not torn; anything unsound before them
    // is damage inside, and `found` keeps only the entries after it.
    if (whole || !backwards.isEmpty()) {
        // Whole entries at the end: what is not sound lies before them.
        damaged = !whole;
        found = backwards;
        end = size;
        return std::nullopt;
    }
    // Forward from the head, up to the first entry that is not sound.
    QList<Summary> forwards;
    // Nothing sound at the end: a torn last write. The entries from the head up to the first
    // unsound one are kept, and `end` marks where the torn bytes begin.
    at = HeadSize;
    while (at + MinEntry <= size) {
        QByteArray lead;
        if (auto failed = files.readAt(history, at, LeadSize, lead))
            return failed;
        const qint64 length = get<qint64>(lead, 8);
        // The lead's length must fit in what remains of the file before its entry is summarized.
        if (!isEntry(lead) || length < MinEntry || length > std::min(size - at, MaxEntry))
            break;
        Summary summary;
        bool sound = false;
        if (auto failed = summaryAt(at, length, summary, sound))
            return failed;
        if (!sound)
            break;
        // Prepending keeps the result newest first, as the backward walk gives it.
        forwards.prepend(summary);
        at += length;
    }
    found = forwards;
    end = at;
    return std::nullopt;
}

// A record that fails any check leaves `record` empty with no failure; only a failed read returns
// one.
FileLayer::Failure BookHistory::readRecord(FileLayer &files, FileLayer::Handle history, const Summary &summary,
                                           std::optional<Record> &record)
{
    record.reset();
    QByteArray bytes;
    if (summary.size < MinEntry || summary.size > MaxEntry)
        return std::nullopt;
    if (auto failed = files.readAt(history, summary.at, summary.size, bytes))
        return failed;
    if (bytes.size() != summary.size)
        return std::nullopt;
    // The sum covers all but the 16-byte tail, matching what Writer summed.
    if (get<quint64>(bytes, summary.size - TailSize) != entrySum(bytes, QByteArrayView(bytes).first(summary.size - TailSize)))
        return std::nullopt;
    Record read;
    // The cursor sees only the bytes between lead and tail, so a length that would run into the
    // tail fails.
    Cursor cursor(QByteArrayView(bytes).first(summary.size - TailSize).sliced(LeadSize));
    quint32 count = 0;
    if (!cursor.take(read.sequence) || !cursor.take(read.whenMs) || !cursor.take(read.undoes) ||
        !cursor.take(read.sizeBefore) || !cursor.take(read.sizeAfter) ||
        !cursor.bytes(HeaderSize, read.headerBefore) || !cursor.bytes(HeaderSize, read.headerAfter) ||
        !cursor.text(read.command) || !cursor.text(read.label) || !cursor.take(count) || count > MaxRanges)
        return std::nullopt;
    // No book is longer than the end of its 32767th slot, 43416469 bytes, so sizes and ranges
    // beyond it are refused.
    const qint64 bookLimit = RecordPosition(MaxPersons + 1);
    if (read.sizeBefore < 0 || read.sizeAfter < 0 || read.sizeBefore > bookLimit || read.sizeAfter > bookLimit)
        return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        Record::Bytes range;
        // `range.length > bookLimit - range.offset` bounds the range's end without adding the two,
        // so no sum can overflow.
        if (!cursor.take(range.offset) || !cursor.take(range.length) || range.offset < 0 || range.length < 0 ||
            range.offset > bookLimit || range.length > bookLimit - range.offset ||
            !cursor.bytes(inside(range.offset, range.length, read.sizeBefore), range.before) ||
            !cursor.bytes(inside(range.offset, range.length, read.sizeAfter), range.after))
            return std::nullopt;
        read.ranges.append(std::move(range));
    }
    // Bytes left over after the last range mean the entry's parts do not add up to its length.
    if (cursor.has(1))
        return std::nullopt;
    read.at = summary.at;
    read.size = summary.size;
    record = std::move(read);
    return std::nullopt;
}

// `firstDifference` is 0 for a header that differs, the first differing sector's offset within a
// range, or the shorter of the two lengths when only the size differs.
FileLayer::Failure BookHistory::holds(FileLayer &files, FileLayer::Handle book, const Record &record, bool after,
                                      bool &held, qint64 &firstDifference)
{
    held = false;
    firstDifference = -1;
    qint64 size = 0;
    if (auto failed = files.size(book, size))
        return failed;
    const qint64 wanted = after ? record.sizeAfter : record.sizeBefore;
    QByteArray header;
    if (auto failed = files.readAt(book, 0, HeaderSize, header))
        return failed;
    // The whole header is compared, count included, before any range is read.
    if (header != (after ? record.headerAfter : record.headerBefore)) {
        firstDifference = 0;
        return std::nullopt;
    }
    for (const Record::Bytes &range : record.ranges) {
        const QByteArray &expected = after ? range.after : range.before;
        QByteArray onDisk;
        if (auto failed = files.readAt(book, range.offset, expected.size(), onDisk))
            return failed;
        if (onDisk == expected)
            continue;
        // Sector by sector, to name the first place where the book differs.
        for (qint64 at = 0; at < expected.size(); at += Sector) {
            if (QByteArrayView(onDisk).sliced(at, std::min<qint64>(Sector, expected.size() - at)) !=
                QByteArrayView(expected).sliced(at, std::min<qint64>(Sector, expected.size() - at))) {
                firstDifference = range.offset + at;
                break;
            }
        }
        return std::nullopt;
    }
    // Bytes past the end after a change that cuts the book are past its count: a cut that a
    // crash left undone.
    if (after ? size < wanted : size != wanted) {
        firstDifference = std::min<qint64>(size, wanted);
        return std::nullopt;
    }
    held = true;
    return std::nullopt;
}

namespace {

// Each whole slot up to the count that the record's ranges hold after (or before) its change,
// once, with its bytes there; `visit` answers false to stop.
bool forEachSlot(const BookHistory::Record &record, bool after, const std::function<bool(int, QByteArrayView)> &visit)
{
    // The count comes from the header on the same side as the bytes, so slots past that side's
    // count are never visited.
    const BookHeader header = decodeHeader(after ? record.headerAfter : record.headerBefore);
    const int count = header.PersonCount;
    QSet<int> seen;
    for (const BookHistory::Record::Bytes &range : record.ranges) {
        const QByteArray &bytes = after ? range.after : range.before;
        if (range.offset + range.length <= HeaderSize)
            continue;
        // The first slot whose start lies at or after the range's offset: offset 0 or 194 gives
        // slot 1, offset 195 gives slot 2.
        const qint64 first = std::max<qint64>(0, range.offset - HeaderSize + SlotStride - 1) / SlotStride + 1;
        for (qint64 k = first; k <= count; ++k) {
            const qint64 at = RecordPosition(int(k)) - range.offset;
            // Slots running past the range's held bytes end the range, since later slots lie
            // further on.
            if (at + RecordSize > bytes.size())
                break;
            // A slot covered by two ranges is visited once, with the bytes of the first range that
            // holds it.
            if (seen.contains(int(k)))
                continue;
            seen.insert(int(k));
            if (!visit(int(k), QByteArrayView(bytes).sliced(at, RecordSize)))
                return false;
        }
    }
    return true;
}

// The persons a record's ranges hold in whole slots up to `count`, with their keys.
void slotsOf(const BookHistory::Record &record, bool after, QList<PersonRecord> &persons, QStringList &keys)
{
    // Keys are added once each, while persons are appended per slot, so `keys` collects before and
    // after without repeats.
    forEachSlot(record, after, [&](int, QByteArrayView bytes) {
        const PersonRecord person = decodePerson(bytes);
        persons.append(person);
        if (!keys.contains(person.key()))
            keys.append(person.key());
        return true;
    });
}

} // namespace

// Only the key in each written slot must match, so other fields changed by another program still
// count as the same book.
FileLayer::Failure BookHistory::sameBook(FileLayer &files, FileLayer::Handle book, const Record &record, bool &same)
{
    same = false;
    QByteArray header;
    if (auto failed = files.readAt(book, 0, HeaderSize, header))
        return failed;
    if (header != record.headerAfter)
        return std::nullopt;
    FileLayer::Failure failed;
    // The visit stops at the first failed read, short read or key that differs, and `failed`
    // carries an I/O failure out of the callback.
    same = forEachSlot(record, true, [&](int slot, QByteArrayView bytes) {
        QByteArray held;
        failed = files.readAt(book, RecordPosition(slot), RecordSize, held);
        return !failed && held.size() == RecordSize && decodePerson(held).key() == decodePerson(bytes).key();
    });
    same = same && !failed;
    return failed;
}

// Slots come from the header before for `before` and the header after for `after`, so a slot an
// Add made appears only after.
HistoryEntry BookHistory::entryOf(const Record &record)
{
    HistoryEntry entry;
    entry.sequence = record.sequence;
    entry.when = QDateTime::fromMSecsSinceEpoch(record.whenMs, QTimeZone::utc());
    entry.command = record.command;
    entry.kind = historyCommand(record.command);
    entry.label = record.label;
    entry.undoes = record.undoes;
    slotsOf(record, false, entry.before, entry.keys);
    slotsOf(record, true, entry.after, entry.keys);
    // The count changes with every Add and Remove; only the rest of the header counts.
    entry.headerChanged = record.headerBefore.mid(PersonCount.size) != record.headerAfter.mid(PersonCount.size);
    return entry;
}

namespace {

// The stored names, which earlier versions wrote and read: never to be changed.
constexpr std::pair<HistoryCommand, const char *> CommandNames[] = {
    {HistoryCommand::Change, "Change"},   {HistoryCommand::Add, "Add"},         {HistoryCommand::Edit, "Edit"},
    {HistoryCommand::Remove, "Remove"},   {HistoryCommand::Options, "Options"}, {HistoryCommand::Import, "Import"},
    {HistoryCommand::Sync, "Sync"},       {HistoryCommand::Undo, "Undo"},       {HistoryCommand::Redo, "Redo"},
    {HistoryCommand::Restore, "Restore"}, {HistoryCommand::Merge, "Merge"},
};

} // namespace

// Other is in no pair of the table, so its name is empty.
QString historyCommandName(HistoryCommand command)
{
    for (const auto &[kind, name] : CommandNames) {
        if (kind == command)
            return QLatin1String(name);
    }
    return {};
}

// Names are compared exactly; any other name, the empty one included, reads as Other.
HistoryCommand historyCommand(QStringView name)
{
    for (const auto &[kind, stored] : CommandNames) {
        if (name == QLatin1String(stored))
            return kind;
    }
    return HistoryCommand::Other;
}

// Every command is listed, so a new one added to the enumeration must be placed on one side or the
// other.
bool historyCommandRemoves(HistoryCommand command)
{
    switch (command) {
    case HistoryCommand::Remove:
    case HistoryCommand::Sync:
    case HistoryCommand::Undo:
    case HistoryCommand::Redo:
    case HistoryCommand::Change:
    case HistoryCommand::Merge:
        return true;
    case HistoryCommand::Other:
    case HistoryCommand::Add:
    case HistoryCommand::Edit:
    case HistoryCommand::Options:
    case HistoryCommand::Import:
    case HistoryCommand::Restore:
        return false;
    }
    // Reached only by a value outside the enumeration.
    return false;
}
