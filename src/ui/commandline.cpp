/*
 * Turns argv into strings decoded as file names, joins everything after the program's name into a
 * book path, and takes a path's file name.
 */
#include "commandline.h"

#include <QFile>
#include <QFileInfo>

namespace CommandLine {

QStringList arguments(int argc, const char *const *argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QFile::decodeName(argv[i]));
    return list;
}

QString bookPath(const QStringList &arguments)
{
    return arguments.mid(1).join(QLatin1Char(' '));
}

QString fileTitle(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace CommandLine
