#include "toolcommands.h"

#include "storage/bookcheck.h"
#include "exchange/bookexchange.h"
#include "storage/keyorder.h"
#include "storage/personsearch.h"
#include "sync/keyring.h"
#include "sync/syncconflicts.h"
#include "sync/syncengine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QHash>
#include <QSaveFile>

#include <cstdio>
#include <map>

namespace ToolCommands {

namespace {

const QString Name = QStringLiteral("tollimer-tool");

const std::map<QString, QString> Help = {
    {QString(), QStringLiteral(
        "Usage: tollimer-tool COMMAND BOOK [OPTIONS]\n"
        "Reads and changes Tollimer books (.TLM files) without the window.\n\n"
        "Commands:\n"
        "  list BOOK                 the keys, one a line, in the order the window lists them\n"
        "  show BOOK KEY             every field the book shows for one person\n"
        "  export BOOK [OPTIONS]     the persons as vCard or CSV\n"
        "  import BOOK FILE...       adds the persons of vCard or CSV files\n"
        "  check BOOK                looks for damage without changing anything\n"
        "  sync BOOK [URL]           two-way sync with an address book on a CardDAV server\n"
        "  history BOOK              the changes to the book, newest first\n"
        "  undo BOOK                 takes the newest change back\n"
        "  redo BOOK                 makes the newest undone change again\n"
        "  restore BOOK KEY          puts a removed person back\n"
        "  query BOOK TEXT           e-mail addresses for a mail program's address query\n"
        "  conflicts BOOK            what the syncs settled for the server, and taking the book's side\n\n"
        "\"tollimer-tool COMMAND --help\" tells more about each. Every command first puts back a change\n"
        "to BOOK that was cut short; a journal that is not BOOK's own is kept as BOOK-journal.unapplied\n"
        "and named on standard error.\n"
        "Exit status: 0 success, 1 problems found or nothing done, 2 bad usage.\n")},
    {QStringLiteral("list"), QStringLiteral(
        "Usage: tollimer-tool list BOOK\n"
        "Prints the key (\"Last, First\") of every person, one a line, sorted as the window lists them.\n\n"
        "Example:\n  tollimer-tool list Friends.TLM | grep -i smith\n")},
    {QStringLiteral("show"), QStringLiteral(
        "Usage: tollimer-tool show BOOK KEY\n"
        "Prints the fields the book shows for the person with KEY, with the book's captions.\n\n"
        "Example:\n  tollimer-tool show Friends.TLM \"Smith, Anna\"\n")},
    {QStringLiteral("export"), QStringLiteral(
        "Usage: tollimer-tool export BOOK [-f vcard|csv] [--vcard-version 4.0|3.0] [--separator comma|semicolon]\n"
        "                            [--key KEY] [-o FILE]\n"
        "Writes every person, or the one with KEY, to standard output or FILE (\"-\" is standard output).\n"
        "  -f, --format FORMAT       vcard (the default) or csv\n"
        "      --vcard-version V     4.0 (the default) or 3.0\n"
        "      --separator SEP       CSV's separator: comma (the default) or semicolon, as spreadsheets\n"
        "                            expect where decimals are written with a comma\n"
        "  -k, --key KEY             only this person\n"
        "  -o, --output FILE         write FILE instead of standard output\n\n"
        "Examples:\n  tollimer-tool export Friends.TLM -o friends.vcf\n"
        "  tollimer-tool export Friends.TLM -f csv > friends.csv\n")},
    {QStringLiteral("import"), QStringLiteral(
        "Usage: tollimer-tool import BOOK FILE... [-f vcard|csv] [--map MAP] [--dry-run] [-v]\n"
        "Adds the persons of each FILE (\"-\" is standard input) to BOOK, which is created when missing.\n"
        "The format follows the file's extension (.vcf, .csv) or its content unless -f names it.\n"
        "A person whose key the book already has is refused. All persons are added, or none.\n"
        "What was refused, changed or dropped on the way is told on standard error.\n"
        "  -f, --format FORMAT       vcard or csv, for every FILE\n"
        "  -m, --map MAP             CSV columns and the fields they fill, \"Column=Field\" separated by\n"
        "                            commas; fields: LastName, FirstName, FullName, Postal, Email,\n"
        "                            Telephone, UserDef1, UserDef2, UserDef3; an empty field skips the column\n"
        "  -n, --dry-run             tell what would happen; change nothing\n"
        "  -v, --verbose             tell the summary also when all went well\n\n"
        "Examples:\n  tollimer-tool import Friends.TLM phone.vcf\n"
        "  tollimer-tool import --dry-run Friends.TLM contacts.csv\n"
        "  tollimer-tool import Friends.TLM kontakte.csv --map \"Vorname=FirstName,Nachname=LastName\"\n")},
    {QStringLiteral("check"), QStringLiteral(
        "Usage: tollimer-tool check BOOK\n"
        "Reads BOOK and reports a count that the file cannot hold, empty and duplicate keys, and bytes\n"
        "that belong to no person, and control characters (NUL, ESC, CR, LF, ...) in fields that hold\n"
        "one line. Changes nothing. Exit status 1 when problems were found.\n\n"
        "Example:\n  tollimer-tool check Friends.TLM && echo fine\n")},
    {QStringLiteral("query"), QStringLiteral(
        "Usage: tollimer-tool query BOOK TEXT\n"
        "Answers a mail program's address query: every person whose key (\"Last, First\") or e-mail\n"
        "address holds TEXT, without regard to case or accents, as a line \"ADDRESS<TAB>First Last<TAB>\",\n"
        "in the order the window lists them, after a first line that the mail program skips. Persons\n"
        "without an e-mail address, and every person of a book that hides e-mail addresses, are left\n"
        "out. An empty TEXT answers every address.\n"
        "Exit status: 0 something found, 1 nothing found, 2 bad usage.\n\n"
        "Example, in the mail program's configuration:\n"
        "  set query_command = \"tollimer-tool query ~/Friends.TLM %s\"\n")},
    {QStringLiteral("sync"), QStringLiteral(
        "Usage: tollimer-tool sync BOOK [URL] [--user NAME] [--password-file FILE] [--dry-run] [--insecure-http]\n"
        "                          [--allow-mass-removal] [-v]\n"
        "Makes BOOK and an address book on a CardDAV server the same, both ways. URL, the server's or the\n"
        "address book's address, is needed the first time; it is kept in BOOK-sync beside the book with the\n"
        "user name. The book is created when missing. The password comes from FILE (its first line), from\n"
        "the environment variable TOLLIMER_PASSWORD, or from the desktop's keyring; a URL holding a\n"
        "password is refused (a user name in it stands for --user).\n"
        "A person changed on both sides keeps both changes; where both changed the same field the\n"
        "server's value goes into the book and the book's is kept in BOOK-conflicts.vcf.\n"
        "  -u, --user NAME           the user name on the server\n"
        "      --password-file FILE  read the password from FILE\n"
        "  -n, --dry-run             tell what would happen; change nothing\n"
        "      --insecure-http       allow plain http to this server (the password and the contacts\n"
        "                            travel unencrypted); loopback addresses need no permission\n"
        "      --allow-mass-removal  let the sync remove from the book most of the persons it synchronized\n"
        "                            before (without it such a sync stops: the server may have lost them)\n"
        "Exit status: 0 in sync, 1 conflicts or refusals reported, 2 bad usage, server unreachable or\n"
        "login refused.\n\n"
        "Examples:\n  tollimer-tool sync Friends.TLM https://dav.example.org/ --user anna\n"
        "  tollimer-tool sync Friends.TLM\n")},
    {QStringLiteral("history"), QStringLiteral(
        "Usage: tollimer-tool history BOOK [--removed | --clear]\n"
        "Prints the changes kept in BOOK-history, newest first: when (UTC), what, and the keys it touched,\n"
        "one change a line, separated by tabs.\n"
        "  -r, --removed             the persons that left the book (by Remove, Undo or sync) instead:\n"
        "                            when, how, their key; \"restore\" puts one back\n"
        "      --clear               empties the history (it holds removed persons' data)\n\n"
        "Examples:\n  tollimer-tool history Friends.TLM | head\n"
        "  tollimer-tool history Friends.TLM --removed\n")},
    {QStringLiteral("undo"), QStringLiteral(
        "Usage: tollimer-tool undo BOOK\n"
        "Takes the newest change back, as Undo in the window does, and prints what it undid. Only where\n"
        "the book still holds what that change left: when another program changed those persons since,\n"
        "it tells which and changes nothing (exit status 1).\n\n"
        "Example:\n  tollimer-tool undo Friends.TLM\n")},
    {QStringLiteral("redo"), QStringLiteral(
        "Usage: tollimer-tool redo BOOK\n"
        "Makes the newest undone change again, with the same check as undo.\n\n"
        "Example:\n  tollimer-tool redo Friends.TLM\n")},
    {QStringLiteral("restore"), QStringLiteral(
        "Usage: tollimer-tool restore BOOK KEY\n"
        "Puts the person with KEY that left the book most recently back. When another person has the\n"
        "key now, the restored one is named \"KEY (2)\" (or 3, 4...).\n\n"
        "Example:\n  tollimer-tool restore Friends.TLM \"Smith, Anna\"\n")},
    {QStringLiteral("conflicts"), QStringLiteral(
        "Usage: tollimer-tool conflicts BOOK [--keep-mine KEY]\n"
        "Lists the conflicts kept in BOOK-conflicts.vcf: each person and field that both sides changed,\n"
        "with the book's value then and the value the book holds now (the server's).\n"
        "  --keep-mine KEY           write the book's values of KEY's latest conflict back into the book;\n"
        "                            the next sync sends them to the server. The file stays as it is.\n"
        "Exit status: 0 done (or no conflicts), 1 the book could not take the values, 2 bad usage.\n\n"
        "Examples:\n  tollimer-tool conflicts Friends.TLM\n"
        "  tollimer-tool conflicts Friends.TLM --keep-mine \"Smith, Anna\"\n")},
};

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

int fail(const QString &message, int status = Problems)
{
    print(stderr, QStringLiteral("%1: %2\n").arg(Name, message));
    return status;
}

int usage(const QString &command, const QString &message)
{
    fail(message, Usage);
    print(stderr, QStringLiteral("Try \"%1 %2--help\".\n").arg(Name, command.isEmpty() ? QString() : command + QLatin1Char(' ')));
    return Usage;
}

// Splits arguments into positional ones and options; `valued` options take the next argument.
struct Arguments {
    QStringList positional;
    std::map<QString, QString> values;
    QStringList flags;
    QString error;

    Arguments(const QStringList &arguments, const std::map<QString, QString> &valued,
              const std::map<QString, QString> &switches)
    {
        bool onlyPositional = false;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            QString argument = arguments.at(i);
            if (onlyPositional || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
                positional.append(argument);
                continue;
            }
            if (argument == QLatin1String("--")) {
                onlyPositional = true;
                continue;
            }
            QString inlineValue;
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            if (argument.startsWith(QLatin1String("--")) && equals > 0) {
                inlineValue = argument.mid(equals + 1);
                argument.truncate(equals);
            }
            if (const auto v = valued.find(argument); v != valued.end()) {
                if (equals > 0 && argument.startsWith(QLatin1String("--")))
                    values[v->second] = inlineValue;
                else if (i + 1 < arguments.size())
                    values[v->second] = arguments.at(++i);
                else
                    error = QStringLiteral("option %1 needs a value").arg(argument);
            } else if (const auto s = switches.find(argument); s != switches.end()) {
                flags.append(s->second);
            } else {
                error = QStringLiteral("unknown option %1").arg(argument);
            }
            if (!error.isEmpty())
                return;
        }
    }
};

// The exit status for arguments that do not fit `command`, or none when they do.
std::optional<int> misused(const QString &command, const Arguments &a, qsizetype least, qsizetype most,
                           const QString &expected)
{
    if (!a.error.isEmpty())
        return usage(command, a.error);
    if (a.positional.size() < least || a.positional.size() > most)
        return usage(command, QStringLiteral("%1 takes %2").arg(command, expected));
    return std::nullopt;
}

bool readFile(const QString &path, QByteArray &bytes, QString &error)
{
    QFile file;
    const bool standardInput = path == QLatin1String("-");
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (opened)
        bytes = file.readAll();
    if (!opened || file.error() != QFileDevice::NoError) {
        error = QStringLiteral("%1: %2").arg(standardInput ? QStringLiteral("standard input") : path, file.errorString());
        return false;
    }
    return true;
}

// What the book has to tell that is no failure (a journal kept aside), on standard error.
void tellNotices(BookModule &book)
{
    for (const QString &notice : book.takeNotices())
        print(stderr, QStringLiteral("%1: %2\n").arg(Name, notice));
}

// Opens an existing book; the window creates missing books, but only import does so here.
// Answers the exit status when that fails.
std::optional<int> openExisting(BookModule &book, const QString &path)
{
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("%1: %2").arg(path, QFileInfo::exists(path) ? QStringLiteral("not a file") : QStringLiteral("no such file")));
    book.BookPath = path;
    const MaybeError failure = book.LoadHeader();
    tellNotices(book);
    if (failure)
        return fail(failure->message);
    return std::nullopt;
}

int list(const QStringList &arguments)
{
    const Arguments a(arguments, {}, {});
    if (auto status = misused(QStringLiteral("list"), a, 1, 1, QStringLiteral("one book")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    QStringList keys;
    if (auto failure = book.ReadKeys(keys))
        return fail(failure->message);
    KeyOrder::sortKeys(keys, KeyOrder::addressBookCollator());
    QString text;
    for (const QString &key : std::as_const(keys))
        text += key + QLatin1Char('\n');
    print(stdout, text);
    // The slots the file lacks read as zeros and list as empty keys, as the window lists them;
    // say why, as the window does.
    const qint64 held = BookFormat::SlotsHeld(QFileInfo(book.BookPath).size());
    if (book.Header.PersonCount > held)
        print(stderr, QStringLiteral("%1: note: the count says %2 persons, but the file holds only %3; "
                                     "the rest list as empty keys (\"tollimer-tool check\" tells more)\n")
                          .arg(book.BookPath).arg(book.Header.PersonCount).arg(held));
    return Success;
}

int show(const QStringList &arguments)
{
    const Arguments a(arguments, {}, {});
    if (auto status = misused(QStringLiteral("show"), a, 2, 2, QStringLiteral("a book and a key")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    PersonRecord person;
    int slot = 0;
    if (auto failure = book.LocatePerson(a.positional.at(1).trimmed(), person, slot))
        return fail(failure->message);
    if (slot == 0)
        return fail(QStringLiteral("%1: no person has the key \"%2\"").arg(book.BookPath, a.positional.at(1)));
    const BookHeader &h = book.Header;
    struct Row {
        bool shown;
        QString caption;
        QString value;
    };
    const QList<Row> rows = {
        {true, QStringLiteral("Last Name:"), person.LastName},
        {true, QStringLiteral("First Name:"), person.FirstName},
        {h.ShowPostal != 0, QStringLiteral("Postal Address:"), person.Postal},
        {h.ShowTelephone != 0, QStringLiteral("Telephone:"), person.Telephone},
        {h.ShowEmail != 0, QStringLiteral("EMail Address:"), person.Email},
        {h.ShowUserDef1 != 0, fieldText(h.UserDef1Caption), person.UserDef1},
        {h.ShowUserDef2 != 0, fieldText(h.UserDef2Caption), person.UserDef2},
        {h.ShowUserDef3 != 0, fieldText(h.UserDef3Caption), person.UserDef3},
    };
    QString text;
    for (const Row &row : rows) {
        if (!row.shown)
            continue;
        const QString value = shownText(row.value).replace(QLatin1Char('\n'), QLatin1String("\n    "));
        text += value.isEmpty() ? row.caption + QLatin1Char('\n') : row.caption + QLatin1Char(' ') + value + QLatin1Char('\n');
    }
    print(stdout, text);
    return Success;
}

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
        if (v->second == QLatin1String("3.0") || v->second == QLatin1String("3"))
            options.version = VCard::Version::V3;
        else if (v->second != QLatin1String("4.0") && v->second != QLatin1String("4"))
            return usage(QStringLiteral("export"), QStringLiteral("vCard version \"%1\" cannot be written").arg(v->second));
    }
    if (const auto sep = a.values.find(QStringLiteral("separator")); sep != a.values.end()) {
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
    if (!options.key.isEmpty() && count == 0)
        return fail(QStringLiteral("%1: no person has the key \"%2\"").arg(book.BookPath, options.key));
    const QString output = a.values.count(QStringLiteral("output")) ? a.values.at(QStringLiteral("output")) : QStringLiteral("-");
    if (output == QLatin1String("-")) {
        if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) || std::fflush(stdout) != 0)
            return fail(QStringLiteral("standard output: could not write"));
        return Success;
    }
    // Replacing the book with its own export would lose it.
    if (QFileInfo(output).canonicalFilePath() == QFileInfo(book.BookPath).canonicalFilePath())
        return fail(QStringLiteral("%1: is the book being exported; choose another file").arg(output));
    // Written whole or not at all: an existing file is replaced only once the new one is complete.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        return fail(QStringLiteral("%1: %2").arg(output, file.errorString()));
    return Success;
}

// "Vorname=FirstName,Nachname=LastName": each column's name, then the field it fills.
CsvFormat::ColumnMap columnMap(const QString &text, QString &error)
{
    CsvFormat::ColumnMap map;
    const QStringList fields = CsvFormat::mappableFields();
    for (const QString &pair : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.lastIndexOf(QLatin1Char('='));
        const QString column = equals < 0 ? QString() : pair.left(equals).trimmed();
        const QString field = equals < 0 ? QString() : pair.mid(equals + 1).trimmed();
        if (column.isEmpty()) {
            error = QStringLiteral("\"%1\" in --map is not COLUMN=FIELD").arg(pair);
            return {};
        }
        if (!field.isEmpty() && !fields.contains(field)) {
            error = QStringLiteral("\"%1\" in --map is no field; the fields are %2").arg(field, fields.join(QLatin1String(", ")));
            return {};
        }
        map.append({column, field});
    }
    return map;
}

int importCommand(const QStringList &arguments)
{
    const Arguments a(arguments, {{"-f", "format"}, {"--format", "format"}, {"-m", "map"}, {"--map", "map"}},
                      {{"-n", "dry-run"}, {"--dry-run", "dry-run"}, {"-v", "verbose"}, {"--verbose", "verbose"}});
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
    const bool dryRun = a.flags.contains(QStringLiteral("dry-run"));
    QList<BookExchange::Source> sources;
    for (qsizetype i = 1; i < a.positional.size(); ++i) {
        BookExchange::Source source;
        source.name = a.positional.at(i) == QLatin1String("-") ? QStringLiteral("standard input") : a.positional.at(i);
        QString error;
        if (!readFile(a.positional.at(i), source.bytes, error))
            return fail(error);
        source.format = format ? *format : BookExchange::guessFormat(a.positional.at(i), source.bytes);
        source.columns = map;
        sources.append(source);
    }
    const QString path = a.positional.first();
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile())
        return fail(QStringLiteral("%1: not a file").arg(path));
    const bool existed = QFileInfo::exists(path);
    BookModule book;
    book.BookPath = path;
    // A missing book is created by the import's first write, not before: a dry run or an
    // import that adds nobody leaves no file behind.
    if (existed) {
        const MaybeError failure = book.LoadHeader();
        tellNotices(book);
        if (failure)
            return fail(failure->message);
    }
    const BookExchange::Summary summary = BookExchange::importPersons(book, sources, dryRun);
    tellNotices(book);
    const bool clean = summary.duplicates.isEmpty() && summary.changes.isEmpty() && summary.problems.isEmpty();
    const bool failed = summary.outcome.kind != BookOutcome::Done;
    const int status = failed || summary.added == 0 || !summary.duplicates.isEmpty() ? Problems : Success;
    // Every exit with problems says why.
    if (!clean || status != Success || dryRun || a.flags.contains(QStringLiteral("verbose")))
        print(stderr, (dryRun ? QStringLiteral("Dry run, nothing written.\n") : QString()) + summary.text());
    return status;
}

int check(const QStringList &arguments)
{
    const Arguments a(arguments, {}, {});
    if (auto status = misused(QStringLiteral("check"), a, 1, 1, QStringLiteral("one book")))
        return *status;
    const QString path = a.positional.first();
    BookModule book;
    if (auto status = openExisting(book, path))
        return *status;
    const BookCheck result = BookCheck::run(path);
    if (!result.error.isEmpty())
        return fail(result.error);
    QString text = QStringLiteral("%1: %2 persons, %3 problems\n").arg(path).arg(result.persons).arg(result.problems.size());
    for (const QString &problem : result.problems)
        text += QStringLiteral("problem: %1\n").arg(problem);
    for (const QString &note : result.notes)
        text += QStringLiteral("note: %1\n").arg(note);
    print(stdout, text);
    return result.problems.isEmpty() ? Success : Problems;
}

// One line of a query's answer: the fields separated by tabs, so none may hold a tab or a line
// break.
QString queryField(QString field)
{
    for (QChar &c : field) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return std::move(field).simplified();
}

// The name a mail program shows beside the address: "First Last", or the key when both are blank.
QString queryName(QByteArrayView record)
{
    const QString first = queryField(decodeShown(record, BookFormat::FirstName));
    const QString last = queryField(decodeShown(record, BookFormat::LastName));
    if (!first.isEmpty() && !last.isEmpty())
        return first + QLatin1Char(' ') + last;
    if (first.isEmpty() && last.isEmpty())
        return queryField(decodeShown(record, BookFormat::FullName));
    return first.isEmpty() ? last : first;
}

int query(const QStringList &arguments)
{
    // The text is what the user typed into the mail program, whatever it looks like: no options.
    if (arguments.size() != 2)
        return usage(QStringLiteral("query"), QStringLiteral("query takes a book and a text"));
    BookModule book;
    if (auto status = openExisting(book, arguments.first()))
        return *status;
    const QString text = arguments.at(1);
    const QString bookName = QFileInfo(book.BookPath).fileName();
    // The mail program shows the first line as a message and reads the rest.
    if (book.Header.ShowEmail == 0) {
        print(stdout, QStringLiteral("%1 hides its e-mail addresses; none to offer\n").arg(bookName));
        return Problems;
    }
    const QCollator collator = KeyOrder::addressBookCollator();
    const PersonSearch search(text, PersonSearch::Key | PersonSearch::Email, collator);
    // The first keystroke of a completion finds most of a large book: the lines are made in
    // UTF-8 as they are found and put in list order once.
    QStringList keys;
    QByteArray lines;
    QList<qsizetype> ends;
    // Room for every person at once: pages that are reserved but never written cost nothing,
    // while growing would copy what was found so far again and again.
    const qsizetype persons = qMax(0, int(book.Header.PersonCount));
    keys.reserve(persons);
    ends.reserve(persons);
    lines.reserve(persons * 64);
    QStringEncoder utf8(QStringEncoder::Utf8);
    QString line;
    const MaybeError failure = book.SearchPersons(search, [&](int, QByteArrayView record) {
        const QString email = queryField(decodeShown(record, BookFormat::Email));
        if (email.isEmpty())
            return;
        keys.append(decodeShown(record, BookFormat::FullName));
        line.resize(0); // keeps its room for the next line
        line.append(email).append(QLatin1Char('\t')).append(queryName(record)).append(u"\t\n");
        const qsizetype at = lines.size();
        lines.resize(at + utf8.requiredSpace(line.size()));
        lines.resize(utf8.appendToBuffer(lines.data() + at, line) - lines.constData());
        ends.append(lines.size());
    });
    tellNotices(book);
    if (failure)
        return fail(failure->message);
    const qsizetype found = ends.size();
    const QString count = found == 0   ? QStringLiteral("No address")
                          : found == 1 ? QStringLiteral("1 address")
                                       : QStringLiteral("%1 addresses").arg(found);
    print(stdout, QStringLiteral("%1 in %2 for \"%3\"\n").arg(count, bookName, queryField(text)));
    for (const qsizetype line : KeyOrder::sortedOrder(keys, collator)) {
        const qsizetype from = line == 0 ? 0 : ends.at(line - 1);
        std::fwrite(lines.constData() + from, 1, size_t(ends.at(line) - from), stdout);
    }
    return found == 0 ? Problems : Success;
}

// The password: from the file, the environment, or the keyring entry of the sync's account.
// Only the keyring needs the account, and learning it may mean reading the whole sync state,
// which the sync then reads again.
std::optional<int> password(const Arguments &a, const SyncEngine::Options &options, QString &password)
{
    if (const auto f = a.values.find(QStringLiteral("password-file")); f != a.values.end()) {
        QByteArray bytes;
        QString error;
        if (!readFile(f->second, bytes, error))
            return fail(error, Usage);
        password = QString::fromUtf8(bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n')));
        if (password.endsWith(QLatin1Char('\r')))
            password.chop(1);
        return std::nullopt;
    }
    if (qEnvironmentVariableIsSet("TOLLIMER_PASSWORD")) {
        password = qEnvironmentVariable("TOLLIMER_PASSWORD");
        return std::nullopt;
    }
    const auto stored = options.user.isEmpty() || options.url.isEmpty() ? SyncEngine::storedAccount(options.bookPath)
                                                                        : std::nullopt;
    const QString user = !options.user.isEmpty() ? options.user : stored ? stored->user : QString();
    const QString host = !options.url.isEmpty() ? options.url.host() : stored ? stored->collection.host() : QString();
    if (user.isEmpty())
        return std::nullopt;
    QString error;
    if (Keyring::read(Keyring::entryName(user, host), password, error))
        return std::nullopt;
    return fail(QStringLiteral("no password for %1 at %2: the keyring answered \"%3\"; give --password-file FILE "
                               "or set TOLLIMER_PASSWORD").arg(user, host, error), Usage);
}

int sync(const QStringList &arguments)
{
    const Arguments a(arguments, {{"-u", "user"}, {"--user", "user"}, {"--password-file", "password-file"}},
                      {{"-n", "dry-run"}, {"--dry-run", "dry-run"}, {"--insecure-http", "insecure-http"},
                       {"--allow-mass-removal", "allow-mass-removal"}, {"-v", "verbose"}, {"--verbose", "verbose"}});
    if (auto status = misused(QStringLiteral("sync"), a, 1, 2, QStringLiteral("a book and, the first time, an address")))
        return *status;
    SyncEngine::Options options;
    options.bookPath = a.positional.first();
    if (a.positional.size() > 1) {
        options.url = QUrl::fromUserInput(a.positional.at(1));
        if (!options.url.isValid() || options.url.host().isEmpty())
            return usage(QStringLiteral("sync"), QStringLiteral("\"%1\" is no server address").arg(a.positional.at(1)));
        // A command line is seen by every user of the machine and kept in shell histories.
        if (!options.url.password().isEmpty())
            return usage(QStringLiteral("sync"), QStringLiteral("the address holds a password; give the address without it, "
                                                                "and the password with --password-file FILE"));
    }
    options.user = a.values.count(QStringLiteral("user")) ? a.values.at(QStringLiteral("user")) : options.url.userName();
    options.url.setUserInfo(QString());
    options.dryRun = a.flags.contains(QStringLiteral("dry-run"));
    options.insecureHttp = a.flags.contains(QStringLiteral("insecure-http"));
    options.allowMassRemoval = a.flags.contains(QStringLiteral("allow-mass-removal"));
    QString secret;
    if (auto status = password(a, options, secret))
        return *status;
    options.password = secret;
    SyncEngine engine(options);
    const SyncSummary summary = engine.run();
    // A screenful of names unless all are asked for.
    const int limit = a.flags.contains(QStringLiteral("verbose")) ? -1 : 10;
    print(summary.exitStatus() == Usage ? stderr : stdout, summary.text(limit));
    if (summary.massRemoval > 0)
        print(stderr, QStringLiteral("If they were really removed, synchronize again with --allow-mass-removal.\n"));
    return summary.exitStatus();
}

int conflicts(const QStringList &arguments)
{
    const Arguments a(arguments, {{"--keep-mine", "keep-mine"}}, {});
    if (auto status = misused(QStringLiteral("conflicts"), a, 1, 1, QStringLiteral("one book")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    QList<SyncConflicts::Recorded> recorded;
    QString error;
    if (!SyncConflicts::read(book.BookPath, recorded, error))
        return fail(error);
    const auto keep = a.values.find(QStringLiteral("keep-mine"));
    if (keep == a.values.end()) {
        QString text;
        for (const SyncConflicts::Recorded &conflict : std::as_const(recorded)) {
            text += QStringLiteral("%1 (%2): %3\n").arg(conflict.key, conflict.when, conflict.fields.join(QLatin1String(", ")));
            PersonRecord now;
            int slot = 0;
            const bool found = !book.LocatePerson(conflict.key, now, slot) && slot > 0;
            for (const QString &label : conflict.fields) {
                const SyncConflicts::Member m = SyncConflicts::fieldLabelled(label);
                if (!m)
                    continue;
                text += QStringLiteral("  %1, on this computer: %2\n").arg(label, exportText(conflict.mine.*m));
                if (found)
                    text += QStringLiteral("  %1, in the book now: %2\n").arg(label, exportText(now.*m));
            }
        }
        if (recorded.isEmpty())
            text = QStringLiteral("%1: no conflicts kept\n").arg(book.BookPath);
        print(stdout, text);
        return Success;
    }
    // The latest conflict of that person is the one to undo.
    const auto found = std::find_if(recorded.crbegin(), recorded.crend(),
                                    [&](const SyncConflicts::Recorded &r) { return r.key == keep->second; });
    if (found == recorded.crend())
        return fail(QStringLiteral("%1: no conflict kept for \"%2\"").arg(book.BookPath, keep->second));
    QList<SyncConflicts::Member> fields;
    for (const QString &label : found->fields) {
        if (const SyncConflicts::Member m = SyncConflicts::fieldLabelled(label))
            fields.append(m);
    }
    const QString refused = SyncConflicts::keepMine(book, found->key, found->mine, fields);
    if (!refused.isEmpty())
        return fail(refused);
    print(stdout, QStringLiteral("%1: the book's values of %2 are back in the book; the next sync sends them\n")
                      .arg(found->key, found->fields.join(QLatin1String(", "))));
    return Success;
}

QString whenText(const QDateTime &when)
{
    return when.toUTC().toString(Qt::ISODate);
}

int historyCommand(const QStringList &arguments)
{
    const Arguments a(arguments, {}, {{"-r", "removed"}, {"--removed", "removed"}, {"--clear", "clear"}});
    if (auto status = misused(QStringLiteral("history"), a, 1, 1, QStringLiteral("one book")))
        return *status;
    if (a.flags.contains(QStringLiteral("removed")) && a.flags.contains(QStringLiteral("clear")))
        return usage(QStringLiteral("history"), QStringLiteral("--removed and --clear do not go together"));
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    if (a.flags.contains(QStringLiteral("clear"))) {
        const MaybeError failure = book.ClearHistory();
        tellNotices(book);
        return failure ? fail(failure->message) : Success;
    }
    QString text;
    MaybeError failure;
    if (a.flags.contains(QStringLiteral("removed"))) {
        QList<BookModule::RemovedPerson> removed;
        failure = book.ReadRemoved(removed);
        for (const BookModule::RemovedPerson &gone : std::as_const(removed))
            text += QStringLiteral("%1\t%2\t%3\n").arg(whenText(gone.when), gone.command, gone.person.key());
    } else {
        failure = book.ReadHistory([&](const HistoryEntry &entry) {
            const QString what = entry.command == QLatin1String("Undo") || entry.command == QLatin1String("Redo")
                                     ? QStringLiteral("%1 %2").arg(entry.command, entry.label)
                                     : entry.label;
            text += QStringLiteral("%1\t%2\t%3\n").arg(whenText(entry.when), what, entry.keys.join(QStringLiteral("; ")));
            return true;
        });
    }
    tellNotices(book);
    print(stdout, text);
    return failure ? fail(failure->message) : Success;
}

int takeBackCommand(const QStringList &arguments, bool redo)
{
    const QString command = redo ? QStringLiteral("redo") : QStringLiteral("undo");
    const Arguments a(arguments, {}, {});
    if (auto status = misused(command, a, 1, 1, QStringLiteral("one book")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    QString label;
    const BookOutcome outcome = redo ? book.Redo(&label) : book.Undo(&label);
    tellNotices(book);
    if (outcome.kind == BookOutcome::NotFound)
        return fail(QStringLiteral("%1: nothing to %2").arg(book.BookPath, command));
    if (outcome.kind != BookOutcome::Done)
        return fail(outcome.error.message);
    print(stdout, QStringLiteral("%1 %2\n").arg(redo ? QStringLiteral("Redid") : QStringLiteral("Undid"), label));
    return Success;
}

int restoreCommand(const QStringList &arguments)
{
    const Arguments a(arguments, {}, {});
    if (auto status = misused(QStringLiteral("restore"), a, 2, 2, QStringLiteral("a book and a key")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    const QString key = a.positional.at(1).trimmed();
    QList<BookModule::RemovedPerson> removed;
    if (auto failure = book.ReadRemoved(removed))
        return fail(failure->message);
    const auto found = std::find_if(removed.cbegin(), removed.cend(),
                                    [&](const BookModule::RemovedPerson &gone) { return gone.person.key() == key; });
    if (found == removed.cend())
        return fail(QStringLiteral("%1: no removed person has the key \"%2\" (\"tollimer-tool history %1 --removed\" "
                                   "lists them)").arg(book.BookPath, key));
    QString restoredAs;
    const BookOutcome outcome = book.RestorePerson(found->sequence, key, &restoredAs);
    tellNotices(book);
    if (outcome.kind == BookOutcome::Full)
        return fail(QStringLiteral("%1: the book is full").arg(book.BookPath));
    if (outcome.kind != BookOutcome::Done)
        return fail(outcome.error.message.isEmpty() ? QStringLiteral("%1: \"%2\" could not be put back").arg(book.BookPath, key)
                                                    : outcome.error.message);
    print(stdout, QStringLiteral("Restored %1\n").arg(restoredAs));
    return Success;
}

} // namespace

int run(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return usage(QString(), QStringLiteral("no command given"));
    const QString command = arguments.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        print(stdout, Help.at(arguments.size() > 1 && Help.count(arguments.at(1)) ? arguments.at(1) : QString()));
        return Success;
    }
    if (!Help.count(command) || command.isEmpty())
        return usage(QString(), QStringLiteral("unknown command \"%1\"").arg(command));
    const QStringList rest = arguments.mid(1);
    const bool asksHelp = command == QLatin1String("query") ? rest.size() == 1 && (rest.first() == QLatin1String("--help") || rest.first() == QLatin1String("-h"))
                                                            : rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"));
    if (asksHelp) {
        print(stdout, Help.at(command));
        return Success;
    }
    if (command == QLatin1String("list"))
        return list(rest);
    if (command == QLatin1String("show"))
        return show(rest);
    if (command == QLatin1String("export"))
        return exportCommand(rest);
    if (command == QLatin1String("import"))
        return importCommand(rest);
    if (command == QLatin1String("sync"))
        return sync(rest);
    if (command == QLatin1String("history"))
        return historyCommand(rest);
    if (command == QLatin1String("undo") || command == QLatin1String("redo"))
        return takeBackCommand(rest, command == QLatin1String("redo"));
    if (command == QLatin1String("restore"))
        return restoreCommand(rest);
    if (command == QLatin1String("query"))
        return query(rest);
    if (command == QLatin1String("conflicts"))
        return conflicts(rest);
    return check(rest);
}

} // namespace ToolCommands
