#pragma once

#include "storage/fieldtable.h"

#include <QList>
#include <QString>
#include <QStringList>

// What an import (or a sync, mapping a card) did to a person's values on the way into the
// book, or found wrong with a file: data, worded only where it is shown.
struct ExchangeNote {
    enum class What {
        Cut,              // the value of `count` characters cut to `width`
        Replaced,         // characters outside the code page replaced by "?"
        Respelled,        // `value` stored as `stored`
        RespelledUnknown, // `value` stored as `stored`, "?" where no Latin spelling exists
        ControlsRemoved,  // control characters removed from a single-line value
        FurtherDropped,   // a further `value` of the field dropped
        MoreDropped,      // `count` more values dropped and not listed
        KeptApart,        // a name with no Latin spelling, kept as the key `stored`
        CaptionDiffers,   // the file captions user field `caption` as `value`, the book as `stored`
        NoPersons,        // the file gave nobody
        Told,             // a reader's own words, in `value`
    };
    What what = What::Told;
    // Whose values: the person's key in the book; empty for a note about a file.
    QString key;
    // The file's name, for a note about a file.
    QString source;
    FieldId field = FieldId::FullName;
    // The user-defined field (0 to 2) whose caption the note is about; -1 for a value.
    int caption = -1;
    QString value;
    QString stored;
    int count = 0;
    int width = 0;
    // Where the person or the problem began in the file; 0 where none is known.
    int line = 0;

    friend bool operator==(const ExchangeNote &, const ExchangeNote &) = default;
};

// The one wording of a note, in the user's language, without whose it is ("e-mail: cut from
// 130 to 120 characters"). The window, the tool and the sync's notes all show this text.
[[nodiscard]] QString noteText(const ExchangeNote &note);
// Each note worded, for callers that keep notes as text.
[[nodiscard]] QStringList notesText(const QList<ExchangeNote> &notes);
