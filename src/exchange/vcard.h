#pragma once

#include "exchangeperson.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>

// vCard as address books exchange it. Writing gives version 4.0 (RFC 6350) or 3.0
// (RFC 2426): UTF-8, CR LF, lines folded at 75 octets between characters, text escaped.
// Reading takes 4.0, 3.0 and 2.1, with quoted-printable values, CHARSET parameters, folded
// lines and several cards per file.
namespace VCard {

enum class Version { V3, V4 };

// The user-defined fields travel as X-TOLLIMER-USERDEF1 to 3, their captions in X-CAPTION.
inline constexpr char UserDefProperty[] = "X-TOLLIMER-USERDEF";
inline constexpr char CaptionParameter[] = "X-CAPTION";
// vCard knows one kind of line break. Where a value holds a lone CR or LF, this property names
// the field (parameter X-FIELD) and lists each of its breaks in order ("CRLF", "CR", "LF"), so
// that our own import puts back the bytes; other programs ignore it.
inline constexpr char BreaksProperty[] = "X-TOLLIMER-BREAKS";
inline constexpr char FieldParameter[] = "X-FIELD";
// Other programs' names, e-mail addresses and telephone numbers are read without the spaces
// around them. Where a user typed spaces before one of ours, this property (parameter X-FIELD)
// holds the value as the book has it, so that our own import keeps them.
inline constexpr char SpacedProperty[] = "X-TOLLIMER-SPACED";

// Appends the card for `person` to `out`; `captions` are the book's, as exportCaptions gives.
void appendCard(QByteArray &out, const PersonRecord &person, const std::array<QString, 3> &captions,
                Version version);

// Values that are no UTF-8 and name no character set are read in `encoding` when it is given.
// A user field whose caption in `captions` names a kind of value no field keeps (a birthday,
// a company) takes the card's value of that kind.
[[nodiscard]] ExchangeRead read(QByteArrayView bytes, const QByteArray &encoding = {},
                                const std::array<QString, 3> &captions = {});

// Appends one logical line folded at 75 octets, never inside a UTF-8 sequence, continuation
// lines starting with a space, and its CR LF.
void appendFolded(QByteArray &out, QByteArrayView line);

// Splits a property's head or value at `separator` where it stands outside double quotes.
[[nodiscard]] QList<QByteArray> splitOutsideQuotes(QByteArrayView text, char separator);

} // namespace VCard
