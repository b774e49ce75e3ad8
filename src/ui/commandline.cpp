#include "commandline.h"

#include <QFileInfo>

namespace CommandLine {

QString bookPath(const QStringList &arguments)
{
    return arguments.mid(1).join(QLatin1Char(' '));
}

QString fileTitle(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace CommandLine
