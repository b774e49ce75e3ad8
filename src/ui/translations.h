#pragma once

#include <QStringList>

// The user's language. The designed English texts are the source texts; a translation for the
// system's language is loaded only where one exists, so adding one needs no change to the code.
namespace Translations {

// Where a translation (tollimer_<language>.qm) is looked for, first found wins: beside the
// installed program (<prefix>/share/tollimer/translations), the desktop's data directories
// (tollimer/translations in each), then the program's own resources (:/i18n).
[[nodiscard]] QStringList searchPath();

// Installs the first translation for QLocale::system() found in `dirs`, with Qt's own texts
// for the same language so that the file dialogs' buttons match. Answers whether one was found.
bool install(const QStringList &dirs = searchPath());

} // namespace Translations
