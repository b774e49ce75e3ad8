#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The text encodings address books write their files in, turned into the UTF-8 the readers
// take: UTF-16 in either byte order (told by its byte-order mark, or by text whose every other
// byte is zero) is converted, and a UTF-8 byte-order mark is passed over. A file in an 8-bit
// encoding (a Russian mail program's Windows-1251, an old Mac's Mac Roman) is told by its text:
// ICU's detection names the likely ones, and the one whose letters read most like words wins.
namespace FileText {

// `bytes` as UTF-8 without a byte-order mark: a view into `bytes`, or into `converted` when the
// file was UTF-16. `broken` is set when UTF-16 held something that is no character. Bytes that
// are no UTF-8 are passed on as they are.
[[nodiscard]] QByteArrayView utf8(QByteArrayView bytes, QByteArray &converted, bool *broken = nullptr);

// How the user is shown an encoding: "Windows-1251", "Mac Roman", "KOI8-R".
[[nodiscard]] QString shownName(const QByteArray &name);

// What a file's text is read as.
struct Encoding {
    // As the decoders know it: "UTF-8", "UTF-16LE", "windows-1251", "macintosh".
    QByteArray name;
    // The user named it.
    bool named = false;
    // A guess that another encoding reads nearly as well: the user should be asked.
    bool weak = false;
    // The encodings that read the text plausibly, the best first; the guess is the first.
    QList<QByteArray> likely;

    // UTF-8 or UTF-16: nothing a user needs to be told of.
    [[nodiscard]] bool unicode() const;
    [[nodiscard]] QString shownName() const { return FileText::shownName(name); }
};

// The encoding of a file's bytes: UTF-16 by its mark or its zero bytes, UTF-8 when every byte
// is plain or part of a UTF-8 character, else the guess among the 8-bit encodings.
[[nodiscard]] Encoding detect(QByteArrayView bytes);

// The encoding a user names in any of the spellings the decoders take ("cp1251", "Mac Roman");
// none when no decoder knows it.
[[nodiscard]] std::optional<Encoding> named(const QString &name);

// `bytes` read in the encoding called `name`; a UTF-8 or UTF-16 byte-order mark is passed over.
[[nodiscard]] QString decode(QByteArrayView bytes, const QByteArray &name);

// The first lines of `bytes` that are no plain ASCII, read in the encoding `name`, each cut short:
// what shows a user whether the encoding reads right.
[[nodiscard]] QStringList tellingLines(QByteArrayView bytes, const QByteArray &name);

// The whole of `bytes` as UTF-8: in `encoding`, or, when it has no name, in the one detected,
// which `encoding` then holds. `broken` as for utf8().
[[nodiscard]] QByteArray toUtf8(QByteArrayView bytes, Encoding &encoding, bool *broken = nullptr);

} // namespace FileText
