// The commands that move persons in and out of a book: export and import.
#include "toolsupport.h"

#include "exchange/bookexchange.h"

#include <QFileInfo>
#include <QSaveFile>

namespace ToolCommands {

// Writes the whole book, or the one person named by --key, in the chosen format, either to
// standard output or to a file that is replaced only once the export is complete. This command
// takes options with values but no flags.
int exportCommand(const QStringList &arguments)
{
    const Arguments a(arguments,
                      {{"-f", "format"}, {"--format", "format"}, {"-o", "output"}, {"--output", "output"},
                       {"-k", "key"}, {"--key", "key"}, {"--vcard-version", "version"}, {"--separator", "separator"}},
                      {});
    if (auto status = misused(QStringLiteral("export"), a, 1, 1, QStringLiteral("one book")))
        return *status;
    BookExchange::ExportOptions options;
    if (const auto f = a.values.find(QStringLiteral("format")); f != a.values.end()) {
        const auto format = BookExchange::formatNamed(f->second);
        if (!format)
            return usage(QStringLiteral("export"), QStringLiteral("unknown format \"%1\"").arg(f->second));
        options.format = *format;
    }
    if (const auto v = a.values.find(QStringLiteral("version")); v != a.values.end()) {
        // "3" or "3.0" selects vCard 3. "4" or "4.0" leaves the version as ExportOptions sets it,
        // and any other value is a usage error.
        if (v->second == QLatin1String("3.0") || v->second == QLatin1String("3"))
            options.version = VCard::Version::V3;
        else if (v->second != QLatin1String("4.0") && v->second != QLatin1String("4"))
            return usage(QStringLiteral("export"), QStringLiteral("vCard version \"%1\" cannot be written").arg(v->second));
    }
    if (const auto sep = a.values.find(QStringLiteral("separator")); sep != a.values.end()) {
        // A semicolon is chosen by its name or its sign. A comma, named either way, leaves the
        // separator as ExportOptions sets it.
        if (sep->second == QLatin1String("semicolon") || sep->second == QLatin1String(";"))
            options.separator = ';';
        else if (sep->second != QLatin1String("comma") && sep->second != QLatin1String(","))
            return usage(QStringLiteral("export"), QStringLiteral("unknown separator \"%1\"").arg(sep->second));
    }
    if (const auto k = a.values.find(QStringLiteral("key")); k != a.values.end())
        options.key = k->second.trimmed();
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    QByteArray out;
    int count = 0;
    if (auto failure = BookExchange::exportPersons(book, options, out, count))
        return fail(failure->message);
    // When a key was asked for but nothing was written, the command fails instead of producing
    // empty output.
    if (!options.key.isEmpty() && count == 0)
        return fail(QStringLiteral("%1: no person has the key \"%2\"").arg(book.BookPath, options.key));
    // With no --output, or with "-", the export goes to standard output.
    const QString output = a.values.count(QStringLiteral("output")) ? a.values.at(QStringLiteral("output")) : QStringLiteral("-");
    if (output == QLatin1String("-")) {
        // The flush is checked as well, because a write that fails inside stdout's buffer shows up
        // only when the buffer is flushed.
        if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) || std::fflush(stdout) != 0)
            return fail(QStringLiteral("standard output: could not write"));
        return Success;
    }
    // Replacing the book with its own export would lose it.
    if (QFileInfo(output).canonicalFilePath() == QFileInfo(book.BookPath).canonicalFilePath())
        return fail(QStringLiteral("%1: is the book being exported; choose another file").arg(output));
    // Written whole or not at all: an existing file is replaced only once the new one is complete.
    QSaveFile file(output);
    // If the open, the write or the commit fails, QSaveFile leaves any existing file at the output
    // path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        return fail(QStringLiteral("%1: %2").arg(output, file.errorString()));
    return Success;
}

namespace {

// A list of the summary under its title, one entry a line.
QString listed(const QString &title, const QStringList &items)
{
    // An empty list gives no text, not even the title. "Duplicates:" over a and b gives
    // "Duplicates:\n  a\n  b\n".
    return items.isEmpty() ? QString() : title + QLatin1String("\n  ") + items.join(QLatin1String("\n  ")) + QLatin1Char('\n');
}

// The notes, each after whose it is: the person's key or the file's name.
QStringList noteLines(const QList<ExchangeNote> &notes)
{
    QStringList lines;
    for (const ExchangeNote &note : notes)
        lines.append(QStringLiteral("%1: %2").arg(note.key.isEmpty() ? note.source : note.key, noteText(note)));
    return lines;
}

// What an import did, in the tool's words.
QString importText(const BookExchange::Summary &summary)
{
    const BookOutcome &outcome = summary.outcome;
    QString text;
    // The first line depends on the outcome: an error message, the key that already exists, the
    // book's limit, or on success the number added. The count of refused duplicates follows in
    // every case.
    if (outcome.kind == BookOutcome::Failed || outcome.kind == BookOutcome::Changed)
        text = QStringLiteral("Nothing was imported: %1\n").arg(outcome.error.message);
    else if (outcome.kind == BookOutcome::Duplicate)
        text = QStringLiteral("Nothing was imported: the book already holds \"%1\".\n").arg(outcome.key);
    else if (outcome.kind == BookOutcome::Full)
        text = QStringLiteral("Nothing was imported: the book holds at most %1 persons.\n").arg(BookFormat::MaxPersons);
    else
        text = QStringLiteral("Added: %1\n").arg(summary.added);
    text += QStringLiteral("Refused as duplicates: %1\n").arg(summary.duplicates.size());
    if (summary.groups > 0)
        text += QStringLiteral("Groups skipped: %1\n").arg(summary.groups);
    for (const BookExchange::FileEncoding &file : summary.encodings)
        text += (file.encoding.weak ? QStringLiteral("Read as %1, a guess: %2\n") : QStringLiteral("Read as %1: %2\n"))
                    .arg(file.encoding.shownName(), file.source);
    QStringList hidden;
    for (const BookExchange::HiddenField &field : summary.hidden)
        hidden.append(field.caption.isEmpty() ? fieldOf(field.field).reportLabel() : QStringLiteral("\"%1\"").arg(field.caption));
    if (!hidden.isEmpty())
        text += QStringLiteral("Filled, but hidden in this book: %1\n").arg(hidden.join(QLatin1String(", ")));
    for (const BookExchange::KindPlacement &placed : summary.kinds)
        text += QStringLiteral("By kind into \"%1\": %3 (%2)\n").arg(placed.caption).arg(placed.count).arg(QString::fromLatin1(valueKinds().at(placed.kind).label));
    for (const BookExchange::SkippedRows &rows : summary.skipped) {
        QStringList lines;
        for (const int line : rows.lines)
            lines.append(QString::number(line));
        // The first arg fills %1 with the count, and the next call fills %2 to %4 with the source
        // file, "line" or "lines", and the line numbers.
        text += QStringLiteral("Skipped, with nothing to import: %1 (%2, %3 %4)\n")
                    .arg(lines.size())
                    .arg(rows.source, lines.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines"), lines.join(QLatin1String(", ")));
    }
    QStringList duplicates;
    for (const BookExchange::Duplicate &duplicate : summary.duplicates)
        duplicates.append(QStringLiteral("%1 (%2, line %3)").arg(duplicate.key, duplicate.source).arg(duplicate.line));
    return text + listed(QStringLiteral("Duplicates:"), duplicates) + listed(QStringLiteral("Changed on the way:"), noteLines(summary.changes))
           + listed(QStringLiteral("Problems:"), noteLines(summary.problems));
}

// "Vorname=FirstName,Nachname=LastName": each column's name, then the field it fills.
CsvFormat::ColumnMap columnMap(const QString &text, QString &error)
{
    CsvFormat::ColumnMap map;
    const QStringList fields = CsvFormat::mappableFields();
    // Empty pieces are skipped, so "a=FirstName,,b=LastName" gives two pairs and "--map ," gives
    // an empty map with no error. That is why the caller checks the error and not the map.
    for (const QString &pair : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The last '=' splits the pair, so a column name may itself contain '=': "a=b=FirstName"
        // maps column "a=b" to FirstName.
        const qsizetype equals = pair.lastIndexOf(QLatin1Char('='));
        const QString column = equals < 0 ? QString() : pair.left(equals).trimmed();
        const QString field = equals < 0 ? QString() : pair.mid(equals + 1).trimmed();
        if (column.isEmpty()) {
            error = QStringLiteral("\"%1\" in --map is not COLUMN=FIELD").arg(pair);
            return {};
        }
        // An empty field is allowed and is kept in the map with its column. A pair without '='
        // fails the empty-column test above.
        if (!field.isEmpty() && !fields.contains(field)) {
            error = QStringLiteral("\"%1\" in --map is no field; the fields are %2").arg(field, fields.join(QLatin1String(", ")));
            return {};
        }
        map.append({column, field});
    }
    return map;
}

// Columns whose values went nowhere while fields stayed empty: how to give them fields.
QString unmappedColumns(const QList<BookExchange::LostColumns> &lost)
{
    QString text;
    // Each file's lost columns are quoted and followed by the list of fields they could be mapped
    // to.
    for (const BookExchange::LostColumns &file : lost) {
        QStringList quoted;
        for (const QString &column : file.columns)
            quoted.append(QStringLiteral("\"%1\"").arg(column));
        text += QStringLiteral("%1: the values of %2 went into no field; to import them, name their fields with "
                               "--map \"COLUMN=FIELD,...\" (fields: %3)\n")
                    .arg(file.source, quoted.join(QLatin1String(", ")), CsvFormat::mappableFields().join(QLatin1String(", ")));
    }
    return text;
}

// Where the encoding is a guess, how to name another.
QString guessedEncodings(const QList<BookExchange::FileEncoding> &encodings)
{
    QString text;
    for (const BookExchange::FileEncoding &file : encodings) {
        // Only encodings marked weak, that is guessed, get advice. Each one lists the likely
        // encodings by their shown names.
        if (!file.encoding.weak)
            continue;
        QStringList likely;
        for (const QByteArray &name : file.encoding.likely)
            likely.append(FileText::shownName(name));
        text += QStringLiteral("%1: to read it in another encoding, name one with --encoding (likely: %2)\n")
                    .arg(file.source, likely.join(QLatin1String(", ")));
    }
    return text;
}

} // namespace

// Reads every file named after the book, then imports them all into the book in one call, creating
// the book if it is missing. A summary goes to standard error whenever anything is worth
// reporting.
int importCommand(const QStringList &arguments)
{
    const Arguments a(arguments, {{"-f", "format"}, {"--format", "format"}, {"-m", "map"}, {"--map", "map"},
                                  {"-e", "encoding"}, {"--encoding", "encoding"}},
                      {{"-n", "dry-run"}, {"--dry-run", "dry-run"}, {"-v", "verbose"}, {"--verbose", "verbose"}});
    // The upper bound is the argument count, so any number of files may follow the book.
    if (auto status = misused(QStringLiteral("import"), a, 2, arguments.size(), QStringLiteral("a book and at least one file")))
        return *status;
    std::optional<BookExchange::Format> format;
    if (const auto f = a.values.find(QStringLiteral("format")); f != a.values.end()) {
        format = BookExchange::formatNamed(f->second);
        if (!format)
            return usage(QStringLiteral("import"), QStringLiteral("unknown format \"%1\"").arg(f->second));
    }
    CsvFormat::ColumnMap map;
    if (const auto m = a.values.find(QStringLiteral("map")); m != a.values.end()) {
        QString error;
        map = columnMap(m->second, error);
        if (!error.isEmpty())
            return usage(QStringLiteral("import"), error);
    }
    FileText::Encoding encoding;
    if (const auto e = a.values.find(QStringLiteral("encoding")); e != a.values.end()) {
        const std::optional<FileText::Encoding> named = FileText::named(e->second);
        if (!named)
            return usage(QStringLiteral("import"), QStringLiteral("unknown encoding \"%1\"").arg(e->second));
        encoding = *named;
    }
    const bool dryRun = a.flags.contains(QStringLiteral("dry-run"));
    QList<BookExchange::Source> sources;
    // Every file is read completely before the book is touched, so an unreadable file stops the
    // import before anything changes. In messages, "-" is named standard input.
    for (qsizetype i = 1; i < a.positional.size(); ++i) {
        BookExchange::Source source;
        source.name = a.positional.at(i) == QLatin1String("-") ? QStringLiteral("standard input") : a.positional.at(i);
        QString error;
        if (!readFile(a.positional.at(i), source.bytes, error))
            return fail(error);
        // A named format applies to every file; otherwise each file's format is guessed from its
        // name and its bytes. The column map and the encoding are shared by all files.
        source.format = format ? *format : BookExchange::guessFormat(a.positional.at(i), source.bytes);
        source.columns = map;
        source.encoding = encoding;
        sources.append(source);
    }
    const QString path = a.positional.first();
    // A path that exists but is not a file, such as a directory, is refused before anything is
    // loaded.
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile())
        return fail(QStringLiteral("%1: not a file").arg(path));
    const bool existed = QFileInfo::exists(path);
    BookModule book;
    book.BookPath = path;
    // A missing book is created by the import's first write, not before: a dry run or an
    // import that adds nobody leaves no file behind.
    if (existed) {
        // An existing book has its header loaded first; a missing book is given only its path.
        const MaybeError failure = book.LoadHeader();
        tellNotices(book);
        if (failure)
            return fail(failure->message);
    }
    const BookExchange::Summary summary = BookExchange::importPersons(book, sources, dryRun);
    tellNotices(book);
    // Any duplicate, change, problem, guessed encoding, lost column, skipped row, placement by
    // kind or skipped group counts as something worth reporting.
    const bool clean = summary.duplicates.isEmpty() && summary.changes.isEmpty() && summary.problems.isEmpty()
                       && summary.encodings.isEmpty() && summary.lostColumns.isEmpty() && summary.skipped.isEmpty()
                       && summary.kinds.isEmpty() && summary.groups == 0;
    const bool failed = summary.outcome.kind != BookOutcome::Done;
    // The exit status is Problems when the import did not finish, added nobody, or refused any
    // duplicate.
    const int status = failed || summary.added == 0 || !summary.duplicates.isEmpty() ? Problems : Success;
    // Every exit with problems says why.
    if (!clean || status != Success || dryRun || a.flags.contains(QStringLiteral("verbose")))
        print(stderr, (dryRun ? QStringLiteral("Dry run, nothing written.\n") : QString()) + importText(summary)
                          + unmappedColumns(summary.lostColumns) + guessedEncodings(summary.encodings));
    return status;
}

} // namespace ToolCommands
