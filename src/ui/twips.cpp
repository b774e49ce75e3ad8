/*
 * Converts between twips and pixels at 15 twips per pixel.
 */
#include "twips.h"

#include <QtMath>

namespace Twips {

int toPixels(int twips)
{
    // Dividing as double lets qRound pick the nearest pixel: 22 twips is 1.47, giving 1; 23 is
    // 1.53, giving 2; -23 gives -2.
    return qRound(double(twips) / PerPixel);
}

int fromPixels(int pixels)
{
    // Exact, since every pixel is a whole 15 twips.
    return pixels * PerPixel;
}

QPoint toPixels(QPoint twips)
{
    return {toPixels(twips.x()), toPixels(twips.y())};
}

QPoint fromPixels(QPoint pixels)
{
    return {fromPixels(pixels.x()), fromPixels(pixels.y())};
}

QSize size(int width, int height)
{
    return {toPixels(width), toPixels(height)};
}

} // namespace Twips

QRect twips(int left, int top, int width, int height)
{
    // Position and size are rounded separately, each from its own twips.
    return {QPoint(Twips::toPixels(left), Twips::toPixels(top)), Twips::size(width, height)};
}
