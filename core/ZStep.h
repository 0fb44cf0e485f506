// The Z step between sections, in micrometres: as the user sets it, and as a
// settings file from before it could be set in micrometres gives it.
#pragma once

#include <cmath>

#include "core/ScanSettings.h"

// The finest step the program offers.
inline constexpr double MinZStepMicrons = 0.01;

// A typed step as it is used: the noise of a single-precision edit taken off
// (0.1, not 0.10000000149), and no finer than the finest step (0 becomes it).
inline double UsableZStep(double typedMicrons)
{
    const double step = std::round(typedMicrons * 1e4) / 1e4;
    if (!std::isfinite(step)) return MinZStepMicrons;
    if (std::abs(step) < MinZStepMicrons) return step < 0 ? -MinZStepMicrons : MinZStepMicrons;
    return step;
}

// The step of the settings over an area of this width (um): the micrometre
// value, or where a file gave none, the hi-res pixel count of the area.
inline double ZStepMicronsOf(const ScanSettings& settings, double areaWidth)
{
    if (settings.ZStepMicrons != 0.0) return settings.ZStepMicrons;
    return settings.HRFrameWidth > 0 ? settings.NumPixelsPerZStep * areaWidth / settings.HRFrameWidth : 0.0;
}
