#include "core/ScaleBar.h"

#include <array>
#include <cmath>

ScaleBar ChooseScaleBar(double micronsPerPixel, int viewPixels)
{
    if (!(micronsPerPixel > 0.0) || !std::isfinite(micronsPerPixel) || viewPixels < 10) return {};
    const double longest = micronsPerPixel * viewPixels / 5.0;
    // The largest power of ten at or below the longest length, then the
    // largest of 5, 2, 1 times it that fits.
    double decade = std::pow(10.0, std::floor(std::log10(longest)));
    double microns = decade;
    for (double step : std::array{5.0, 2.0}) {
        if (decade * step <= longest * (1.0 + 1e-9)) {
            microns = decade * step;
            break;
        }
    }
    const int pixels = static_cast<int>(std::lround(microns / micronsPerPixel));
    if (pixels < 2) return {};
    return {microns, pixels};
}
