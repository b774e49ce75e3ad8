#include "syncconflicts.h"

#include "cardtext.h"
#include "syncstate.h"

#include "exchange/exchangeperson.h"
#include "storage/bookmodule.h"

#include <QCoreApplication>

namespace SyncConflicts {

namespace {

// A NOTE value as the conflicts file writes it: escaped, maybe folded.
QString noteOf(QByteArray card)
{
    card.replace("\r\n ", "").replace("\r\n\t", "");
    for (const QByteArray &line : card.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith("NOTE:") && !trimmed.startsWith("NOTE;"))
            continue;
        const QString value = QString::fromUtf8(trimmed.mid(trimmed.indexOf(':') + 1));
        QString plain;
        for (qsizetype i = 0; i < value.size(); ++i) {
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

} // namespace

Member fieldLabelled(const QString &label)
{
    for (Member m : CardText::mappedFields()) {
        if (fieldLabel(m) == label)
            return m;
    }
    return nullptr;
}

bool read(const QString &bookPath, QList<Recorded> &conflicts, QString &error)
{
    conflicts.clear();
    QByteArray bytes;
    bool missing = false;
    if (!SyncFiles::readSideFile(SyncFiles::conflictsPath(bookPath), bytes, error, missing))
        return missing;
    for (qsizetype from = bytes.indexOf("BEGIN:VCARD"); from >= 0;) {
        const qsizetype next = bytes.indexOf("BEGIN:VCARD", from + 1);
        const QByteArray card = bytes.mid(from, next < 0 ? -1 : next - from);
        from = next;
        const std::optional<PersonRecord> mine = CardText::mapped(card);
        if (!mine)
            continue;
        // "The book's values on WHEN, when the server's went into the book for: FIELDS"
        const QString note = noteOf(card);
        const qsizetype colon = note.lastIndexOf(QLatin1String(": "));
        Recorded recorded{mine->key(), {}, *mine, {}};
        if (colon >= 0) {
            recorded.fields = note.mid(colon + 2).split(QLatin1String(", "), Qt::SkipEmptyParts);
            const qsizetype on = note.indexOf(QLatin1String(" on "));
            const qsizetype comma = note.indexOf(QLatin1Char(','), on);
            if (on >= 0 && comma > on)
                recorded.when = note.mid(on + 4, comma - on - 4);
        }
        conflicts.append(recorded);
    }
    return true;
}

QString keepMine(BookModule &book, const QString &key, const PersonRecord &mine, const QList<Member> &fields)
{
    PersonRecord now;
    int slot = 0;
    if (MaybeError error = book.LocatePerson(key, now, slot))
        return error->message;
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
        for (Member m : CardText::mappedFields())
            person.values.*m = exportText(next.*m);
        QStringList changes;
        next = fitPerson(person, changes);
    }
    if (next == now)
        return {};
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
