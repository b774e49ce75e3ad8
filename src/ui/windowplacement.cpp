#include "windowplacement.h"

#include "twips.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

QPoint outerTopLeft(const QWidget *window)
{
    // For a top-level window pos() is the frame's corner.
    return Twips::fromPixels(window->pos());
}

void moveOuterTopLeft(QWidget *window, QPoint twips)
{
    window->move(Twips::toPixels(twips));
}

void placeBeside(QWidget *dialog, QPoint ownerTwips)
{
    moveOuterTopLeft(dialog, ownerTwips + QPoint(DialogOffset, DialogOffset));
}

QPoint onSomeScreen(QPoint twips, const QWidget *window, QPoint fallback)
{
    const QSize size = window->frameGeometry().size().expandedTo(window->sizeHint());
    const QRect outer(Twips::toPixels(twips), size);
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        if (screen->geometry().intersects(outer))
            return twips;
    }
    // No screen at all says nothing about where the window belongs; leave it be.
    return screens.isEmpty() ? twips : fallback;
}

} // namespace WindowPlacement
