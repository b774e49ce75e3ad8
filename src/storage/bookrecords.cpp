/*
 * Converts between the book's fixed-size header and person slots on disk and the in-memory
 * BookHeader and PersonRecord, and trims stored field text for boxes, display and keys. Encoders
 * start from a zero buffer and write each field that personFields() lists at its layout offset:
 * 16-bit values little-endian, text through CodePage. Decoders first pad short input with zeros,
 * so every field offset lies inside the buffer. keyBytes and shownBytes work on a raw slot and
 * trim spaces before any code-page conversion, so only the bytes that are kept get decoded.
 */
#include "bookrecords.h"

#include "codepage.h"
#include "fieldtable.h"

#include <QHash>
#include <QtEndian>
#include <cstring>

using namespace BookFormat;

namespace {

QByteArrayView slice(QByteArrayView bytes, Field field)
{
    // sliced needs `bytes` to reach offset + size; the callers pass padded buffers or whole slots.
    return bytes.sliced(field.offset, field.size);
}

qint16 readInt16(QByteArrayView bytes, Field field)
{
    // Reads the two bytes at the field's offset; field.size is not consulted.
    return qFromLittleEndian<qint16>(bytes.data() + field.offset);
}

void writeInt16(QByteArray &bytes, Field field, qint16 value)
{
    qToLittleEndian<qint16>(value, bytes.data() + field.offset);
}

QString readText(QByteArrayView bytes, Field field)
{
    // Decodes the field's full width, padding spaces and zeros included; trimming is left to
    // fieldText and the byte helpers below.
    return CodePage::decode(slice(bytes, field));
}

void writeText(QByteArray &bytes, Field field, const QString &text)
{
    // The in-memory field already has its width; fitting again keeps a stray value in bounds.
    CodePage::encodeInto(text, bytes.data() + field.offset, field.size);
}

// Copies `bytes` into a zero-filled buffer of `size`, so short input reads as zeros.
QByteArray padded(QByteArrayView bytes, int size)
{
    // Example: a 10-byte input with `size` 16 copies 10 bytes and leaves the last 6 zero; a longer
    // input is cut at `size`.
    QByteArray buffer(size, '\0');
    std::copy_n(bytes.data(), std::min<qsizetype>(bytes.size(), size), buffer.data());
    return buffer;
}

} // namespace

QString zeroText(int width)
{
    // Records are made by the thousand (a book read, a sync's state) and most of their fields
    // replaced at once: the zeros of each field's width are shared until a field is written.
    static const QHash<int, QString> shared = [] {
        QHash<int, QString> zeros;
        zeros.insert(CaptionWidth, QString(CaptionWidth, QChar(0)));
        for (const PersonField &field : personFields())
            zeros.insert(field.width(), QString(field.width(), QChar(0)));
        return zeros;
    }();
    // A width that is neither CaptionWidth nor any field's width gets a fresh zero string instead
    // of a shared one.
    const auto found = shared.constFind(width);
    return found != shared.cend() ? *found : QString(width, QChar(0));
}

QString fixedWidth(const QString &value, int width)
{
    // Example at width 5: "Annabel" becomes "Annab", and "Ann" becomes "Ann" plus two spaces.
    if (value.size() >= width)
        return value.left(width);
    return value + QString(width - value.size(), QLatin1Char(' '));
}

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only U+0020 is trimmed: tabs and zero characters stay.
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

QString upToZero(const QString &text)
{
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

QString postalForDisplay(const QString &stored)
{
    // Every CR LF becomes LF; a lone CR stays.
    QString shown = stored;
    return shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

QString postalFromDisplay(const QString &shown)
{
    QString stored = shown;
    // Folding CR LF first keeps an existing pair from turning into CR CR LF. Example: "a\r\nb\nc"
    // becomes "a\nb\nc", then "a\r\nb\r\nc".
    stored.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return stored.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

QString fieldText(const QString &stored)
{
    // Spaces are trimmed before the cut at the zero, so "Bob \0" stays "Bob " while "Bob\0   "
    // becomes "Bob".
    return upToZero(trimSpaces(stored));
}

QString shownText(const QString &stored)
{
    return postalForDisplay(fieldText(stored));
}

BookHeader BookHeader::newBook()
{
    BookHeader header;
    header.ShowPostal = 1;
    header.ShowEmail = 1;
    // Blank captions are spaces at CaptionWidth, not the zeros a default-constructed header holds.
    header.UserDef1Caption = fixedWidth(QString(), CaptionWidth);
    header.UserDef2Caption = fixedWidth(QString(), CaptionWidth);
    header.UserDef3Caption = fixedWidth(QString(), CaptionWidth);
    return header;
}

QByteArray encodeHeader(const BookHeader &header)
{
    // Header bytes that no field's show flag or caption covers stay zero.
    QByteArray bytes(HeaderSize, '\0');
    writeInt16(bytes, PersonCount, header.PersonCount);
    for (const PersonField &field : personFields()) {
        if (field.show)
            writeInt16(bytes, field.showLayout, header.*field.show);
        if (field.caption)
            writeText(bytes, field.captionLayout, header.*field.caption);
    }
    return bytes;
}

BookHeader decodeHeader(QByteArrayView input)
{
    // A truncated header decodes with zeros for the missing bytes.
    const QByteArray bytes = padded(input, HeaderSize);
    BookHeader header;
    header.PersonCount = readInt16(bytes, PersonCount);
    for (const PersonField &field : personFields()) {
        if (field.show)
            header.*field.show = readInt16(bytes, field.showLayout);
        if (field.caption)
            header.*field.caption = readText(bytes, field.captionLayout);
    }
    return header;
}

void encodePersonInto(const PersonRecord &person, char *slot)
{
    // Only the bytes under the fields' layouts are written; this is why encodePerson starts from a
    // zero buffer.
    for (const PersonField &field : personFields())
        CodePage::encodeInto(person.*field.member, slot + field.layout.offset, field.layout.size);
}

QByteArray encodePerson(const PersonRecord &person)
{
    QByteArray bytes(RecordSize, '\0');
    encodePersonInto(person, bytes.data());
    return bytes;
}

PersonRecord decodePerson(QByteArrayView input)
{
    const QByteArray bytes = padded(input, RecordSize);
    PersonRecord person;
    for (const PersonField &field : personFields())
        person.*field.member = readText(bytes, field.layout);
    return person;
}

namespace {

// A field without the spaces around it. Most of a field is the spaces that pad it: a read or
// search of the largest book skips them eight at a time.
QByteArrayView withoutPadding(QByteArrayView text)
{
    // All eight bytes are 0x20, so the comparison holds in either byte order; memcpy avoids an
    // unaligned read.
    constexpr quint64 EightSpaces = 0x2020202020202020ULL;
    while (text.size() >= qsizetype(sizeof(EightSpaces))) {
        quint64 tail = 0;
        std::memcpy(&tail, text.data() + text.size() - sizeof(tail), sizeof(tail));
        if (tail != EightSpaces)
            break;
        text.chop(sizeof(tail));
    }
    // Fewer than eight trailing spaces remain after the word-wide loop; they go one at a time,
    // then the leading ones.
    while (!text.isEmpty() && text.back() == ' ')
        text.chop(1);
    while (!text.isEmpty() && text.front() == ' ')
        text = text.sliced(1);
    return text;
}

} // namespace

QByteArrayView keyBytes(QByteArrayView slot)
{
    // Only spaces are trimmed: zero bytes in the full name stay part of the key, unlike in
    // shownBytes.
    return withoutPadding(slice(slot, FullName));
}

QString decodeKey(QByteArrayView slot)
{
    return CodePage::decode(keyBytes(slot));
}

QByteArrayView shownBytes(QByteArrayView slot, Field field)
{
    QByteArrayView text = withoutPadding(slice(slot, field));
    // As in fieldText, trimming comes before the cut at the zero byte, so spaces just before a
    // zero stay.
    if (const qsizetype zero = text.indexOf('\0'); zero >= 0)
        text.truncate(zero);
    return text;
}

QString decodeShown(QByteArrayView slot, Field field)
{
    return CodePage::decode(shownBytes(slot, field));
}
