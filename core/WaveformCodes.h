// Output codes and the smooth moves shared by the mirror and focus channels of
// the scan waveform.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/Rounding.h"

// A code is limited to the DAC range: a value too large for the calibration
// must not wrap around to the opposite end of the output range.
inline int16_t ToDACCode(double value, int dacMaxValue)
{
    const double r = RoundEven(value);
    if (!(r > -dacMaxValue)) return static_cast<int16_t>(-dacMaxValue); // also NaN
    if (r > dacMaxValue) return static_cast<int16_t>(dacMaxValue);
    return static_cast<int16_t>(r);
}

// Fraction of a raised-cosine move done at sample j of n (0 at the first, 1 at
// the last): an output that moves this way starts and stops without a jump.
inline double RaisedCosineFraction(int64_t j, int64_t n)
{
    if (n <= 1) return 0.0;
    return (1.0 - std::cos(static_cast<double>(j) * std::numbers::pi / static_cast<double>(n - 1))) / 2.0;
}
