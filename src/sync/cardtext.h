#pragma once

#include "exchange/exchangeperson.h"
#include "storage/bookrecords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// A server's card as text, changed property by property: a person edited in the book is sent
// as the server's own card with only the properties the book maps replaced (N, FN, the street
// of the address the book shows, the e-mail address and telephone number it shows, the three
// user-defined fields). Everything else, known to us or not, goes back as it came.
namespace CardText {

using Member = QString PersonRecord::*;

// The fields a book person shares with a card (those the field table maps), in file order
// (the full name is built from the names). Their names are the table's.
[[nodiscard]] const QList<Member> &mappedFields();
[[nodiscard]] QString fieldName(Member member);
[[nodiscard]] Member fieldNamed(const QString &name);

// The first card of `card` as the book would hold it: fitted to the fields' widths and code
// page; none when the text holds no card.
[[nodiscard]] std::optional<PersonRecord> mapped(QByteArrayView card);

// Only the fields of `person` a card maps, the others empty: what the sync's state keeps of a
// card, the same whether just mapped or read back from the state.
[[nodiscard]] PersonRecord mappedValues(const PersonRecord &person);

// The card's UID, or an empty string.
[[nodiscard]] QString uid(QByteArrayView card);

// `card` with each of `fields` set to its value in `person` (the book's fixed-width texts);
// an emptied field removes the property it was in. A card without a UID gets `uidIfMissing`.
[[nodiscard]] QByteArray patch(QByteArrayView card, const PersonRecord &person, const QList<Member> &fields,
                               const QString &uidIfMissing);

// A new card for a person of the book, with its UID.
[[nodiscard]] QByteArray newCard(const PersonRecord &person, const std::array<QString, 3> &captions,
                                 const QString &uid);

} // namespace CardText
