/*
 * Sets the busy pointer while an Hourglass lives; restore lifts it at most once.
 */
#include "hourglass.h"

#include <QCursor>
#include <QGuiApplication>

Hourglass::Hourglass()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

Hourglass::~Hourglass()
{
    restore();
}

void Hourglass::restore()
{
    if (m_shown) {
        // Each call pops one entry from Qt's override-cursor stack, so the m_shown flag keeps
        // restore and the destructor from popping more than the constructor pushed.
        QGuiApplication::restoreOverrideCursor();
        m_shown = false;
    }
}
