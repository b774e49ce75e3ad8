#pragma once

#include "storage/bookrecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>

class BookModule;

// The conflicts a sync settled for the server, as the conflicts file beside the book records
// them, and the way to take the book's side afterwards: the book's values are written back,
// and the next sync sends them to the server. The file is never changed here; it stays the
// record of what the book held.
//
// Each conflict is a vCard of the book's values with the fields and the time in properties of
// their own, by the fields' stable names, so that any language reads it; the words for them
// are made where they are shown.
namespace SyncConflicts {

using Member = QString PersonRecord::*;

inline constexpr char FieldsProperty[] = "X-TOLLIMER-CONFLICT-FIELDS";
inline constexpr char TimeProperty[] = "X-TOLLIMER-CONFLICT-TIME";

struct Recorded {
    QString key;          // the person's key as the book held it
    QDateTime when;       // when the sync kept it; invalid where the file does not say
    PersonRecord mine;    // the book's values
    QList<Member> fields;
};

// The card that records the book's values `mine` of `fields`, kept at `when`.
[[nodiscard]] QByteArray card(const PersonRecord &mine, const QList<Member> &fields, const QDateTime &when,
                              const std::array<QString, 3> &captions);

// The conflicts recorded for the book at `bookPath`, oldest first; none and no error where
// the file is missing. False, with the reason naming the file, when it cannot be read. Files
// of earlier versions, which said it in a note, are read too.
[[nodiscard]] bool read(const QString &bookPath, QList<Recorded> &conflicts, QString &error);

// Writes `mine`'s values of `fields` into the person with `key` as the book holds it now (a
// changed name gives the person the key that name makes). Empty when done, else why not.
[[nodiscard]] QString keepMine(BookModule &book, const QString &key, const PersonRecord &mine,
                               const QList<Member> &fields);

} // namespace SyncConflicts
