#include "windowplacement.h"

#include "twips.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace WindowPlacement {

QPoint outerTopLeft(const QWidget *window)
{
    // For a top-level window pos() is the frame's corner once the window manager has framed it.
    return Twips::fromPixels(window->frameGeometry().topLeft());
}

void moveOuterTopLeft(QWidget *window, QPoint twips)
{
    const QPoint pixels = Twips::toPixels(twips);
    window->move(pixels);
    if (window->isVisible())
        return; // framed already: Qt moves the frame
    // Before a window is mapped Qt hands its position to the window manager as the corner of
    // the client area, and X11 window managers put the title bar above it. Qt asks for the
    // frame's corner instead (north-west gravity) when the position is frame-inclusive at the
    // moment the native window is made; so it is made once more from such a position, to be
    // shown from there. The window must have its final size by now. Where a position cannot
    // be set at all (Wayland) the request is quietly ignored.
    window->winId();
    if (QWindow *handle = window->windowHandle()) {
        handle->destroy();
        handle->setFramePosition(pixels);
    }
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
