/*
 * Finds and installs the program's translation for the system locale, trying the folders in order
 * and stopping at the first that loads; only then is Qt's own translation for that locale added as
 * well.
 */
#include "translations.h"

#include "installedfiles.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Translations {

QStringList searchPath()
{
    QStringList dirs = InstalledFiles::searchPath(QStringLiteral("translations"));
    // The compiled-in resources come last, so an installed file takes precedence.
    dirs.append(QStringLiteral(":/i18n"));
    return dirs;
}

bool install(const QStringList &dirs)
{
    const QLocale locale = QLocale::system();
    for (const QString &dir : dirs) {
        // Parented to the application, so an installed translator lives as long as it does; one
        // that fails to load is deleted at once.
        auto *ours = new QTranslator(QCoreApplication::instance());
        // QTranslator tries the locale's UI languages with the prefix and separator, e.g.
        // tollimer_de_DE and then tollimer_de.
        if (!ours->load(locale, QStringLiteral("tollimer"), QStringLiteral("_"), dir)) {
            delete ours;
            continue;
        }
        QCoreApplication::installTranslator(ours);
        // Without our own translation Qt's would mix languages in one window, so it comes second.
        auto *qt = new QTranslator(QCoreApplication::instance());
        if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qt);
        else
            delete qt;
        // True even when Qt's translation is missing; the answer concerns ours alone.
        return true;
    }
    return false;
}

} // namespace Translations
