#pragma once

#include <QStringList>

// The commands of tollimer-tool: list, show, export, import, check, query and sync on a book, for
// scripts and mail programs.
// Exit status 0 on success, 1 when problems were found or nothing was done, 2 on bad usage.
namespace ToolCommands {

enum Status { Success = 0, Problems = 1, Usage = 2 };

[[nodiscard]] int run(const QStringList &arguments);

} // namespace ToolCommands
