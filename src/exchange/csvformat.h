#pragma once

#include "exchangeperson.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <array>

// CSV as RFC 4180 has it: a header row, fields quoted where they hold a separator, a quote or
// a line break, CR LF between rows; UTF-8. Reading also takes a byte-order mark, bare line
// feeds, semicolon or tab separators, and Windows-1252 files, and maps the columns of the
// common address-book exports by name.
namespace CsvFormat {

// One row, quoted where needed, ending in CR LF. Spreadsheets in languages that write decimals
// with a comma expect semicolons between fields.
void appendRow(QByteArray &out, const QStringList &fields, char separator = ',');

// Our header: the record's field names, the user-defined ones with the book's captions
// without spaces around them: "UserDef1 (Birthday)". The export puts a UTF-8 byte-order mark
// before it.
// A value that a spreadsheet would run as a formula gets an apostrophe before it; a value that
// is only a telephone number ("+45 12 34") is written as it is.
void appendHeader(QByteArray &out, const std::array<QString, 3> &captions, char separator = ',');
void appendPerson(QByteArray &out, const PersonRecord &person, char separator = ',');

// Whether the export puts an apostrophe before the value: a value that a spreadsheet would
// run as a formula. The import of our own file takes it off again.
[[nodiscard]] bool guarded(QStringView value);

// How many lines the header row is looked for in: a few programs write notes above it.
inline constexpr int HeaderSearch = 10;

struct Table {
    QList<QStringList> rows;
    QList<int> lines;  // the line each row begins on
    QList<ExchangeNote> problems;
};
[[nodiscard]] Table parse(QByteArrayView bytes);

// A column that the user gave one of the book's fields: the column's name as the header row
// has it, the field's name as mappableFields() lists it; any other field name (empty among
// them) leaves the column out.
struct ColumnChoice {
    QString column;
    QString field;
};
using ColumnMap = QList<ColumnChoice>;

// The fields a column map may name, by their names in the field table: the names, then
// "FullName" (split into first and last name), then the others in file order.
[[nodiscard]] QStringList mappableFields();

// The file's header row and the values of the first row below it, for the user to map; whether
// the import recognises the header by itself.
// Where the header is recognised, the field each column fills by itself ("" for none), which
// the mapping step starts from, and the columns whose values would go unused.
struct Preview {
    QStringList columns;
    QStringList firstValues;
    bool recognised = false;
    QStringList recognisedFields;
    QList<UnusedColumn> unused;
};
[[nodiscard]] Preview preview(QByteArrayView bytes, const std::array<QString, 3> &bookCaptions = {});

// Whether `head`, the first bytes of a file, hold a header row that read() takes among their
// first lines: a row of separated column names, one of them a name column ("Last Name", ...).
[[nodiscard]] bool hasHeaderRow(QByteArrayView head);

// Persons from a CSV file. The header row is looked for among the first lines. A column that
// `map` names fills the field it gives; a column whose name is one of `bookCaptions` (not
// blank) fills that user-defined field, and so does a column of the kind its caption names
// ("Mobile": "Mobile Phone", "Handynummer"). The columns left unused are named in the problems
// and, where they held values, in `unusedColumns`; rows with nothing usable in `skippedLines`.
[[nodiscard]] ExchangeRead read(QByteArrayView bytes, const std::array<QString, 3> &bookCaptions,
                                const ColumnMap &map = {});

} // namespace CsvFormat
