/*
 * Paints one palette role light grey; the Window role also needs auto-fill to show.
 */
#include "lightgrey.h"

#include <QWidget>

void paintLightGrey(QWidget *control, QPalette::ColorRole role)
{
    QPalette palette = control->palette();
    palette.setColor(role, QColor(192, 192, 192));
    control->setPalette(palette);
    if (role == QPalette::Window)
        control->setAutoFillBackground(true);
}
