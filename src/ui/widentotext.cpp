/*
 * Widens a control toward its size hint, but no further than the parent's right margin or the
 * nearest sibling that overlaps it vertically and starts at or right of its right edge.
 */
#include "widentotext.h"

#include "twips.h"

#include <QWidget>

namespace {

constexpr int MarginTwips = 120; // the designs keep this much clear at the right edge
constexpr int GapPixels = 4;

} // namespace

void widenToText(QWidget *control)
{
    QWidget *parent = control->parentWidget();
    if (!parent)
        return;
    const QRect own = control->geometry();
    // 120 twips is 8 pixels in from the parent's right edge.
    int limit = parent->width() - Twips::toPixels(MarginTwips);
    for (const QObject *object : parent->children()) {
        const auto *sibling = qobject_cast<const QWidget *>(object);
        if (!sibling || sibling == control || sibling->isWindow())
            continue;
        const QRect other = sibling->geometry();
        // Strict comparisons, so a sibling that only shares a top or bottom row does not count.
        const bool beside = other.top() < own.bottom() && other.bottom() > own.top();
        if (beside && other.left() >= own.right())
            limit = qMin(limit, other.left() - GapPixels);
    }
    const int wanted = qMin(control->sizeHint().width(), limit - own.left());
    // Never shrinks a control already wider than wanted; the height is kept.
    if (wanted > own.width())
        control->resize(wanted, own.height());
}
