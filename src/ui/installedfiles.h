#pragma once

#include <QString>
#include <QStringList>

// Where the program's installed data lives: beside the program as <prefix>/share/tollimer/NAME
// (also in a build tree, which puts it there), then in each of the desktop's data folders.
namespace InstalledFiles {

// The folders for the data `name` ("translations", "help"), in the order they are tried.
[[nodiscard]] QStringList searchPath(const QString &name);
// The first file `fileName` in those folders; empty when there is none.
[[nodiscard]] QString find(const QString &name, const QString &fileName);

// The user's guide as the build renders and installs it.
inline const QString HelpFolder = QStringLiteral("help");
inline const QString GuideFile = QStringLiteral("tollimer-help.html");

} // namespace InstalledFiles
