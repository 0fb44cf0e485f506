// The selected region is kept as inclusive left, top, right and bottom
// coordinates. QRect::normalized() moves swapped edges by one pixel, so the
// order is restored by swapping the coordinates themselves.
#pragma once

#include <QRect>
#include <algorithm>

inline QRect OrderedRegion(const QRect& r)
{
    return QRect(QPoint(std::min(r.left(), r.right()), std::min(r.top(), r.bottom())),
                 QPoint(std::max(r.left(), r.right()), std::max(r.top(), r.bottom())));
}
