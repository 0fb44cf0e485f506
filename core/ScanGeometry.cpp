/*
 * Turns a zoom command and a pixel selection into the area a scan covers, and an area into the
 * pixel size of its image. Areas form a stack indexed by level, with the full field at 0. Zooming
 * in writes only the entry above the current level, so the wider areas below it stay intact for
 * zooming out.
 */
#include "core/ScanGeometry.h"

#include <algorithm>
#include <cmath>

#include "core/Rounding.h"
#include "core/ScanModes.h"

namespace {
// Edges are inclusive: on a 500-pixel-wide frame, 0 to 499 spans the full width. Such a selection
// keeps the level, as zooming into it would gain nothing.
bool SelectionIsWholeFrame(const ImageSelection& s, int frameWidth, int frameHeight)
{
    return s.left <= 0 && s.top <= 0 && s.right >= frameWidth - 1 && s.bottom >= frameHeight - 1;
}
} // namespace

TScanArea FullFieldScanArea(double fullFieldWidthMicrons)
{
    const double f = fullFieldWidthMicrons;
    return {0.0, f, 0.0, f, f, f};
}

int ChangeZoomLevel(std::array<TScanArea, kNumScanAreaLevels>& areas, int level, ZoomAction zoom,
                    const ImageSelection& selection, int frameWidth, int frameHeight, double micronsPerPixelX,
                    double micronsPerPixelY)
{
    if (zoom == ZoomAction::FullField) return 0;
    if (zoom == ZoomAction::ZoomOut) return std::max(level - 1, 0);
    if (zoom != ZoomAction::ZoomIn || SelectionIsWholeFrame(selection, frameWidth, frameHeight)) return level;
    // The stack has no level beyond the last: zooming further rescans the current one.
    if (level >= kNumScanAreaLevels - 1) return level;
    // A selection one pixel wide would give an area of no width: nothing to scan.
    if (selection.right <= selection.left) return level;
    // Offsets start from the current area's corner, so nested zooms add up: Left 100 um and a
    // selection starting at pixel 50 with 0.2 um pixels give 110 um. The pitches must be those of
    // the frame the selection was drawn on.
    const TScanArea& current = areas[level];
    TScanArea& next = areas[level + 1];
    next.Left = current.Left + selection.left * micronsPerPixelX;
    next.Right = current.Left + selection.right * micronsPerPixelX;
    next.Top = current.Top + selection.top * micronsPerPixelY;
    next.Bottom = current.Top + selection.bottom * micronsPerPixelY;
    next.Width = next.Right - next.Left;
    next.Height = next.Bottom - next.Top;
    return level + 1;
}

FrameSize ComputeFrameSize(const FrameSizeRequest& request, const TScanArea& area)
{
    FrameSize frame;
    const int lineWidth = request.hiRes ? request.hrFrameWidth : request.fastFrameWidth;
    frame.width = std::max(lineWidth, 1);
    const ScanModeTraits& traits = TraitsOf(request.mode);
    if (traits.RowsAreTime) {
        frame.height = std::max(RoundHalfEven(request.lineScanLines), 1);
        return frame;
    }
    if (traits.RowsAreFocusSteps) {
        frame.height = std::max(RoundHalfEven(request.numZSections), 1);
        return frame;
    }
    // An area without width counts as square, which avoids dividing by zero.
    const double aspect = area.Width > 0.0 ? area.Height / area.Width : 1.0;
    const int natural = std::max(RoundHalfEven(frame.width * aspect), 1);
    // Fast scans cap the rows and widen their pitch instead, so the whole area is still covered:
    // 500 natural rows capped at 100 give a heightScale of 5. A cap of 0 or less is ignored.
    if (!request.hiRes && natural > request.fastFrameHeight && request.fastFrameHeight > 0) {
        frame.heightScale = static_cast<double>(natural) / request.fastFrameHeight;
        frame.height = request.fastFrameHeight;
    } else {
        frame.height = natural;
    }
    return frame;
}
