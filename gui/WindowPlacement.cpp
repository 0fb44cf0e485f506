/*
 * Works out the window's rectangle in a fixed order: the frame's margins come off the area, the
 * size is settled, and the position is fitted last because it depends on that size.
 */
#include "gui/WindowPlacement.h"

#include <algorithm>

namespace {

// The start of an extent `length` long inside [first, last], as near `wanted` as fits.
int Inside(int wanted, int length, int first, int last)
{
    // An extent longer than the room would put the upper bound below the lower; std::max keeps
    // them in order. With 0 to 99 and length 120, last - length + 1 is -20, so the start is 0.
    return std::clamp(wanted, first, std::max(first, last - length + 1));
}

} // namespace

QRect PlaceMainWindow(const QRect& available, const QMargins& frame, const QRect& saved, QSize preferred, QSize minimum)
{
    const QRect room = available.marginsRemoved(frame);
    const bool hasSaved = saved.isValid();
    const QSize size = (hasSaved ? saved.size() : preferred).boundedTo(room.size()).expandedTo(minimum);
    const QPoint wanted = hasSaved ? saved.topLeft() : QPoint(room.center().x() - size.width() / 2, room.top());
    return QRect(QPoint(Inside(wanted.x(), size.width(), room.left(), room.right()),
                        Inside(wanted.y(), size.height(), room.top(), room.bottom())),
                 size);
}
