#pragma once

#include "bookrecords.h"

#include <QCollator>
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Persons of one book who are likely one: the same e-mail address, the same telephone number
// however it is written, or names that spell alike. Every person is reduced to a few keys that
// are looked up in hash tables, so that the largest book is searched without pairing every
// person with every other.
namespace DuplicateFinder {

enum Reason {
    SameEmail = 0x1,
    SameTelephone = 0x2,
    NamesAlike = 0x4,
};
Q_DECLARE_FLAGS(Reasons, Reason)

// What the finder compares of a person, as the windows show it, by the fields' rules
// (DuplicateRule): the names, a text and a number. An empty value is no evidence.
struct Person {
    QString key;
    QString last;
    QString first;
    QString email;
    QString telephone;
};

// A person as the finder reads them from the stored bytes of a slot: the fields `header` hides
// are no evidence, since the windows would not show why.
[[nodiscard]] Person personOf(QByteArrayView slot, const BookHeader &header);

// Persons who are likely one: positions in the list given to find(), in the list's order, and
// every reason that linked them.
struct Group {
    QList<qsizetype> members;
    Reasons reasons;
};

// The groups of two or more, in the list's order of their first members.
[[nodiscard]] QList<Group> find(const QList<Person> &persons, const QCollator &collator);

// The rules, one per field.
//
// An e-mail address without regard to case or the spaces around it.
[[nodiscard]] QString emailKey(QStringView email);
// A telephone number's digits, without a leading country code or trunk prefix: the last nine
// digits once leading zeros are gone, so that "+49 30 7654321", "0049 30 7654321" and
// "030 765 43 21" are one number. Numbers of fewer than seven digits (extensions, short codes)
// give no key.
[[nodiscard]] QString telephoneKey(QStringView telephone);
// The ways a name may be spelled: lower case, letters and digits only, accents dropped
// ("muller") and German letters spelled out ("mueller"), without the number that tells
// namesakes apart ("Anna (2)"). Empty for a blank name.
[[nodiscard]] QStringList nameForms(QStringView name);
// Whether `first` is only an initial ("J", "J.").
[[nodiscard]] bool isInitial(QStringView first);

} // namespace DuplicateFinder

Q_DECLARE_OPERATORS_FOR_FLAGS(DuplicateFinder::Reasons)
