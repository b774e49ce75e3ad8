/*
 * Hands the command line to the tool's commands, without the program's own name, and exits with
 * the status they return.
 */
#include "tool/toolcommands.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return ToolCommands::run(arguments);
}
