#pragma once

#include "storage/bookmodule.h"
#include "csvformat.h"
#include "filetext.h"
#include "vcard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Import and export of a whole book in the exchange formats. Both read the book in one pass;
// an import appends all its persons as one command, so it lands whole or not at all.
namespace BookExchange {

enum class Format { VCard, Csv };

// "vcard" or "csv", as a user names them; none for anything else.
[[nodiscard]] std::optional<Format> formatNamed(const QString &name);
// By the file's extension (.vcf, .vcard, .csv), else by its content.
[[nodiscard]] Format guessFormat(const QString &path, QByteArrayView bytes);

// How many of a file's first bytes detectExchangeFile needs.
inline constexpr qsizetype DetectionHeadSize = 4096;
// What a file is by its first bytes, whatever its name: a vCard when it begins with
// BEGIN:VCARD (after white space, in UTF-8 or UTF-16), a CSV file when its first line is a
// header row that the import reads; none for anything else, a book among them.
[[nodiscard]] std::optional<Format> detectExchangeFile(QByteArrayView head);

struct ExportOptions {
    Format format = Format::VCard;
    VCard::Version version = VCard::Version::V4;
    // Only the person with this key; everybody when empty.
    QString key;
    // CSV's field separator: a comma, or a semicolon for spreadsheets in languages that write
    // decimals with a comma.
    char separator = ',';
};

// Appends the book's persons to `out` in the order the list shows them (by key, as the list
// sorts); `count` says how many were written.
[[nodiscard]] MaybeError exportPersons(BookModule &book, const ExportOptions &options, QByteArray &out,
                                       int &count);

struct Source {
    QString name;  // for messages: the file's path, or "standard input"
    QByteArray bytes;
    Format format = Format::VCard;
    // For CSV: the user's choice of field for columns the import does not know.
    CsvFormat::ColumnMap columns;
    // What the text is read as; detected when it has no name.
    FileText::Encoding encoding;
};

// A file whose text was read in an 8-bit encoding, or in one the user named.
struct FileEncoding {
    QString source;
    FileText::Encoding encoding;
};

// A field that an import filled for at least one person while the book's header hides it.
struct HiddenField {
    qint16 BookHeader::*flag = nullptr;  // the header's show flag, for offering to show it
    FieldId field = FieldId::FullName;
    QString caption;  // a user-defined field's caption in the book, trimmed; empty for none
};

// A person refused because the book or an earlier person of the sources has their key.
struct Duplicate {
    QString key;
    QString source;  // the source's name
    int line = 0;    // where the person began in it
};

// A file's columns whose values went into no field, in rows where fields of the book stayed
// empty: columns a map could give a field.
struct LostColumns {
    QString source;
    QStringList columns;
};

// A file's rows that held nothing to import, by the lines they began on.
struct SkippedRows {
    QString source;
    QList<int> lines;
};

// Values that a user-defined field took because its caption names their kind.
struct KindPlacement {
    int kind = -1;       // an index of valueKinds()
    int userIndex = 0;   // the user-defined field, 0 to 2
    QString caption;     // its caption in the book, trimmed
    int count = 0;       // how many persons' values
};

// What an import did, for the window and the tool to tell in their own words.
struct Summary {
    int added = 0;
    // Group cards, which are no persons and were skipped; their names went to their members.
    int groups = 0;
    // In the order the dialogs show the fields; empty when nothing was added.
    QList<HiddenField> hidden;
    QList<Duplicate> duplicates;
    // What was changed or dropped on the way, each with the person's key.
    QList<ExchangeNote> changes;
    // What was wrong with the files, each with the file's name.
    QList<ExchangeNote> problems;
    QList<FileEncoding> encodings; // the files read in an 8-bit encoding, or in one the user named
    QList<LostColumns> lostColumns;
    QList<SkippedRows> skipped;
    QList<KindPlacement> kinds;
    BookOutcome outcome;     // Failed or Full when nothing could be written
};

// Adds the persons of `sources` by the rule of Add: keys "Last, First" from the names, none
// that the book or an earlier person of the sources already has. A book that was never
// configured (no field shown) starts from a new book's options and shows what the import
// fills; blank captions take the files' captions. With `dryRun` nothing is written.
[[nodiscard]] Summary importPersons(BookModule &book, const QList<Source> &sources, bool dryRun);

// The fields a book with `header` has for an import to fill: those it shows, names always; every
// field while nobody has configured it.
[[nodiscard]] QList<FieldId> fieldsOfBook(const BookHeader &header);
// The names of the `unused` columns that held values beside empty fields of the book.
[[nodiscard]] QStringList lostColumns(const QList<UnusedColumn> &unused, const BookHeader &header);

// The fields the header hides that some of `persons` fill: what a sync tells as an import does.
[[nodiscard]] QList<HiddenField> hiddenFilled(const BookHeader &header, const QList<PersonRecord> &persons);

} // namespace BookExchange
