// The scale bar drawn on the image: a round length in micrometres (1, 2 or 5
// times a power of ten) that takes up a readable part of the view.
#pragma once

struct ScaleBar {
    double Microns = 0.0; // 0: no bar fits
    int Pixels = 0;       // its length in bitmap pixels
};

// The longest round length no longer than a fifth of the view's width, for a
// view `viewPixels` bitmap pixels wide at `micronsPerPixel`. No bar (Microns
// 0) for a view or pixel size that is not positive, or when even the shortest
// round length would be under 2 pixels or the longest over the view.
ScaleBar ChooseScaleBar(double micronsPerPixel, int viewPixels);
