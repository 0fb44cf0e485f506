// The zoom stack of the scan engine: the full field at level 0 and one level
// per zoom in, the level in use, and how a scan command moves between them.
// It outlives single scans (a zoom in goes on from the last frame's area) and
// comes back whole with a stored section.
#pragma once

#include <array>

#include "core/ScanGeometry.h"
#include "core/ScanWaveformTypes.h"

class ZoomStack {
public:
    // The stack starts again from the full field of this width.
    void Reset(double fullFieldWidthMicrons);
    // Starts again when the full field's width has changed since.
    void FollowFullField(double fullFieldWidthMicrons);
    // Moves the level for a scan command; a selection is in pixels of the
    // last frame (its size and pitch given).
    void Change(ZoomAction zoom, const ImageSelection& selection, int frameWidth, int frameHeight,
                double micronsPerPixelX, double micronsPerPixelY);
    // The stack and level as a stored section holds them.
    void Restore(const std::array<TScanArea, kNumScanAreaLevels>& areas, int level);

    const TScanArea& Area() const { return areas_[level_]; }
    int Level() const { return level_; }
    const std::array<TScanArea, kNumScanAreaLevels>& Areas() const { return areas_; }

private:
    std::array<TScanArea, kNumScanAreaLevels> areas_{};
    int level_ = 0;
};
