#pragma once

#include <QPoint>

class QWidget;

// Positions of top-level windows are those of their outer frame, in twips.
namespace WindowPlacement {

// Every dialog opens this far right of and below the main window's outer corner.
constexpr int DialogOffset = 175;

[[nodiscard]] QPoint outerTopLeft(const QWidget *window);
void moveOuterTopLeft(QWidget *window, QPoint twips);

// Places `dialog` DialogOffset twips right of and below `ownerTwips`.
void placeBeside(QWidget *dialog, QPoint ownerTwips);

// `twips` unchanged when a window of the given outer size there would show on some screen,
// `fallback` when it would lie wholly off every screen.
[[nodiscard]] QPoint onSomeScreen(QPoint twips, const QWidget *window, QPoint fallback);

} // namespace WindowPlacement
