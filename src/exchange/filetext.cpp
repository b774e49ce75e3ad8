#include "filetext.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <optional>

namespace FileText {

namespace {

// The characters that open a text file: printable ASCII and the usual white space.
bool plainAscii(char c)
{
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
}

// Without a byte-order mark, UTF-16 shows as ASCII text with a zero byte beside every
// character: "B\0E\0G\0" little-endian, "\0B\0E\0G" big-endian. Four characters are asked
// for, so that a book's header (a count, then flags of 0 or 1) never looks like text.
std::optional<QStringDecoder::Encoding> utf16WithoutMark(QByteArrayView bytes)
{
    constexpr qsizetype Units = 4;
    if (bytes.size() < 2 * Units)
        return std::nullopt;
    bool little = true;
    bool big = true;
    for (qsizetype i = 0; i < Units; ++i) {
        const char a = bytes[2 * i];
        const char b = bytes[2 * i + 1];
        little = little && plainAscii(a) && b == 0;
        big = big && a == 0 && plainAscii(b);
    }
    if (little)
        return QStringDecoder::Utf16LE;
    if (big)
        return QStringDecoder::Utf16BE;
    return std::nullopt;
}

} // namespace

QByteArrayView utf8(QByteArrayView bytes, QByteArray &converted, QString *problem)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.sliced(3);
    std::optional<QStringDecoder::Encoding> encoding;
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        bytes = bytes.sliced(2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        bytes = bytes.sliced(2);
    } else {
        encoding = utf16WithoutMark(bytes);
    }
    if (!encoding)
        return bytes;
    QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The decoder passes a surrogate without its partner; it is no character.
    bool broken = decoder.hasError();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            text[i] = QChar::ReplacementCharacter;
            broken = true;
        }
    }
    if (broken && problem)
        *problem = QCoreApplication::translate("FileText", "the file is UTF-16 but holds bytes that are no character; "
                                                           "they were read as \"\uFFFD\"");
    converted = text.toUtf8();
    return converted;
}

} // namespace FileText
