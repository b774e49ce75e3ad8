/*
 * Turns an ExchangeNote, which holds only data, into one translated sentence for a report.
 * noteText words the notes about a person's values itself. It then tries droppedText, cardLineText
 * and fileText in turn; each returns an empty string for kinds it does not handle, so an empty
 * result passes the note on to the next one. Only cardLineText's texts get a "line N:" prefix.
 * readerNote builds the bare note a reader needs, and notesText words a whole list in order.
 */
#include "exchangenote.h"

#include "exchangeperson.h"

#include <QCoreApplication>

namespace {

// What the note is about, as the report names it: "e-mail", "full name".
QString subject(const ExchangeNote &note)
{
    // A caption of 0 or more marks a note about a user-defined field's caption, so it is tested
    // before `field`, which defaults to FullName. The caption is shown counted from one: caption 0
    // reads "caption of user-defined field 1".
    if (note.caption >= 0)
        return QCoreApplication::translate("BookExchange", "caption of user-defined field %1").arg(note.caption + 1);
    // The full name keeps its own wording in the ExchangePerson context instead of the field
    // table's report label.
    if (note.field == FieldId::FullName)
        return QCoreApplication::translate("ExchangePerson", "full name");
    return fieldOf(note.field).reportLabel();
}


// A vCard property as a report names it: "a photo", "the BDAY property".
QString describe(const QString &name)
{
    // Built once on first call. QT_TRANSLATE_NOOP only marks the words for extraction; they are
    // translated at lookup in the same "VCard" context.
    static const QList<QPair<QLatin1StringView, const char *>> known = {
        {QLatin1StringView("PHOTO"), QT_TRANSLATE_NOOP("VCard", "a photo")},
        {QLatin1StringView("LOGO"), QT_TRANSLATE_NOOP("VCard", "a logo")},
        {QLatin1StringView("NOTE"), QT_TRANSLATE_NOOP("VCard", "a note")},
        {QLatin1StringView("ORG"), QT_TRANSLATE_NOOP("VCard", "the organisation")},
        {QLatin1StringView("TITLE"), QT_TRANSLATE_NOOP("VCard", "the title")},
        {QLatin1StringView("ROLE"), QT_TRANSLATE_NOOP("VCard", "the role")},
        {QLatin1StringView("BDAY"), QT_TRANSLATE_NOOP("VCard", "the birthday")},
        {QLatin1StringView("ANNIVERSARY"), QT_TRANSLATE_NOOP("VCard", "the anniversary")},
        {QLatin1StringView("URL"), QT_TRANSLATE_NOOP("VCard", "a web address")},
        {QLatin1StringView("NICKNAME"), QT_TRANSLATE_NOOP("VCard", "the nickname")},
        {QLatin1StringView("IMPP"), QT_TRANSLATE_NOOP("VCard", "an instant-messaging address")},
        {QLatin1StringView("GEO"), QT_TRANSLATE_NOOP("VCard", "a position")},
        {QLatin1StringView("CATEGORIES"), QT_TRANSLATE_NOOP("VCard", "the categories")},
        {QLatin1StringView("SOUND"), QT_TRANSLATE_NOOP("VCard", "a sound")},
        {QLatin1StringView("KEY"), QT_TRANSLATE_NOOP("VCard", "a key")},
        {QLatin1StringView("LABEL"), QT_TRANSLATE_NOOP("VCard", "an address label")},
        {QLatin1StringView("GENDER"), QT_TRANSLATE_NOOP("VCard", "the gender")},
    };
    // A linear, case-sensitive comparison: "BDAY" matches, but "bday" falls through to the generic
    // wording.
    for (const auto &[property, words] : known) {
        if (property == name)
            return QCoreApplication::translate("VCard", words);
    }
    // Any name not in the table, e.g. "X-FOO", reads "the X-FOO property".
    return QCoreApplication::translate("VCard", "the %1 property").arg(name);
}

// Names as a report lists them, each in quotes.
QStringList quoted(const QStringList &names)
{
    // Each name is wrapped in double quotes as it stands, e.g. Groups becomes "Groups", so a list
    // reads "a", "b".
    QStringList list;
    for (const QString &name : names)
        list.append(QStringLiteral("\"%1\"").arg(name));
    return list;
}

// Where a nameless person's key came from: "the formatted name (FN)".
QString namingSource(const ExchangeNote &note)
{
    using What = ExchangeNote::What;
    // FN, ORG, N and the two CSV columns have fixed wordings. Every other kind, in practice
    // NamedFromField, uses the field's naming word, translated in the ExchangePerson context.
    switch (note.what) {
    case What::NamedFromFormattedName:
        return QCoreApplication::translate("VCard", "the formatted name (FN)");
    case What::NamedFromCardOrganisation:
        return QCoreApplication::translate("VCard", "the organisation (ORG)");
    case What::NamedFromCompanyName:
        return QCoreApplication::translate("VCard", "the name (N)");
    case What::NamedFromFullNameColumn:
        return QCoreApplication::translate("CsvFormat", "the full name");
    case What::NamedFromOrganisationColumn:
        return QCoreApplication::translate("CsvFormat", "the organisation");
    default:
        return QCoreApplication::translate("ExchangePerson", fieldOf(note.field).namingItem);
    }
}

// What a reader left out of a person; empty for a note of another kind.
QString droppedText(const ExchangeNote &note)
{
    using What = ExchangeNote::What;
    // Worked out once for the cases that show a single value: at most 60 characters, with line
    // breaks as " / ". The list cases excerpt their joined list instead.
    const QString value = excerpt(note.value);
    switch (note.what) {
    case What::NamedFromField:
    case What::NamedFromFormattedName:
    case What::NamedFromCardOrganisation:
    case What::NamedFromCompanyName:
    case What::NamedFromFullNameColumn:
    case What::NamedFromOrganisationColumn:
        // All six NamedFrom kinds share one sentence and differ only in the source namingSource
        // words.
        return QCoreApplication::translate("ExchangePerson", "no name given; the key was taken from %1").arg(namingSource(note));
    case What::FurtherNameDropped:
        return QCoreApplication::translate("VCard", "a further %1 (%2) dropped").arg(QCoreApplication::translate("VCard", "name"), value);
    case What::FurtherAddressDropped:
        return QCoreApplication::translate("VCard", "a further %1 (%2) dropped").arg(QCoreApplication::translate("VCard", "address"), value);
    case What::FurtherCardValueDropped: {
        const PersonField &field = fieldOf(note.field);
        // Falls back to the field's label when it has no item word.
        return QCoreApplication::translate("VCard", "a further %1 (%2) dropped").arg(QCoreApplication::translate("ExchangePerson", field.item ? field.item : field.label), value);
    }
    case What::UnitsDropped:
        // listed shows at most MaxReported items and adds " and N more". excerpt then cuts the
        // joined text to 60 characters.
        return QCoreApplication::translate("VCard", "the organisation's units (%1) dropped").arg(excerpt(listed(note.items)));
    case What::NamePartsDropped:
        return QCoreApplication::translate("VCard", "the name's further parts (%1) dropped").arg(excerpt(listed(note.items)));
    case What::CompanyNameDropped:
        return QCoreApplication::translate("VCard", "the card is a company's; its N (%1) dropped").arg(value);
    case What::PropertyDropped:
        // Here `value` is a property name, not a value, so it goes through describe and is not
        // excerpted.
        return QCoreApplication::translate("VCard", "%1 dropped").arg(describe(note.value));
    case What::WorkAddressDropped:
        return QCoreApplication::translate("CsvFormat", "the work address (%1) dropped").arg(value);
    case What::ColumnFurtherDropped:
        return QCoreApplication::translate("CsvFormat", "a further %1 (%2) dropped").arg(QCoreApplication::translate("ExchangePerson", fieldOf(note.field).item), value);
    case What::OrganisationDropped:
        return QCoreApplication::translate("CsvFormat", "the organisation (%1) dropped").arg(value);
    default:
        return {};
    }
}

// What a vCard reader found wrong at a line, without the line; empty for a note of another kind.
QString cardLineText(const ExchangeNote &note)
{
    using What = ExchangeNote::What;
    // These texts leave out the line, because noteText puts "line N:" before every one of them.
    switch (note.what) {
    case What::CardNotEnded:
        return QCoreApplication::translate("VCard", "the card that begins here has no END:VCARD; it was not read");
    case What::NotCardLine:
        return QCoreApplication::translate("VCard", "not a vCard line; skipped");
    case What::CardInsideCard:
        return QCoreApplication::translate("VCard", "BEGIN:VCARD inside the card that began at line %1; that card was not read").arg(note.count);
    case What::EndFollowedBy:
        return QCoreApplication::translate("VCard", "END:VCARD followed by \"%1\"; taken as the card's end").arg(note.value);
    case What::EndWithoutBegin:
        return QCoreApplication::translate("VCard", "END:VCARD without BEGIN:VCARD");
    case What::TextOutsideCard:
        return QCoreApplication::translate("VCard", "text outside a card; skipped");
    case What::BrokenQuotedPrintable:
        return QCoreApplication::translate("VCard", "quoted-printable value with \"%1\", which is no encoded byte; kept as written").arg(note.value);
    case What::UnknownCharset:
        return QCoreApplication::translate("VCard", "character set \"%1\" unknown or wrong; read as UTF-8").arg(note.value);
    case What::PropertyNotUtf8:
        return QCoreApplication::translate("VCard", "not UTF-8; read as %1").arg(note.value);
    case What::CardWithoutName: {
        // With no properties listed, the sentence drops its "only ..." part.
        if (note.items.isEmpty())
            return QCoreApplication::translate("VCard", "the card that begins here holds no name, e-mail address, telephone number or address; skipped");
        QStringList described;
        for (const QString &name : note.items)
            described.append(describe(name));
        // Each property is worded by describe, e.g. items PHOTO and X-FOO give "only a photo, the
        // X-FOO property".
        return QCoreApplication::translate("VCard", "the card that begins here holds no name, e-mail address, telephone number or address, only %1; skipped")
            .arg(described.join(QLatin1String(", ")));
    }
    case What::GroupMembersMissing:
        // The count is passed as the plural number, so %n is filled and the translation can pick
        // the plural form, e.g. count 3 gives "3 member(s)". The group name then fills %1.
        return QCoreApplication::translate("VCard", "the group \"%1\": %n member(s) not in the file", nullptr, note.count).arg(note.value);
    default:
        return {};
    }
}

// What a reader found wrong with a file as a whole, or at a line its text names.
QString fileText(const ExchangeNote &note)
{
    using What = ExchangeNote::What;
    // These notes get no line prefix. The few that name a line, such as QuoteNotClosed, put
    // `note.line` into their own text.
    switch (note.what) {
    case What::GroupsNotKept:
        // The group names are quoted, then capped by listed.
        return QCoreApplication::translate("VCard", "the group(s) %1 not kept: no user-defined field of the book is captioned \"Groups\"").arg(listed(quoted(note.items)));
    case What::CardMoreProblems:
        return QCoreApplication::translate("VCard", "%1 more problems").arg(note.count);
    case What::NoCard:
        return QCoreApplication::translate("VCard", "no vCard found");
    case What::Utf16Broken:
        // The text names the replacement character U+FFFD that stands in for the undecodable
        // bytes.
        return QCoreApplication::translate("FileText", "the file is UTF-16 but holds bytes that are no character; they were read as \"\uFFFD\"");
    case What::FileNotUtf8:
        return QCoreApplication::translate("CsvFormat", "the file is not UTF-8; read as %1").arg(note.value);
    case What::QuoteNotClosed:
        return QCoreApplication::translate("CsvFormat", "line %1: a quoted field is not closed before the end of the file; its row was not read").arg(note.line);
    case What::NoNameColumn:
        return QCoreApplication::translate("CsvFormat", "the header row names no name column (such as \"Last Name\", \"First Name\" or \"Name\"); nothing was read");
    case What::MoreFieldsThanHeader:
        return QCoreApplication::translate("CsvFormat", "line %1: more fields than the header names; the rest was not read").arg(note.line);
    case What::CsvMoreProblems:
        return QCoreApplication::translate("CsvFormat", "%1 more problems").arg(note.count);
    case What::NoHeaderRow:
        return QCoreApplication::translate("CsvFormat", "no header row found");
    case What::HeaderBelowTop:
        return QCoreApplication::translate("CsvFormat", "line %1: the header row; the lines above it were not read").arg(note.line);
    case What::NoColumn:
        return QCoreApplication::translate("CsvFormat", "no column \"%1\" in the header row").arg(note.value);
    case What::ColumnsNotUsed:
        return QCoreApplication::translate("CsvFormat", "columns not used: %1").arg(listed(quoted(note.items)));
    case What::NoPersonBelowHeader:
        return QCoreApplication::translate("CsvFormat", "no person below the header row");
    default:
        return {};
    }
}

} // namespace

// The texts keep the contexts they were translated in when the exchange code and its readers
// worded them.
QString noteText(const ExchangeNote &note)
{
    using What = ExchangeNote::What;
    // The kinds about a person's values are worded here. Every other kind leaves the switch and
    // goes on to the helpers below.
    switch (note.what) {
    case What::Cut:
        // The numbers are filled by separate arg calls: a count of 45 and a width of 40 read "...:
        // cut from 45 to 40 characters".
        return QCoreApplication::translate("ExchangePerson", "%1: cut from %2 to %3 characters").arg(subject(note)).arg(note.count).arg(note.width);
    case What::Replaced:
        return QCoreApplication::translate("ExchangePerson", "%1: characters outside Windows-1252 replaced by \"?\"").arg(subject(note));
    case What::Respelled:
    case What::RespelledUnknown: {
        const QString text = QCoreApplication::translate("ExchangePerson", "%1: \"%2\" stored as \"%3\"").arg(subject(note), excerpt(note.value), excerpt(note.stored));
        // RespelledUnknown is the same sentence with the "?" explanation appended.
        return note.what == What::Respelled ? text : text + QCoreApplication::translate("ExchangePerson", " (\"?\" where no Latin spelling exists)");
    }
    case What::ControlsRemoved:
        return QCoreApplication::translate("ExchangePerson", "%1: control characters removed").arg(subject(note));
    case What::FurtherDropped:
        return QCoreApplication::translate("ExchangePerson", "a further %1 (%2) dropped")
            .arg(QCoreApplication::translate("ExchangePerson", fieldOf(note.field).item), excerpt(note.value.trimmed()));
    case What::MoreDropped:
        return QCoreApplication::translate("ExchangePerson", "and %1 more dropped, not listed here").arg(note.count);
    case What::KeptApart:
        return QCoreApplication::translate("ExchangePerson", "the name has no Latin spelling; kept as \"%1\"").arg(note.stored);
    case What::CaptionDiffers:
        // %1 appears twice and is filled by one arg, so both mentions show the same number,
        // counted from one. The two-string arg then fills %2 with the file's caption and %3 with
        // the book's.
        return QCoreApplication::translate("BookExchange", "user-defined field %1 is \"%2\" there and \"%3\" in the book; its values went into field %1")
            .arg(note.caption + 1)
            .arg(note.value, note.stored);
    case What::NoPersons:
        return QCoreApplication::translate("BookExchange", "no persons in the file");
    default:
        break;
    }
    // The order matters only in that each helper returns empty for kinds it does not word. A kind
    // none of them knows ends with fileText's empty string.
    if (QString text = droppedText(note); !text.isEmpty())
        return text;
    if (QString text = cardLineText(note); !text.isEmpty())
        return QCoreApplication::translate("VCard", "line %1: %2").arg(note.line).arg(text);
    return fileText(note);
}

// Every member other than these three keeps its default: field FullName, caption -1, counts 0 and
// no items.
ExchangeNote readerNote(ExchangeNote::What what, int line, const QString &value)
{
    ExchangeNote note;
    note.what = what;
    note.line = line;
    note.value = value;
    return note;
}

QStringList notesText(const QList<ExchangeNote> &notes)
{
    QStringList texts;
    // The texts come out in the notes' order, one for each note, so an index in one list matches
    // the other.
    texts.reserve(notes.size());
    for (const ExchangeNote &note : notes)
        texts.append(noteText(note));
    return texts;
}
