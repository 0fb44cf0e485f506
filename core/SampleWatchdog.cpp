#include "core/SampleWatchdog.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double MinimumWaitSeconds = 2.0;
constexpr double LinesOfGrace = 10.0;
constexpr double TicksOfGrace = 5.0;
} // namespace

int NoSampleTickLimit(double lineScanTimeSeconds, int timerIntervalMs)
{
    const int intervalMs = std::max(timerIntervalMs, 1);
    const double interval = intervalMs / 1000.0;
    const double lineTime = std::isfinite(lineScanTimeSeconds) ? std::max(lineScanTimeSeconds, 0.0) : 0.0;
    const double seconds = std::max(MinimumWaitSeconds, LinesOfGrace * lineTime + TicksOfGrace * interval);
    // An absurd line time must not overflow the count (a day is plenty).
    // In whole milliseconds, so 2 s at 100 ms is 20 ticks, not 21.
    return static_cast<int>(std::ceil(std::round(std::min(seconds, 86400.0) * 1000.0) / intervalMs));
}
