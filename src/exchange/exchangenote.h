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

        // What a reader found on a person's way out of a file. The key came from a step that
        // was not the names: a field (`field`), FN, ORG, a company's N, the CSV full name or
        // organisation.
        NamedFromField,
        NamedFromFormattedName,
        NamedFromCardOrganisation,
        NamedFromCompanyName,
        NamedFromFullNameColumn,
        NamedFromOrganisationColumn,
        FurtherNameDropped,      // a further N, `value`
        FurtherAddressDropped,   // a further address, `value`
        FurtherCardValueDropped, // a further value `value` of `field`
        UnitsDropped,            // the organisation's units, `items`
        NamePartsDropped,        // N's parts after the first name, `items`
        CompanyNameDropped,      // a company card's N, `value`
        PropertyDropped,         // a property a book keeps nothing of, named `value`
        WorkAddressDropped,      // `value`
        ColumnFurtherDropped,    // a further value `value` of `field` in a CSV row
        OrganisationDropped,     // `value`

        // What a vCard reader found wrong at `line`.
        CardNotEnded,
        NotCardLine,
        CardInsideCard,          // the card begun at line `count` was not read
        EndFollowedBy,           // `value` after END:VCARD
        EndWithoutBegin,
        TextOutsideCard,
        BrokenQuotedPrintable,   // `value` is no encoded byte
        UnknownCharset,          // the character set `value`
        PropertyNotUtf8,         // read in the encoding named `value`
        CardWithoutName,         // holding only the properties `items`
        GroupMembersMissing,     // the group `value`, `count` members not in the file
        // ... and in a vCard file as a whole.
        GroupsNotKept,           // the groups `items`
        CardMoreProblems,        // `count` more
        NoCard,

        // What a CSV reader found wrong, at `line` where the text says so.
        Utf16Broken,
        FileNotUtf8,             // read in the encoding named `value`
        QuoteNotClosed,
        NoNameColumn,
        MoreFieldsThanHeader,
        CsvMoreProblems,         // `count` more
        NoHeaderRow,
        HeaderBelowTop,
        NoColumn,                // the column `value` the user chose
        ColumnsNotUsed,          // `items`
        NoPersonBelowHeader,
    };
    What what = What::NoPersons;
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
    // Names the note lists: columns, properties, groups, parts of a value.
    QStringList items;

    friend bool operator==(const ExchangeNote &, const ExchangeNote &) = default;
};

// The one wording of a note, in the user's language, without whose it is ("e-mail: cut from
// 130 to 120 characters"). The window, the tool and the sync's notes all show this text.
[[nodiscard]] QString noteText(const ExchangeNote &note);
// A note of `what` at `line`, about `value`.
[[nodiscard]] ExchangeNote readerNote(ExchangeNote::What what, int line = 0, const QString &value = {});
// Each note worded, for callers that keep notes as text.
[[nodiscard]] QStringList notesText(const QList<ExchangeNote> &notes);
