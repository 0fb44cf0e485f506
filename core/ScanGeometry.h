// The scan-area stack and frame sizes as plain functions: which part of the
// field a new scan covers and how many pixels and rows its image has.
#pragma once

#include <array>

#include "core/ScanWaveformTypes.h"

// Which area a new scan covers, from the zoom stack.
enum class ZoomAction { FullField, ZoomOut, SameArea, ZoomIn };

struct ImageSelection {
    int left = 0, top = 0, right = 0, bottom = 0; // image pixels, inclusive, normalised
};

struct FrameSizeRequest {
    TImageMode mode = imXY;
    bool hiRes = false;
    int fastFrameWidth = 500;
    int fastFrameHeight = 100;
    int hrFrameWidth = 1000;
    double lineScanLines = 1000; // XT mode rows
    double numZSections = 10;    // XZ mode rows
};

struct FrameSize {
    int width = 1;
    int height = 1;
    double heightScale = 1.0;
};

TScanArea FullFieldScanArea(double fullFieldWidthMicrons);

// Moves the zoom level for a scan command: to the full field, one level out,
// the same area, or into the selection (drawn on a frame of the given size and
// pixel pitch). Returns the new level; writes the next level when zooming in.
int ChangeZoomLevel(std::array<TScanArea, kNumScanAreaLevels>& areas, int level, ZoomAction zoom,
                    const ImageSelection& selection, int frameWidth, int frameHeight, double micronsPerPixelX,
                    double micronsPerPixelY);

// Frame width, height and row pitch for the image mode and the current area.
FrameSize ComputeFrameSize(const FrameSizeRequest& request, const TScanArea& area);
