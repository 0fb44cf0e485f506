// Where the main window opens: plain rectangles in desktop pixels, so every
// screen size can be tried without a screen.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// The client area of a window that opens inside `available` (a screen less
// its panels) with `frame` (the window manager's border and title) around it.
// A saved placement keeps its size and position as far as the area allows: it
// is shrunk to fit and moved inside. Without one (an invalid rectangle) the
// window takes `preferred`, limited to the area, at the area's top, centred
// across. Nothing is made smaller than `minimum`; an area too small for that
// gets the window at its top-left corner.
QRect PlaceMainWindow(const QRect& available, const QMargins& frame, const QRect& saved, QSize preferred,
                      QSize minimum);
