#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Window designs are measured in twips, 1440 to the inch. At Qt's logical 96 dpi one
// device-independent pixel is 15 twips. Every conversion goes through here, with one
// rounding rule: to the nearest pixel, halves away from zero.
namespace Twips {

constexpr int PerPixel = 15;

[[nodiscard]] int toPixels(int twips);
[[nodiscard]] int fromPixels(int pixels);
[[nodiscard]] QPoint toPixels(QPoint twips);
[[nodiscard]] QPoint fromPixels(QPoint pixels);
[[nodiscard]] QSize size(int width, int height);

} // namespace Twips

[[nodiscard]] QRect twips(int left, int top, int width, int height);
