/*
 * Gives the tool's commands their shared output and argument handling. Text goes to a stream in
 * the local encoding, and failures and usage errors print after the tool's name and hand back an
 * exit status. Arguments splits a command line into positional arguments, option values and flags,
 * and misused turns its error or a wrong count of positional arguments into the usage status.
 * openExisting checks that the path is a file, loads the book's header and passes its notices to
 * standard error.
 */
#include "toolsupport.h"

#include <QFile>
#include <QFileInfo>

namespace ToolCommands {

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    // The bytes are written as they are, so a "%" in the text is never read as a format.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

int fail(const QString &message, int status)
{
    print(stderr, QStringLiteral("%1: %2\n").arg(Name, message));
    return status;
}

int usage(const QString &command, const QString &message)
{
    // fail's status is dropped; usage answers Usage itself after the hint. For command "sync" the
    // hint reads: Try "tollimer-tool sync --help".
    fail(message, Usage);
    print(stderr, QStringLiteral("Try \"%1 %2--help\".\n").arg(Name, command.isEmpty() ? QString() : command + QLatin1Char(' ')));
    return Usage;
}

Arguments::Arguments(const QStringList &arguments, const std::map<QString, QString> &valued,
                     const std::map<QString, QString> &switches)
{
    bool onlyPositional = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        // A lone "-" stays positional because it names standard input, as readFile shows; after
        // "--" every argument is positional.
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
        // Only long options take "name=value": "--user=ann" becomes "--user" with the value "ann".
        // "-u=ann" is looked up whole and is unknown.
        if (argument.startsWith(QLatin1String("--")) && equals > 0) {
            inlineValue = argument.mid(equals + 1);
            argument.truncate(equals);
        }
        // The maps go from the text typed to the stored name, so "-u" and "--user" both fill
        // values["user"]. A repeated option overwrites the earlier value, and a repeated switch
        // appends its flag again.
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
        // Parsing stops at the first error, so the members hold only what came before it.
        if (!error.isEmpty())
            return;
    }
}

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
    // The comma expression sets the file name before opening, and "-" opens standard input
    // instead.
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (opened)
        bytes = file.readAll();
    // A read error after a successful open also answers false.
    if (!opened || file.error() != QFileDevice::NoError) {
        error = QStringLiteral("%1: %2").arg(standardInput ? QStringLiteral("standard input") : path, file.errorString());
        return false;
    }
    return true;
}

void tellNotices(BookModule &book)
{
    for (const QString &notice : book.takeNotices())
        print(stderr, QStringLiteral("%1: %2\n").arg(Name, notice));
}

std::optional<int> openExisting(BookModule &book, const QString &path)
{
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("%1: %2").arg(path, QFileInfo::exists(path) ? QStringLiteral("not a file") : QStringLiteral("no such file")));
    book.BookPath = path;
    const MaybeError failure = book.LoadHeader();
    tellNotices(book);
    // The notices print even when loading fails, before the failure message.
    if (failure)
        return fail(failure->message);
    return std::nullopt;
}

} // namespace ToolCommands
