// Where the window system shows a window, asked of the display server itself.
//
// Qt keeps its own copy of a window's position, learnt from the window manager's notices.
// Under a reparenting window manager that copy can be wrong for good: a notice read while
// the manager's frame still sat at the screen's origin reads as 0,0, and a manager that
// then moves only its frame sends no further notice for a window left where it asked to
// be. Anything placed by that copy lands at the screen's corner.
#pragma once

#include <QPoint>

class QWidget;

// The screen position of the top-left corner of the widget's window as the display shows it;
// Qt's own idea where no display server can be asked (offscreen, or a window not made yet).
QPoint shownTopLeft(const QWidget *window);
