/*
 * Builds window icons from XPM pictures in compiled-in resources; each icon carries a 32 and a 16
 * pixel file, and every entry point registers the resources first.
 */
#include "icons.h"

// The pictures live in a static library; make sure its resources are registered.
static void registerPictures()
{
    // A function-local static is initialized once, so registration runs only on the first call.
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

QIcon load(const char *name)
{
    registerPictures();
    QIcon icon;
    // For example "spanner" adds ":/icons/spanner-32.xpm" and ":/icons/spanner-16.xpm".
    icon.addFile(QStringLiteral(":/icons/%1-32.xpm").arg(QLatin1String(name)), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/%1-16.xpm").arg(QLatin1String(name)), QSize(16, 16));
    return icon;
}

} // namespace

namespace Icons {

QIcon mainWindow()
{
    return load("cards");
}

QIcon person()
{
    return load("person");
}

QIcon options()
{
    return load("spanner");
}

QIcon about()
{
    return load("bubble");
}

QPixmap mainWindowPicture()
{
    registerPictures();
    return QPixmap(QStringLiteral(":/icons/cards-32.xpm"));
}

} // namespace Icons
