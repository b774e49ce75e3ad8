#pragma once

#include "fieldtable.h"

#include <QList>

// One person made of several who are one: which value of each field the merge proposes, and
// where the persons disagree so that the user must choose. The names travel together: the
// key, the last and the first name are one choice, never mixed from two persons.
namespace PersonMerge {

// The fields a merge chooses between: the full name (standing for the names) and every
// field that is not a name.
[[nodiscard]] QList<const PersonField *> choices();

// Whether `person` has nothing in `field` (blank or never written).
[[nodiscard]] bool blank(const PersonRecord &person, const PersonField &field);

// Puts `from`'s value of `field` into `merged`; the full name brings both names with it.
void take(PersonRecord &merged, const PersonRecord &from, const PersonField &field);

// The merge of `persons` (in the list's order) as proposed: the names of the first, every
// other field from the first person whose value is not blank.
[[nodiscard]] PersonRecord proposal(const QList<PersonRecord> &persons);

// For each field where the persons hold different values that are not blank: the first holder
// of each value, in order. The fields where they agree, or only one holds a value, are absent.
struct Dispute {
    const PersonField *field;
    QList<qsizetype> holders;
};
[[nodiscard]] QList<Dispute> disputes(const QList<PersonRecord> &persons);

} // namespace PersonMerge
