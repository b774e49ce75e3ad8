#pragma once

#include <QString>
#include <QStringList>

namespace CommandLine {

// The arguments exactly as the process received them. Read before the toolkit starts, which
// would otherwise take its own options (-reverse, -style, ...) out of a book's path.
[[nodiscard]] QStringList arguments(int argc, const char *const *argv);

// Everything after the program's name as one string, the arguments joined by single spaces,
// so that a book path with spaces works whether or not the shell quoted it.
[[nodiscard]] QString bookPath(const QStringList &arguments);

// The name part of a path, without its directories.
[[nodiscard]] QString fileTitle(const QString &path);

} // namespace CommandLine
