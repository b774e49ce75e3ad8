#pragma once

class QLabel;
class QString;

// A caption the user chose can be longer than the label the design gives it, and the text box
// beside it leaves no room to grow to the right. fitCaption shows it whole without moving the
// label or widening it: on one line in the label's font when it fits; otherwise broken into
// lines at the largest size, down to a still readable one, whose lines fit the label's width
// and `height` pixels, the label then taking that height. A caption that fits at no size
// shows as much as fits, ends in "…", and gives the whole text as a tooltip.
void fitCaption(QLabel *label, const QString &caption, int height);
