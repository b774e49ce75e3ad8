#pragma once

#include "exchangenote.h"
#include "storage/bookrecords.h"
#include "storage/fieldtable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// A person as an exchange file carries it, before it meets a book's field widths and code
// page. `values` holds plain texts of any length in the record's members (FullName unused);
// postal line breaks are CR LF as in the book.
struct ExchangePerson {
    PersonRecord values = blankValues();
    // The captions the file gives the user-defined fields; null when it gives none.
    std::array<QString, 3> captions;
    // What the file held that a book has no place for, as notes without a key: at most
    // MaxReported entries, a screenful; the rest are only counted in `unreported`.
    QList<ExchangeNote> dropped;
    int unreported = 0;
    static constexpr int MaxReported = 20;
    // Line of the file where the person began.
    int line = 0;
    // The values of the kinded field (the telephone) in the order the file prefers them, each
    // with its kind (an index of valueKinds(), -1 for none). The first is in `values`; the others
    // are reported as dropped when the person is fitted, unless settleKinds() placed them.
    struct KindedValue {
        QString value;
        int kind = -1;
    };
    QList<KindedValue> kindedValues;
    // The kind each user-defined field took by its caption, -1 for none.
    std::array<int, 3> userKinds{-1, -1, -1};

    [[nodiscard]] static PersonRecord blankValues();
    // Whether `dropped` holds all it may; check before noting another entry.
    [[nodiscard]] bool reportFull() const { return dropped.size() >= MaxReported; }
    void report(const ExchangeNote &note)
    {
        if (reportFull())
            ++unreported;
        else
            dropped.append(note);
    }
};
// Only Qt's implicitly shared values: a list of persons grows by moving its memory.
Q_DECLARE_TYPEINFO(ExchangePerson, Q_RELOCATABLE_TYPE);

// The field whose values come in kinds (the telephone).
[[nodiscard]] const PersonField &kindedField();

// Gives each empty user-defined field whose caption in `captions` names a kind of the kinded
// field's values (a "Mobile" field, a mobile number) the first value of that kind; the kinded
// field keeps the first value left.
void settleKinds(ExchangePerson &person, const std::array<QString, 3> &captions);

// A CSV column that held values no field took, in rows where fields stayed empty.
struct UnusedColumn {
    QString name;
    // The fields that stayed empty in a row where the column held a value.
    QList<FieldId> emptyBeside;
};

// A group that a file names (a vCard group card), which is no person: its name, the line where
// its card began, and the persons of the file it lists, by their place in `persons`.
struct ExchangeGroup {
    QString name;
    int line = 0;
    QList<qsizetype> members;
};

// What reading one exchange file gave: its persons, and the problems worth telling about as
// notes (each with its line where it has one); its groups, which were not read as persons.
struct ExchangeRead {
    QList<ExchangePerson> persons;
    QList<ExchangeNote> problems;
    QList<ExchangeGroup> groups;
    // CSV: the columns whose values went nowhere, and the lines of rows that held nothing
    // usable and were skipped.
    QList<UnusedColumn> unusedColumns;
    QList<int> skippedLines;
};

// Where a person's names come from when the file's name fields are blank: the steps are tried
// in order and the first that is not blank gives the names.
struct NameSource {
    enum Use { Split, Whole };
    QString text;
    // Split: at the last space into first and last name (one word is the last name).
    // Whole: all of it the last name, as a company's name.
    Use use = Split;
    // For the report: which step it was (a NamedFrom note), and its field for a field's step.
    ExchangeNote::What from = ExchangeNote::What::NamedFromField;
    FieldId field = FieldId::FullName;
};

// A name of spaces only, or none: what gives the key no name.
[[nodiscard]] bool blankName(QStringView name);

// Appends a step for each field that names a nameless person, in the order they are tried,
// with the text `value` gives of it.
void appendNamingSteps(QList<NameSource> &steps, const std::function<QString(const PersonField &)> &value);

// Fills the person's names from the first of `steps` that is not blank, when both names are
// blank, and says so in `dropped`, so that the report tells how the person got their key.
// False when every step was blank too.
[[nodiscard]] bool nameFromFallbacks(ExchangePerson &person, const QList<NameSource> &steps);

// The text of a stored field as exchange files carry it: up to the first zero character,
// without the spaces that pad it. Leading spaces stay, so that our own files come back
// byte for byte.
[[nodiscard]] QString exportText(const QString &stored);
[[nodiscard]] QStringView exportView(const QString &stored);

// A postal address from another program as the book keeps one: every line break, whether
// LF, CR, CR LF or CR CR LF, as CR LF.
[[nodiscard]] QString bookLineBreaks(const QString &postal);

// Lower case, letters and digits only: "E-mail Address" and "emailaddress" are one name.
[[nodiscard]] QString normalizedName(const QString &name);

// The captions of a header's user-defined fields as exchange files carry them.
[[nodiscard]] std::array<QString, 3> exportCaptions(const BookHeader &header);

// Fits a value into a field of `width`: characters outside the code page become '?' and
// the rest is cut to width. What happened goes to `notes`, each a copy of `about` (what the
// value is) saying what.
[[nodiscard]] QString fitText(const QString &value, int width, const ExchangeNote &about,
                              QList<ExchangeNote> &notes);

// The book record for `person` by the rule of Add: names as given, the full name
// "Last, First" from them, every field fitted to its width. `notes` gets what was changed
// or dropped on the way, each with the person's line and without a key.
[[nodiscard]] PersonRecord fitPerson(const ExchangePerson &person, QList<ExchangeNote> &notes);
// The same record, encoded straight into the RecordSize bytes at `slot`.
void fitPersonInto(const ExchangePerson &person, char *slot, QList<ExchangeNote> &notes);
// The same, with the notes worded (noteText) for those that keep them as text.
[[nodiscard]] PersonRecord fitPerson(const ExchangePerson &person, QStringList &changes);

// Where the key would be only question marks ("?, ??": names with no Latin spelling), which
// the list cannot tell from another's, the first name gets what tells the person apart: the
// e-mail, else the telephone ("?? (anna@example.org)"). False, and nothing changed, when the
// key has a letter of its own or the person has neither; otherwise `notes` says so.
[[nodiscard]] bool tellApart(char *slot, QList<ExchangeNote> &notes);
[[nodiscard]] bool tellApart(PersonRecord &person, QList<ExchangeNote> &notes);
[[nodiscard]] bool tellApart(PersonRecord &person, QStringList &changes);

// A value as a report shows it: on one line, its start only when it is long.
[[nodiscard]] QString excerpt(QStringView text);
// Items as a report lists them: "a, b, c", the first screenful only, then "and N more".
[[nodiscard]] QString listed(const QStringList &items);

// Whether `c` is a control character that a single-line field never holds: C0 (NUL, BEL,
// ESC, CR, LF, tab, ...) and DEL. They would break a key over lines in a listing, or carry a
// terminal's escapes.
[[nodiscard]] bool lineControl(QChar c);
// `value` without its control characters: tab, line and page breaks become a space (CR LF
// one space), which they stand for between words; the others go.
[[nodiscard]] QString withoutControls(const QString &value);

