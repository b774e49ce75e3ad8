#pragma once

#include "bookrecords.h"
#include "fieldtable.h"

#include <QByteArrayView>
#include <QCollator>
#include <QFlags>
#include <QStringView>

#include <array>
#include <string>
#include <vector>

// A text looked for inside persons' fields, compared as the list's order compares keys: letters
// that its collation tells apart only by case or accents count as the same ("muller" finds
// "Müller", "strasse" finds "Straße"), in the user's language as the list sorts in it. A run
// of spaces or line breaks counts as one space, and the spaces around the text do not count,
// so that "High Street Town" finds an address whose lines are "High Street" and "Town".
//
// A field whose table row compares by digits (the telephone number) matches a text that is a
// number by its digits alone, however either is written: "307654321" finds "+49 30 7654321".
//
// Works on the stored bytes: every byte of the code page is folded once, when the search is
// made, so that a scan of the largest book decodes nothing but what it finds.
class PersonSearch
{
public:
    // One bit per field of the table, by its id; Key, Postal and Email name the common ones.
    enum Field {
        Key = 1 << int(FieldId::FullName),
        Postal = 1 << int(FieldId::Postal),
        Email = 1 << int(FieldId::Email),
    };
    Q_DECLARE_FLAGS(Fields, Field)
    [[nodiscard]] static Fields of(FieldId id) { return Fields::fromInt(1 << int(id)); }

    PersonSearch(QStringView text, Fields fields, const QCollator &collator);

    // The key and the fields that `header` shows: what the windows show of a person.
    [[nodiscard]] static Fields shownFields(const BookHeader &header);

    // Whether the text has nothing to look for (nothing but spaces): such a search matches
    // every person.
    [[nodiscard]] bool isEmpty() const { return m_pattern.empty(); }

    // Whether one of the searched fields of the record in `slot` (RecordSize bytes as stored)
    // holds the text.
    [[nodiscard]] bool matches(QByteArrayView slot) const;

private:
    struct SearchedField {
        BookFormat::Field layout;
        bool byDigits = false;
    };

    // Appends the folded form of stored bytes to `out`.
    void fold(QByteArrayView bytes, std::u16string &out) const;
    [[nodiscard]] bool holdsText(QByteArrayView bytes) const;
    [[nodiscard]] bool holdsDigits(QByteArrayView bytes) const;

    std::u16string m_pattern;
    // The text's digits, when it is a number; else empty.
    std::string m_digits;
    std::vector<SearchedField> m_fields;
    // What each byte folds to: units m_start[b] up to m_start[b + 1] of m_units.
    std::array<uint16_t, 257> m_start{};
    std::u16string m_units;
    std::array<bool, 256> m_isSpace{};
    std::u16string m_space;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PersonSearch::Fields)
