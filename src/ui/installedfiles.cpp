/*
 * Lists the folders that may hold one kind of installed data, then returns the first file of a
 * given name found among them, tried in that order.
 */
#include "installedfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace InstalledFiles {

QStringList searchPath(const QString &name)
{
    // cleanPath folds the "/..", so a program in /usr/bin asking for "help" gets
    // /usr/share/tollimer/help.
    QStringList dirs = {QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tollimer/") + name)};
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        dirs.append(data + QStringLiteral("/tollimer/") + name);
    return dirs;
}

QString find(const QString &name, const QString &fileName)
{
    for (const QString &dir : searchPath(name)) {
        const QFileInfo file(dir + QLatin1Char('/') + fileName);
        // isFile skips a missing entry and a folder of that name.
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return {};
}

} // namespace InstalledFiles
