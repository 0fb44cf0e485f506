/*
 * Computes constant-speed motion without keeping state; StepsMovedAfter asks MoveDuration when the
 * move ends, so both agree on completion.
 */
#include "sim/stage/StageMotion.h"

#include <cmath>

namespace {

// Converted before fabs, since negating the lowest 64-bit integer would overflow.
double Magnitude(std::int64_t distance) { return std::fabs(static_cast<double>(distance)); }

} // namespace

std::chrono::nanoseconds MoveDuration(std::int64_t distance, double stepsPerSecond)
{
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(Magnitude(distance) * 1e9 / stepsPerSecond)));
}

std::int64_t StepsMovedAfter(std::int64_t distance, double stepsPerSecond, std::chrono::nanoseconds elapsed)
{
    if (elapsed.count() <= 0) return 0;
    if (elapsed >= MoveDuration(distance, stepsPerSecond)) return distance;
    // At 2000 steps per second, 1.7 ms gives 3.4, floored to 3.
    const double covered = std::floor(static_cast<double>(elapsed.count()) * stepsPerSecond / 1e9);
    // Below the full duration, covered is below the distance, so the cast cannot overflow.
    const auto steps = static_cast<std::int64_t>(std::fmin(covered, Magnitude(distance)));
    return distance < 0 ? -steps : steps;
}
