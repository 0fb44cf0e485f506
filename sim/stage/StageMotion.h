// The simulated stage's motion: a relative move at constant speed, as plain arithmetic
// so the timing can be checked without a terminal or a thread.
#pragma once

#include <chrono>
#include <cstdint>

// Whole steps covered after `elapsed` of a move over `distance` steps (signed) at
// `stepsPerSecond`: truncated toward the start, and exactly `distance` once the move
// has had its full time.
std::int64_t StepsMovedAfter(std::int64_t distance, double stepsPerSecond, std::chrono::nanoseconds elapsed);

// The time a move over `distance` steps takes at `stepsPerSecond`, rounded up to whole
// nanoseconds so that the move has covered its distance when the time is up.
std::chrono::nanoseconds MoveDuration(std::int64_t distance, double stepsPerSecond);
