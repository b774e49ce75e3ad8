#pragma once

#include "storage/bookrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

class BookModule;

// The conflicts a sync settled for the server, as the conflicts file beside the book records
// them, and the way to take the book's side afterwards: the book's values are written back,
// and the next sync sends them to the server. The file is never changed here; it stays the
// record of what the book held.
namespace SyncConflicts {

using Member = QString PersonRecord::*;

struct Recorded {
    QString key;          // the person's key as the book held it
    QString when;         // when the sync kept it, as the file says
    PersonRecord mine;    // the book's values
    QStringList fields;   // "e-mail"
};

// The conflicts recorded for the book at `bookPath`, oldest first; none and no error where
// the file is missing. False, with the reason naming the file, when it cannot be read.
[[nodiscard]] bool read(const QString &bookPath, QList<Recorded> &conflicts, QString &error);

// The field a conflict names ("e-mail"); null when none is called so.
[[nodiscard]] Member fieldLabelled(const QString &label);

// Writes `mine`'s values of `fields` into the person with `key` as the book holds it now (a
// changed name gives the person the key that name makes). Empty when done, else why not.
[[nodiscard]] QString keepMine(BookModule &book, const QString &key, const PersonRecord &mine,
                               const QList<Member> &fields);

} // namespace SyncConflicts
