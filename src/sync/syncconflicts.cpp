/*
 * Writes and reads the conflicts file beside the book. Each conflict is a vCard of the book's
 * values, with two extra properties naming the fields and the time it was kept. card builds one
 * such card. read splits the file at each BEGIN:VCARD, maps each card back to a person and takes
 * the fields and time from those properties, or from an earlier version's note when the fields
 * property is absent. keepMine writes the chosen values back into the book.
 */
#include "syncconflicts.h"

#include "cardtext.h"
#include "syncstate.h"

#include "exchange/exchangeperson.h"
#include "exchange/vcard.h"
#include "storage/bookmodule.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <type_traits>

namespace SyncConflicts {

namespace {

// The words earlier versions wrote for the fields in their note, in the order of
// personFields(); they wrote them in the language they ran in, English unless translated.
constexpr std::array<const char *, 9> EarlierLabels = {"full name", "last name", "first name",
                                                       "postal address", "e-mail", "telephone",
                                                       "user-defined field 1", "user-defined field 2",
                                                       "user-defined field 3"};
// Ties the label list to personFields(): a field added there without a label here fails to
// compile.
static_assert(EarlierLabels.size() == std::tuple_size_v<std::decay_t<decltype(personFields())>>);

// The value of the card's property `name` (case as vCard has it: any), unfolded and with its
// escapes undone; null where the card has none.
QString property(QByteArray card, QByteArrayView name)
{
    // Unfolds continuation lines (a line break followed by a space or a tab) before splitting the
    // card into lines.
    card.replace("\r\n ", "").replace("\r\n\t", "");
    for (const QByteArray &line : card.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(':');
        const qsizetype semicolon = trimmed.indexOf(';');
        // The name ends at a semicolon that comes before the colon, where parameters begin; for
        // "NOTE;LANGUAGE=en:text" the name compared is NOTE.
        const qsizetype end = semicolon >= 0 && semicolon < colon ? semicolon : colon;
        if (colon < 0 || trimmed.left(end).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString value = QString::fromUtf8(trimmed.mid(colon + 1));
        // Starts non-null, so a property that is present but empty is told apart from a missing
        // one, which returns a null string.
        QString plain = QStringLiteral("");
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A backslash takes the next character as it stands, except that n or N becomes a line
            // break; "a\,b\nc" gives "a,b", a line break and "c". A backslash at the very end is
            // kept.
            if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
                const QChar next = value.at(++i);
                plain += next == QLatin1Char('n') || next == QLatin1Char('N') ? QChar(QLatin1Char('\n')) : next;
            } else {
                plain += value.at(i);
            }
        }
        return plain;
    }
    return {};
}

// The field an earlier version's note names, in English or in the language now shown.
Member fieldLabelled(const QString &label)
{
    const auto &fields = personFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (label == QLatin1String(EarlierLabels.at(i)) || label == fieldLabel(fields.at(i).member))
            return fields.at(i).member;
    }
    return nullptr;
}

// What an earlier version's note said: "The book's values on WHEN, when the server's went
// into the book for: FIELDS", or that in the language it ran in.
void readNote(const QString &note, Recorded &recorded)
{
    // The field list is taken after the last ": ", so an earlier one in a translated sentence is
    // passed over; a note with none adds no fields and no time.
    const qsizetype colon = note.lastIndexOf(QLatin1String(": "));
    if (colon < 0)
        return;
    for (const QString &label : note.mid(colon + 2).split(QLatin1String(", "), Qt::SkipEmptyParts)) {
        if (const Member m = fieldLabelled(label))
            recorded.fields.append(m);
    }
    // Found wherever a translation put it.
    static const QRegularExpression time(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"));
    // Without a match the captured text is empty, which parses to an invalid time.
    recorded.when = QDateTime::fromString(time.match(note).captured(), Qt::ISODate);
}

Recorded recordedIn(const QByteArray &card, const PersonRecord &mine)
{
    Recorded recorded{mine.key(), {}, mine, {}};
    const QString fields = property(card, FieldsProperty);
    // Only a missing fields property falls back to the note; an empty one gives no fields.
    if (fields.isNull()) {
        readNote(property(card, "NOTE"), recorded);
        return recorded;
    }
    for (const QString &name : fields.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (const Member m = CardText::fieldNamed(name.trimmed()))
            recorded.fields.append(m);
    }
    recorded.when = QDateTime::fromString(property(card, TimeProperty), Qt::ISODate);
    return recorded;
}

} // namespace

QByteArray card(const PersonRecord &mine, const QList<Member> &fields, const QDateTime &when,
                const std::array<QString, 3> &captions)
{
    QByteArray card;
    VCard::appendCard(card, mine, captions, VCard::Version::V4);
    QStringList names;
    for (Member m : fields)
        names.append(CardText::fieldName(m));
    const QByteArray recorded = QByteArray(FieldsProperty) + ':' + names.join(QLatin1Char(',')).toUtf8() + "\r\n"
                                + TimeProperty + ':' + when.toString(Qt::ISODate).toUtf8() + "\r\n";
    // The two properties go just before the last END:VCARD, so they stay inside the card that
    // appendCard wrote.
    card.insert(card.lastIndexOf("END:VCARD"), recorded);
    return card;
}

bool read(const QString &bookPath, QList<Recorded> &conflicts, QString &error)
{
    conflicts.clear();
    QByteArray bytes;
    bool missing = false;
    if (!SyncFiles::readSideFile(SyncFiles::conflictsPath(bookPath), bytes, error, missing))
        return missing;
    // Each card runs from one BEGIN:VCARD to the next, and the last one runs to the end of the
    // file; a card that maps to no person is skipped.
    for (qsizetype from = bytes.indexOf("BEGIN:VCARD"); from >= 0;) {
        const qsizetype next = bytes.indexOf("BEGIN:VCARD", from + 1);
        const QByteArray card = bytes.mid(from, next < 0 ? -1 : next - from);
        from = next;
        if (const std::optional<PersonRecord> mine = CardText::mapped(card))
            conflicts.append(recordedIn(card, *mine));
    }
    return true;
}

QString keepMine(BookModule &book, const QString &key, const PersonRecord &mine, const QList<Member> &fields)
{
    PersonRecord now;
    int slot = 0;
    if (MaybeError error = book.LocatePerson(key, now, slot))
        return error->message;
    // A slot of 0 is taken to mean no person holds this key.
    if (slot == 0)
        return QCoreApplication::translate("SyncConflicts", "%1: not in the book under this name").arg(key);
    PersonRecord next = now;
    bool names = false;
    for (Member m : fields) {
        next.*m = mine.*m;
        names = names || m == &PersonRecord::LastName || m == &PersonRecord::FirstName;
    }
    if (names) {
        // The key is made from the names as Add makes it.
        ExchangePerson person;
        // Every mapped field goes out as export text and back through fitPerson, so the whole
        // person is refitted, not only the names.
        for (Member m : CardText::mappedFields())
            person.values.*m = exportText(next.*m);
        QStringList changes;
        next = fitPerson(person, changes);
    }
    // Values the book already holds need no write and count as done.
    if (next == now)
        return {};
    // The person as read is passed along; any outcome other than those listed below that carries
    // no message is reported as a change made in the book meanwhile.
    const BookOutcome outcome = book.UpdatePerson(key, next, &now);
    switch (outcome.kind) {
    case BookOutcome::Done:
        return {};
    case BookOutcome::Duplicate:
        return QCoreApplication::translate("SyncConflicts", "%1: the book holds \"%2\" already").arg(key, next.key());
    case BookOutcome::NotFound:
        return QCoreApplication::translate("SyncConflicts", "%1: not in the book under this name").arg(key);
    default:
        return outcome.error.message.isEmpty() ? QCoreApplication::translate("SyncConflicts", "%1: changed in the book meanwhile; nothing written").arg(key)
                                               : outcome.error.message;
    }
}

} // namespace SyncConflicts
