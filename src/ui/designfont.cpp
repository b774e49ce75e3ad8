/*
 * Builds an 8-point condensed sans serif with a sans-serif style hint and makes it the
 * application's font.
 */
#include "designfont.h"

#include <QApplication>

namespace DesignFont {

QFont font()
{
    QFont design(QStringLiteral("DejaVu Sans Condensed"), 8);
    design.setStyleHint(QFont::SansSerif);
    return design;
}

void apply()
{
    QApplication::setFont(font());
}

} // namespace DesignFont
