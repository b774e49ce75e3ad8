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

// One row, quoted where needed, ending in CR LF.
void appendRow(QByteArray &out, const QStringList &fields);

// Our header: the record's field names, the user-defined ones with the book's captions
// without spaces around them: "UserDef1 (Birthday)". The export puts a UTF-8 byte-order mark
// before it.
void appendHeader(QByteArray &out, const std::array<QString, 3> &captions);
void appendPerson(QByteArray &out, const PersonRecord &person);

struct Table {
    QList<QStringList> rows;
    QList<int> lines;  // the line each row begins on
    QStringList problems;
};
[[nodiscard]] Table parse(QByteArrayView bytes);

// Whether `head`, the first bytes of a file, begin with a header row that read() takes: a row
// of separated column names, one of them a name column ("Last Name", "Name", ...).
[[nodiscard]] bool hasHeaderRow(QByteArrayView head);

// Persons from a CSV file. A column whose name is one of `bookCaptions` (not blank) fills that
// user-defined field. The columns left unused are named in the problems.
[[nodiscard]] ExchangeRead read(QByteArrayView bytes, const std::array<QString, 3> &bookCaptions);

} // namespace CsvFormat
