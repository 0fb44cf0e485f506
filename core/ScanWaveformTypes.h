// Plain types shared by the scan geometry, the waveform generator and the raw
// section store. Kept apart from the main window so that the algorithms over
// them build and test without any widget.
#pragma once

// One level of the zoom stack, in micrometres, origin at the top-left corner of
// the full field. Width = Right - Left, Height = Bottom - Top.
struct TScanArea {
    double Left = 0.0;
    double Right = 0.0;
    double Top = 0.0;
    double Bottom = 0.0;
    double Width = 0.0;
    double Height = 0.0;
};

// The zoom stack holds the full field at level 0 and one level per zoom in.
inline constexpr int kNumScanAreaLevels = 100;

// The item index of the image mode list.
enum TImageMode : int {
    imXY = 0,
    imXYZStack = 1,
    imXTLineScan = 2,
    imXZ = 3,
    imPathLineScan = 4,
    imPointScan = 5,
};
