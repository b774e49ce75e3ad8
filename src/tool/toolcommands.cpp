/*
 * Routes the first argument to the command of that name, passing along the rest of the arguments.
 * Help requests are handled before any command runs. helpText also serves as the list of known
 * commands: a name with empty help text is refused with the usage status. Each command returns its
 * own exit status, and run passes it on unchanged.
 */
#include "toolcommands.h"
#include "toolsupport.h"

namespace ToolCommands {

int run(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return usage(QString(), QStringLiteral("no command given"));
    const QString command = arguments.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        // "help NAME" prints that command's help only when NAME is known; for an unknown or
        // missing name it prints the general help.
        print(stdout, helpText(arguments.size() > 1 && !helpText(arguments.at(1)).isEmpty() ? arguments.at(1) : QString()));
        return Success;
    }
    if (command.isEmpty() || helpText(command).isEmpty())
        return usage(QString(), QStringLiteral("unknown command \"%1\"").arg(command));
    const QStringList rest = arguments.mid(1);
    // The query text may itself be "-h", so query shows its help only when that is its only
    // argument; "query book -h" searches for "-h". Every other command shows its help when -h or
    // --help appears anywhere.
    const bool asksHelp = command == QLatin1String("query") ? rest.size() == 1 && (rest.first() == QLatin1String("--help") || rest.first() == QLatin1String("-h"))
                                                            : rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"));
    if (asksHelp) {
        print(stdout, helpText(command));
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
    if (command == QLatin1String("add"))
        return addCommand(rest);
    if (command == QLatin1String("edit"))
        return editCommand(rest);
    if (command == QLatin1String("remove"))
        return removeCommand(rest);
    if (command == QLatin1String("duplicates"))
        return duplicatesCommand(rest);
    if (command == QLatin1String("merge"))
        return mergeCommand(rest);
    if (command == QLatin1String("conflicts"))
        return conflicts(rest);
    // check is reached by elimination: any known name not matched above ends up here.
    return check(rest);
}

} // namespace ToolCommands
