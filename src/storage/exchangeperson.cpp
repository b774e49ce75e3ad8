/*
 * Prepares persons for exchange: blank records, export text and records fitted to the book's fixed
 * widths. fitPerson fits each field through fitText and gathers every change as a readable note.
 */
#include "exchangeperson.h"

#include "codepage.h"

// Sets each member named in the field table to an empty string through its pointer-to-member.
PersonRecord ExchangePerson::blankValues()
{
    PersonRecord values;
    for (const PersonField &field : personFields())
        values.*field.member = QString();
    return values;
}

QString exportText(const QString &stored)
{
    QString text = upToZero(stored);
    // Only spaces at the end are dropped: "Smith   " gives "Smith", and leading spaces stay.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

// Keeps letters and digits only, lower-cased: "Last Name" becomes "lastname".
QString normalizedName(const QString &name)
{
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            result.append(c.toLower());
    }
    return result;
}

std::array<QString, 3> exportCaptions(const BookHeader &header)
{
    std::array<QString, 3> captions;
    for (int i = 0; i < 3; ++i)
        captions[i] = exportText(header.*userFields()[i].caption);
    return captions;
}

QString fitText(const QString &value, int width, const QString &what, QStringList &changes)
{
    QString fitted = value.left(width);
    // For example, 40 characters into width 30 give the note "last name: cut from 40 to 30
    // characters".
    if (value.size() > width)
        changes.append(QStringLiteral("%1: cut from %2 to %3 characters").arg(what).arg(value.size()).arg(width));
    // Encoding and then decoding turns each character the code page lacks into '?', so any
    // difference means one was replaced.
    const QString inCodePage = CodePage::decode(CodePage::encode(fitted));
    if (inCodePage != fitted) {
        fitted = inCodePage;
        changes.append(QStringLiteral("%1: characters outside Windows-1252 replaced by \"?\"").arg(what));
    }
    return fitted;
}

QString fieldLabel(QString PersonRecord::*member)
{
    if (member == &PersonRecord::LastName)
        return QStringLiteral("last name");
    if (member == &PersonRecord::FirstName)
        return QStringLiteral("first name");
    if (member == &PersonRecord::Postal)
        return QStringLiteral("postal address");
    if (member == &PersonRecord::Email)
        return QStringLiteral("e-mail");
    if (member == &PersonRecord::Telephone)
        return QStringLiteral("telephone");
    for (int i = 0; i < 3; ++i) {
        if (member == userFields()[i].member)
            return QStringLiteral("user-defined field %1").arg(i + 1);
    }
    // A member not matched above, the full name among them, gets the full name's label.
    return QStringLiteral("full name");
}

PersonRecord fitPerson(const ExchangePerson &person, QStringList &changes)
{
    PersonRecord record;
    for (const PersonField &field : personFields()) {
        // The full name is built below from the uncut names instead.
        if (field.member == &PersonRecord::FullName)
            continue;
        record.*field.member = fixedWidth(
            fitText(person.values.*field.member, field.width(), fieldLabel(field.member), changes),
            field.width());
    }
    // As Add builds it: the names as given, not cut to their own fields' width.
    const QString full = CodePage::decode(CodePage::encode(
        person.values.LastName + QStringLiteral(", ") + person.values.FirstName));
    // "Smith" and "John" give "Smith, John", 11 characters; a longer result than the field's size
    // is noted, then given to fixedWidth at that size.
    if (full.size() > BookFormat::FullName.size)
        changes.append(QStringLiteral("full name: cut from %1 to %2 characters").arg(full.size()).arg(BookFormat::FullName.size));
    record.FullName = fixedWidth(full, BookFormat::FullName.size);
    // The person's own notes follow the fitting notes.
    changes.append(person.dropped);
    return record;
}
