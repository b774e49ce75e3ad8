/*
 * Converts between stored bytes and text through tables built once, on first use, from the
 * Windows-1252 decoder. One table maps each byte to a character for decode. The other maps any
 * UTF-16 unit back to its byte, with a flag for each unit that has one, for encode, encodeInto and
 * holds.
 */
#include "codepage.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Built once from Qt's own Windows-1252 codec. Tables rather than QStringEncoder because the
// encoder writes 0x1A for an unmappable character, and the books want '?'.
struct Tables {
    // Indexed by byte: one UTF-16 unit for each of the 256 bytes.
    std::array<char16_t, 256> toUnicode{};
    // Indexed by any UTF-16 unit, so a lookup needs no range check; only the 256 decoded
    // characters get a byte and a true flag.
    std::vector<unsigned char> fromUnicode = std::vector<unsigned char>(0x10000, 0);
    std::vector<bool> mapped = std::vector<bool>(0x10000, false);

    Tables()
    {
        QByteArray all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        QStringDecoder decoder("windows-1252");
        const QString chars = decoder.isValid() ? decoder.decode(all) : QString();
        // The tables fall back to byte-equals-code-point when the codec is missing, reports an
        // error or does not give exactly one character per byte.
        const bool usable = chars.size() == 256 && !decoder.hasError();
        for (int b = 0; b < 256; ++b) {
            // Without the codec, Latin-1 still round-trips every byte.
            const char16_t c = usable ? chars.at(b).unicode() : char16_t(b);
            toUnicode[b] = c;
            fromUnicode[c] = static_cast<unsigned char>(b);
            mapped[c] = true;
        }
    }
};

const Tables &tables()
{
    // A function-local static: built on the first call and initialised thread-safely.
    static const Tables t;
    return t;
}

// The control characters that the undefined bytes decode to, of the same codes.
bool undefinedCharacter(char16_t c)
{
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

} // namespace

namespace CodePage {

QString decode(QByteArrayView bytes)
{
    const Tables &t = tables();
    // One character per byte, so the text is exactly as long as the bytes.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(t.toUnicode[static_cast<unsigned char>(bytes[i])]);
    return text;
}

qsizetype firstUnstorable(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!holds(text[i]))
            return i;
    }
    return -1;
}

QByteArray encode(const QString &text)
{
    const Tables &t = tables();
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Each character the tables decoded goes back to its byte, the undefined ones included;
        // anything else becomes '?'.
        bytes[i] = t.mapped[c] ? char(t.fromUnicode[c]) : '?';
    }
    return bytes;
}

bool encodeInto(QStringView text, char *out, qsizetype size)
{
    const Tables &t = tables();
    const qsizetype n = std::min(text.size(), size);
    bool held = true;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // Below 0x80 the code page and Unicode agree, so no lookup is needed.
        if (c < 0x80) {
            out[i] = char(c);
        } else if (t.mapped[c]) {
            out[i] = char(t.fromUnicode[c]);
            held = held && !undefinedCharacter(c);
        } else {
            out[i] = '?';
            held = false;
        }
    }
    // Pads the rest with spaces: "Ω" into 3 bytes gives '?', ' ', ' ' and answers false, because Ω
    // has no byte.
    std::fill(out + n, out + size, ' ');
    return held;
}

bool holds(QChar c)
{
    return tables().mapped[c.unicode()] && !undefinedCharacter(c.unicode());
}

bool undefinedByte(char byte)
{
    return undefinedCharacter(static_cast<unsigned char>(byte));
}

} // namespace CodePage
