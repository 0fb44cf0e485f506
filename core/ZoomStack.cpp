/*
 * Keeps the scan areas in an array indexed by zoom level, with level_ picking the one in use.
 */
#include "core/ZoomStack.h"

void ZoomStack::Reset(double fullFieldWidthMicrons)
{
    // Only level 0 is rewritten; deeper entries keep their old contents.
    areas_[0] = FullFieldScanArea(fullFieldWidthMicrons);
    level_ = 0;
}

void ZoomStack::FollowFullField(double fullFieldWidthMicrons)
{
    // The comparison is exact: any change of width, however small, drops the current zoom.
    if (areas_[0].Width != fullFieldWidthMicrons) Reset(fullFieldWidthMicrons);
}

void ZoomStack::Change(ZoomAction zoom, const ImageSelection& selection, int frameWidth, int frameHeight,
                       double micronsPerPixelX, double micronsPerPixelY)
{
    level_ = ChangeZoomLevel(areas_, level_, zoom, selection, frameWidth, frameHeight, micronsPerPixelX,
                             micronsPerPixelY);
}

void ZoomStack::Restore(const std::array<TScanArea, kNumScanAreaLevels>& areas, int level)
{
    areas_ = areas;
    level_ = level; // the raw file's reader has checked it lies in the stack
}
