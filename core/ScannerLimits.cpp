/*
 * Scales a mirror's angular limits to distances in the field, and separately tests whether limits
 * are usable.
 */
#include "core/ScannerLimits.h"

#include <cmath>

AxisLimits MirrorAxisLimits(const ScannerLimits& limits, double voltsPerMicron)
{
    // Volts cancel: 0.5 V/deg over 0.001 V/um gives 500 um/deg; the absolute value keeps limits
    // positive for a negative scale.
    const double micronsPerDegree = limits.VoltsPerDegree / std::abs(voltsPerMicron);
    return {limits.MaxDegreesPerSecond * micronsPerDegree, limits.MaxDegreesPerSecondSquared * micronsPerDegree};
}

bool ScannerLimitsUsable(const ScannerLimits& limits)
{
    // The default zeros fail here, as do NaN and infinity.
    const auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    return positive(limits.MaxDegreesPerSecond) && positive(limits.MaxDegreesPerSecondSquared) &&
           positive(limits.VoltsPerDegree);
}
