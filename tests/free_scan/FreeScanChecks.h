// What the free scan tests check of a commanded waveform: the mirrors' speed
// and acceleration as its codes give them, over windows long enough that the
// codes' rounding cannot hide or fake a breach of the limits.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/FreeScanDrive.h"

// The default drive of the tests: the default field and calibration, the
// default scanner limits (10 mm galvos), a dwell of 2 us.
inline MirrorDrive TestDrive(double dwell = 2e-6)
{
    MirrorDrive drive;
    drive.MinPixelDwellTime = dwell;
    drive.Limits = {6000, 5e6, 0.5};
    return drive;
}

struct AxisMotion {
    double maxSpeed = 0, maxAcceleration = 0;
    double speedSlack = 0, accelerationSlack = 0; // what the codes' rounding alone can give
};

// Largest speed (over `window` samples) and acceleration (second difference
// over `window` samples each way) of channel `axis` of interleaved codes.
inline AxisMotion MeasureAxis(const std::vector<std::int16_t>& dac, int axis, double dwell, double voltsPerMicron,
                              int window, int dacMax = 32767)
{
    const double umPerCode = 10.0 / dacMax / voltsPerMicron;
    const std::size_t n = dac.size() / 2;
    const auto at = [&](std::size_t i) { return dac[2 * i + axis] * umPerCode; };
    const double span = window * dwell;
    AxisMotion m;
    for (std::size_t i = window; i + window < n; ++i) {
        m.maxSpeed = std::max(m.maxSpeed, std::abs(at(i + window) - at(i)) / span);
        m.maxAcceleration = std::max(m.maxAcceleration, std::abs(at(i + window) - 2 * at(i) + at(i - window)) / (span * span));
    }
    // Each code is within half a code of the place; a difference of two is
    // within one code, the second difference within two.
    m.speedSlack = umPerCode / span;
    m.accelerationSlack = 2 * umPerCode / (span * span);
    return m;
}

// Expects neither mirror above its limits anywhere in the waveform.
inline void ExpectWithinScannerLimits(const std::vector<std::int16_t>& dac, double dwell, const MirrorDrive& drive)
{
    const MirrorLimits limits = DriveLimits(drive);
    const AxisLimits axes[2] = {limits.X, limits.Y};
    const double voltsPerMicron[2] = {drive.XVoltsPerMicron, drive.YVoltsPerMicron};
    for (int axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis == 0 ? "X mirror" : "Y mirror");
        // Windows of 50 us: the codes' rounding is a tenth of the acceleration limit,
        // and a corner left sharp still shows at several times it.
        const int window = std::max(1, static_cast<int>(std::lround(50e-6 / dwell)));
        const AxisMotion m = MeasureAxis(dac, axis, dwell, voltsPerMicron[axis], window, drive.DACMaxValue);
        EXPECT_LE(m.maxSpeed, axes[axis].MaxSpeed + m.speedSlack);
        EXPECT_LE(m.maxAcceleration, axes[axis].MaxAcceleration + m.accelerationSlack);
    }
}
