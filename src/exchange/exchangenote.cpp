#include "exchangenote.h"

#include "exchangeperson.h"

#include <QCoreApplication>

namespace {

// What the note is about, as the report names it: "e-mail", "full name".
QString subject(const ExchangeNote &note)
{
    if (note.caption >= 0)
        return QCoreApplication::translate("BookExchange", "caption of user-defined field %1").arg(note.caption + 1);
    if (note.field == FieldId::FullName)
        return QCoreApplication::translate("ExchangePerson", "full name");
    return fieldOf(note.field).reportLabel();
}

} // namespace

// The texts keep the contexts they were translated in when the exchange code worded them.
QString noteText(const ExchangeNote &note)
{
    using What = ExchangeNote::What;
    switch (note.what) {
    case What::Cut:
        return QCoreApplication::translate("ExchangePerson", "%1: cut from %2 to %3 characters").arg(subject(note)).arg(note.count).arg(note.width);
    case What::Replaced:
        return QCoreApplication::translate("ExchangePerson", "%1: characters outside Windows-1252 replaced by \"?\"").arg(subject(note));
    case What::Respelled:
    case What::RespelledUnknown: {
        const QString text = QCoreApplication::translate("ExchangePerson", "%1: \"%2\" stored as \"%3\"").arg(subject(note), excerpt(note.value), excerpt(note.stored));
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
        return QCoreApplication::translate("BookExchange", "user-defined field %1 is \"%2\" there and \"%3\" in the book; its values went into field %1")
            .arg(note.caption + 1)
            .arg(note.value, note.stored);
    case What::NoPersons:
        return QCoreApplication::translate("BookExchange", "no persons in the file");
    case What::Told:
        break;
    }
    return note.value;
}

QStringList notesText(const QList<ExchangeNote> &notes)
{
    QStringList texts;
    texts.reserve(notes.size());
    for (const ExchangeNote &note : notes)
        texts.append(noteText(note));
    return texts;
}
