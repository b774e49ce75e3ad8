/*
 * Only on Unix other than macOS, reports a missing display when the platform is unset, xcb or
 * wayland and neither DISPLAY nor WAYLAND_DISPLAY is set. Everywhere else it answers empty.
 */
#include "displaycheck.h"

#include <QtGlobal>

namespace DisplayCheck {

QString missingDisplayReason()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool needsDisplay = platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))
                              || platform.startsWith(QLatin1String("wayland"));
    if (needsDisplay && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("Tollimer needs a graphical desktop, but no display was found "
                              "(neither DISPLAY nor WAYLAND_DISPLAY is set).");
#endif
    return {};
}

} // namespace DisplayCheck
