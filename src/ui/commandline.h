#pragma once

#include <QString>
#include <QStringList>

namespace CommandLine {

// Everything after the program's name as one string, the arguments joined by single spaces,
// so that a book path with spaces works whether or not the shell quoted it.
[[nodiscard]] QString bookPath(const QStringList &arguments);

// The name part of a path, without its directories.
[[nodiscard]] QString fileTitle(const QString &path);

} // namespace CommandLine
