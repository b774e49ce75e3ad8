#pragma once

#include "storage/bookmodule.h"
#include "toolcommands.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>
#include <optional>

// What the tool's commands share: printing, failing with a status, and reading their arguments.
namespace ToolCommands {

inline const QString Name = QStringLiteral("tollimer-tool");

// The text "--help" prints for a command, or for the tool when `command` is empty; an empty
// text for a command the tool does not know.
[[nodiscard]] QString helpText(const QString &command);

void print(FILE *stream, const QString &text);
int fail(const QString &message, int status = Problems);
int usage(const QString &command, const QString &message);

// Splits arguments into positional ones and options; `valued` options take the next argument.
struct Arguments {
    QStringList positional;
    std::map<QString, QString> values;
    QStringList flags;
    QString error;

    Arguments(const QStringList &arguments, const std::map<QString, QString> &valued,
              const std::map<QString, QString> &switches);
};

// The exit status for arguments that do not fit `command`, or none when they do.
std::optional<int> misused(const QString &command, const Arguments &a, qsizetype least, qsizetype most,
                           const QString &expected);
bool readFile(const QString &path, QByteArray &bytes, QString &error);
// What the book has to tell that is no failure (a journal kept aside), on standard error.
void tellNotices(BookModule &book);
// Opens an existing book; the window creates missing books, but only import does so here.
// Answers the exit status when that fails.
std::optional<int> openExisting(BookModule &book, const QString &path);

// The commands, each given the arguments after its name.
int list(const QStringList &arguments);
int show(const QStringList &arguments);
int check(const QStringList &arguments);
int query(const QStringList &arguments);
int exportCommand(const QStringList &arguments);
int importCommand(const QStringList &arguments);
int sync(const QStringList &arguments);
int conflicts(const QStringList &arguments);
int historyCommand(const QStringList &arguments);
int takeBackCommand(const QStringList &arguments, bool redo);
int restoreCommand(const QStringList &arguments);
int addCommand(const QStringList &arguments);
int editCommand(const QStringList &arguments);
int removeCommand(const QStringList &arguments);
int duplicatesCommand(const QStringList &arguments);
int mergeCommand(const QStringList &arguments);

} // namespace ToolCommands
