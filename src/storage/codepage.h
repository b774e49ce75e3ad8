#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Book files hold Windows-1252 text. Every one of the 256 bytes decodes to one character and
// encodes back to the same byte; a character the code page cannot hold is stored as '?'.
// Five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) decode to the control
// characters of the same codes, so that a book that holds them reads and writes back as it is;
// but they are no characters, and no text from the user or a file is stored with them.
namespace CodePage {

[[nodiscard]] QString decode(QByteArrayView bytes);

// The index of the first character in `text` that the code page cannot hold, or -1 when it
// can hold them all. The windows refuse such characters so that nothing is stored as '?'.
[[nodiscard]] qsizetype firstUnstorable(QStringView text);

// One byte per UTF-16 unit, so a fixed-width field keeps its width on disk.
[[nodiscard]] QByteArray encode(const QString &text);

// Encodes into exactly `size` bytes at `out`: cut, or padded with spaces. Answers whether the
// code page held every character written; an undefined byte's character is written back as its
// byte, but not held.
bool encodeInto(QStringView text, char *out, qsizetype size);

// Whether the code page has a byte for `c` that stands for a character: never an undefined one.
[[nodiscard]] bool holds(QChar c);

// Whether `byte` is one the code page leaves undefined.
[[nodiscard]] bool undefinedByte(char byte);

} // namespace CodePage
