#pragma once

class QWidget;

// The designs were measured for a smaller font than most Linux desktops use. A caption that
// does not fit its designed width grows to the right into free space, up to the next control
// beside it or the window's margin, rather than being cut off; nothing else moves.
void widenToText(QWidget *control);
