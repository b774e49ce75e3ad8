#pragma once

#include "bookrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Everything the program knows about each text field of a person, in one table: where the
// book keeps it, how the windows caption it, what the exchange formats and the sync call it,
// and how a search reads it. Whoever handles a person walks this table instead of naming the
// fields one by one, so that a new field is one more row here.

// In file order.
enum class FieldId { FullName, LastName, FirstName, Postal, Email, Telephone, UserDef1, UserDef2, UserDef3 };
inline constexpr int FieldCount = 9;

// How a search for persons reads a field.
enum class SearchUse {
    Never,      // a part of the key, found through it
    Always,     // the key
    WhenShown,  // only while the book's header shows the field
};

// How a search compares what is looked for with a field's text.
enum class SearchMatch {
    Text,    // as the list compares keys (case, accents and runs of spaces aside)
    Digits,  // a number by its digits alone, when what is looked for is a number
};

// What makes two persons likely one by a field, when Find Duplicates compares them.
enum class DuplicateRule {
    None,
    NameAlike,  // with the other name: spelled alike, swapped, or an initial against a name
    SameText,   // the same text, case and the spaces around it aside
    SameDigits, // the same number, however it is written
};

// Where a field stands in a vCard: a property's value, or one component of it.
struct VCardPlace {
    const char *property = nullptr;  // nullptr: no card holds the field
    int component = 0;
    int components = 1;
    // A URI scheme that some programs put before the value ("tel:"), read off on import.
    const char *scheme = nullptr;
};

struct PersonField {
    FieldId id = FieldId::FullName;
    // The field's name for good: the CSV header, column maps, the sync's state and conflicts.
    const char *name = nullptr;
    BookFormat::Field layout{};
    QString PersonRecord::*member = nullptr;
    // Whether the value stays on one line: all but the postal address.
    bool singleLine = false;
    // One of the person's names, which make the key.
    bool personName = false;

    // The header's show flag, where the field has one (else it is always shown), and the
    // caption the user gives it, where the field has one (user-defined field `userIndex`),
    // each with its place in the header.
    qint16 BookHeader::*show = nullptr;
    BookFormat::Field showLayout{};
    QString BookHeader::*caption = nullptr;
    BookFormat::Field captionLayout{};
    int userIndex = -1;

    // The dialogs' order (the names, the postal address, then the optional rows), -1 for a
    // field no dialog shows. `optionalRow`: laid out in the dialogs' rows of optional fields.
    int shownOrder = -1;
    bool optionalRow = false;
    // Untranslated texts: the dialogs' caption (context "PersonForm"), the column map's
    // (context "ColumnMapForm"), and the report's name of the field (context "ExchangePerson").
    // A user-defined field's captions come from the header.
    const char *dialogCaption = nullptr;
    const char *columnCaption = nullptr;
    const char *label = nullptr;
    // For a field of which a file may give several values: one of them in a report ("a further
    // telephone number dropped") and the value that names a nameless person (context
    // "ExchangePerson"). nullptr for a field a file gives once.
    const char *item = nullptr;
    const char *namingItem = nullptr;
    // Where the value stands among those that name a nameless person: 1 first, 0 never.
    int namingRank = 0;

    // The postal address, which files may also give in parts (street, city, region, code, country).
    bool addressParts = false;
    VCardPlace vcard{};
    // Other programs' values are read without the spaces around them; our own files keep them.
    bool trimmedOnImport = false;
    // CSV: other programs' and other languages' column names, normalised (normalizedName) and in
    // the order they are preferred; the names of further values of the field; the prefix of web
    // address books' numbered columns ("Phone 2 - Value").
    QStringList csvNames = {};
    QStringList csvFurtherNames = {};
    const char *csvNumbered = nullptr;
    // Whether the field's values come in kinds (a mobile, a work number) that a user field
    // captioned for the kind takes first (valueKinds()).
    bool kinded = false;

    // Whether the sync maps the field between book and card.
    bool syncMapped = false;
    SearchUse search = SearchUse::Never;
    SearchMatch searchMatch = SearchMatch::Text;
    // How two persons' values of the field compare. A merge takes each field from the first
    // person who has a value for it, and the names (`personName`) only together.
    DuplicateRule duplicates = DuplicateRule::None;

    [[nodiscard]] int width() const { return layout.size; }
    // Whether the windows show the field in a book with `header`.
    [[nodiscard]] bool shownBy(const BookHeader &header) const { return !show || header.*show != 0; }
    // The report's name of the field, translated.
    [[nodiscard]] QString reportLabel() const;
};

[[nodiscard]] const std::array<PersonField, FieldCount> &personFields();
[[nodiscard]] const PersonField &fieldOf(FieldId id);
// The row of `member`, or nullptr for none.
[[nodiscard]] const PersonField *fieldOf(QString PersonRecord::*member);
// The row named `name` (its stable name), or nullptr for none.
[[nodiscard]] const PersonField *fieldNamed(QStringView name);

// The fields the dialogs show, in their order.
[[nodiscard]] const QList<const PersonField *> &dialogOrder();

// The fields whose value names a person that has no name, in the order they are tried.
[[nodiscard]] const QList<const PersonField *> &namingFields();

// The user-defined fields, each with the header entries that belong to it.
struct UserField {
    QString PersonRecord::*member;
    QString BookHeader::*caption;
    qint16 BookHeader::*flag;
};
[[nodiscard]] const std::array<UserField, 3> &userFields();

// A kind of value that a user field's caption may name ("Mobile", "Handy", "Fax", "Birthday"):
// an import puts a value of that kind into that user field before the field it would go to
// otherwise, or where it would go nowhere.
struct ValueKind {
    const char *name = nullptr;   // for good: "mobile"
    // The values of which field the kind sorts (a kinded field), or none: the organisation, a
    // column of its own (a birthday).
    std::optional<FieldId> field;
    // Normalised stems (normalizedName) that name the kind in a caption, a column's name or a
    // label, in every language the CSV names are read in.
    QStringList words;
    // vCard TYPE values of the kind, upper case.
    QStringList vcardTypes = {};
    // The report's name of such values, plural (context "ExchangePerson").
    const char *label = nullptr;
    // The vCard property that holds a value of a kind no field sorts ("BDAY"), or none.
    const char *vcardProperty = nullptr;
};

// In the order they are tried: a "Work fax" is a fax.
[[nodiscard]] const QList<ValueKind> &valueKinds();
// The index of the kind that `name` names (normalised), or -1. A caption or column that names
// an e-mail address, a postal address or a web page names no kind.
[[nodiscard]] int kindNamedBy(const QString &name);
// The index of the kind a vCard TYPE value names, or -1.
[[nodiscard]] int kindOfVCardType(const QByteArray &type);

// Readable field names for reports ("e-mail"), by the member.
[[nodiscard]] QString fieldLabel(QString PersonRecord::*member);
