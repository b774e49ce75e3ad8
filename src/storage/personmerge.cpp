/*
 * Merges several person records over the shared field table. Every decision goes through choices,
 * which leaves out the separate name fields, so they move only together with the full name when
 * take copies it. proposal starts from the first person and fills its blanks from later persons,
 * and disputes reports the fields where distinct non-blank values compete.
 */
#include "personmerge.h"

namespace PersonMerge {

namespace {

// The last and first name go with the full name, never on their own.
bool isName(const PersonField &field)
{
    return field.personName && field.id != FieldId::FullName;
}

QString valueOf(const PersonRecord &person, const PersonField &field)
{
    // Blankness and equality are judged on the text form, whatever type the member has.
    return fieldText(person.*field.member);
}

} // namespace

QList<const PersonField *> choices()
{
    QList<const PersonField *> fields;
    for (const PersonField &field : personFields()) {
        if (!isName(field))
            fields.append(&field);
    }
    return fields;
}

bool blank(const PersonRecord &person, const PersonField &field)
{
    return valueOf(person, field).isEmpty();
}

void take(PersonRecord &merged, const PersonRecord &from, const PersonField &field)
{
    merged.*field.member = from.*field.member;
    if (field.id != FieldId::FullName)
        return;
    // Every other name field comes from the same person as the full name, so names are never mixed
    // from two persons.
    for (const PersonField &name : personFields()) {
        if (isName(name))
            merged.*name.member = from.*name.member;
    }
}

PersonRecord proposal(const QList<PersonRecord> &persons)
{
    Q_ASSERT(!persons.isEmpty());
    PersonRecord merged = persons.first();
    for (const PersonField *field : choices()) {
        // The full name is never filled from a later person: the merge keeps the first person's
        // names even when they are blank.
        if (!blank(merged, *field) || field->id == FieldId::FullName)
            continue;
        for (const PersonRecord &person : persons) {
            if (!blank(person, *field)) {
                take(merged, person, *field);
                break;
            }
        }
    }
    return merged;
}

QList<Dispute> disputes(const QList<PersonRecord> &persons)
{
    QList<Dispute> found;
    for (const PersonField *field : choices()) {
        QStringList values;
        Dispute dispute{field, {}};
        for (qsizetype i = 0; i < persons.size(); ++i) {
            const QString value = valueOf(persons.at(i), *field);
            // A value seen before adds no holder, so holders keeps the first index of each
            // distinct text. Values "a", "", "a", "b" give holders 0 and 3.
            if (value.isEmpty() || values.contains(value))
                continue;
            values.append(value);
            dispute.holders.append(i);
        }
        // A single distinct value means agreement, not a dispute.
        if (dispute.holders.size() > 1)
            found.append(dispute);
    }
    return found;
}

} // namespace PersonMerge
