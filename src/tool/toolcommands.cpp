#include "toolcommands.h"

#include "storage/bookcheck.h"
#include "exchange/bookexchange.h"
#include "exchange/exchangeperson.h"
#include "storage/keyorder.h"
#include "sync/keyring.h"
#include "sync/syncconflicts.h"
#include "sync/syncengine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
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
        "Usage: tollimer-tool export BOOK [-f vcard|csv] [--vcard-version 4.0|3.0] [--key KEY] [-o FILE]\n"
        "Writes every person, or the one with KEY, to standard output or FILE (\"-\" is standard output).\n"
        "  -f, --format FORMAT       vcard (the default) or csv\n"
        "      --vcard-version V     4.0 (the default) or 3.0\n"
        "  -k, --key KEY             only this person\n"
        "  -o, --output FILE         write FILE instead of standard output\n\n"
        "Examples:\n  tollimer-tool export Friends.TLM -o friends.vcf\n"
        "  tollimer-tool export Friends.TLM -f csv > friends.csv\n")},
    {QStringLiteral("import"), QStringLiteral(
        "Usage: tollimer-tool import BOOK FILE... [-f vcard|csv] [--dry-run] [-v]\n"
        "Adds the persons of each FILE (\"-\" is standard input) to BOOK, which is created when missing.\n"
        "The format follows the file's extension (.vcf, .csv) or its content unless -f names it.\n"
        "A person whose key the book already has is refused. All persons are added, or none.\n"
        "What was refused, changed or dropped on the way is told on standard error.\n"
        "  -f, --format FORMAT       vcard or csv, for every FILE\n"
        "  -n, --dry-run             tell what would happen; change nothing\n"
        "  -v, --verbose             tell the summary also when all went well\n\n"
        "Examples:\n  tollimer-tool import Friends.TLM phone.vcf\n"
        "  tollimer-tool import --dry-run Friends.TLM contacts.csv\n")},
    {QStringLiteral("check"), QStringLiteral(
        "Usage: tollimer-tool check BOOK\n"
        "Reads BOOK and reports a count that the file cannot hold, empty and duplicate keys, and bytes\n"
        "that belong to no person. Changes nothing. Exit status 1 when problems were found.\n\n"
        "Example:\n  tollimer-tool check Friends.TLM && echo fine\n")},
    {QStringLiteral("sync"), QStringLiteral(
        "Usage: tollimer-tool sync BOOK [URL] [--user NAME] [--password-file FILE] [--dry-run] [--insecure-http] [-v]\n"
        "Makes BOOK and an address book on a CardDAV server the same, both ways. URL, the server's or the\n"
        "address book's address, is needed the first time; it is kept in BOOK-sync beside the book with the\n"
        "user name. The book is created when missing. The password comes from FILE (its first line), from\n"
        "the environment variable TOLLIMER_PASSWORD, or from the desktop's keyring.\n"
        "A person changed on both sides keeps both changes; where both changed the same field the\n"
        "server's value goes into the book and the book's is kept in BOOK-conflicts.vcf.\n"
        "  -u, --user NAME           the user name on the server\n"
        "      --password-file FILE  read the password from FILE\n"
        "  -n, --dry-run             tell what would happen; change nothing\n"
        "  -v, --verbose             name every person the sync reached (else the first ten of each kind)\n"
        "      --insecure-http       allow plain http to this server (the password and the contacts\n"
        "                            travel unencrypted); loopback addresses need no permission\n"
        "Exit status: 0 in sync, 1 conflicts or refusals reported, 2 bad usage, server unreachable or\n"
        "login refused.\n\n"
        "Examples:\n  tollimer-tool sync Friends.TLM https://dav.example.org/ --user anna\n"
        "  tollimer-tool sync Friends.TLM\n")},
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
                       {"-k", "key"}, {"--key", "key"}, {"--vcard-version", "version"}},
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

int importCommand(const QStringList &arguments)
{
    const Arguments a(arguments, {{"-f", "format"}, {"--format", "format"}},
                      {{"-n", "dry-run"}, {"--dry-run", "dry-run"}, {"-v", "verbose"}, {"--verbose", "verbose"}});
    if (auto status = misused(QStringLiteral("import"), a, 2, arguments.size(), QStringLiteral("a book and at least one file")))
        return *status;
    std::optional<BookExchange::Format> format;
    if (const auto f = a.values.find(QStringLiteral("format")); f != a.values.end()) {
        format = BookExchange::formatNamed(f->second);
        if (!format)
            return usage(QStringLiteral("import"), QStringLiteral("unknown format \"%1\"").arg(f->second));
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

// The password for `user` at `host`: from the file, the environment, or the keyring.
std::optional<int> password(const Arguments &a, const QString &user, const QString &host, QString &password)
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
                       {"-v", "verbose"}, {"--verbose", "verbose"}});
    if (auto status = misused(QStringLiteral("sync"), a, 1, 2, QStringLiteral("a book and, the first time, an address")))
        return *status;
    SyncEngine::Options options;
    options.bookPath = a.positional.first();
    if (a.positional.size() > 1) {
        options.url = QUrl::fromUserInput(a.positional.at(1));
        if (!options.url.isValid() || options.url.host().isEmpty())
            return usage(QStringLiteral("sync"), QStringLiteral("\"%1\" is no server address").arg(a.positional.at(1)));
    }
    options.user = a.values.count(QStringLiteral("user")) ? a.values.at(QStringLiteral("user")) : QString();
    options.dryRun = a.flags.contains(QStringLiteral("dry-run"));
    options.insecureHttp = a.flags.contains(QStringLiteral("insecure-http"));
    const auto stored = SyncEngine::storedAccount(options.bookPath);
    const QString user = !options.user.isEmpty() ? options.user : stored ? stored->user : QString();
    const QString host = !options.url.isEmpty() ? options.url.host() : stored ? stored->collection.host() : QString();
    if (auto status = password(a, user, host, options.password))
        return *status;
    SyncEngine engine(options);
    const SyncSummary summary = engine.run();
    // A screenful of names unless all are asked for.
    const int limit = a.flags.contains(QStringLiteral("verbose")) ? -1 : 10;
    print(summary.exitStatus() == Usage ? stderr : stdout, summary.text(limit));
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
    if (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"))) {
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
    if (command == QLatin1String("conflicts"))
        return conflicts(rest);
    return check(rest);
}

} // namespace ToolCommands
