#pragma once

#include <QList>
#include <QString>

class QLabel;

// A caption the user chose can be longer than the label the design gives it, and the text box
// beside it leaves no room to grow to the right. fitCaptions shows captions whole without
// moving their labels or widening them: on one line in the label's font when it fits;
// otherwise broken into lines at a space or after a hyphen, never inside a word, at the largest
// size, down to a still readable one, whose lines fit the label's width and `height` pixels,
// the label then taking that height. A caption that fits at no size (a single word too long
// for a line) shows as much as fits, ends in "…", and gives the whole text as a tooltip.
struct CaptionRow {
    QLabel *label;
    QString caption;
    int height;
};

// The labels of `rows` share one size: the smallest that any caption shown whole needs.
void fitCaptions(const QList<CaptionRow> &rows);

inline void fitCaption(QLabel *label, const QString &caption, int height)
{
    fitCaptions({{label, caption, height}});
}
