// Simulated time, counted in ticks of the board's 100 MHz timebase so sample
// clocks (timebase / integer divisor) tick at exact tick counts and a virtual
// clock gives the same samples every run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace simboard {

inline constexpr std::int64_t kTimebaseHz = 100'000'000;

class SimClock {
public:
    // "real" (default: simulated time follows the wall clock), "virtual" (time moves
    // only when told), "virtual:S" (also S seconds on every buffered read).
    bool Configure(const std::string& setting, std::string& error);

    std::int64_t Now() const; // ticks since Configure
    bool IsVirtual() const { return isVirtual; }
    bool Advance(double seconds); // virtual only
    void AdvanceForRead()
    {
        if (isVirtual) virtualTicks += ticksPerRead;
    }

    static std::int64_t SecondsToTicks(double seconds);

private:
    bool isVirtual = false;
    std::int64_t virtualTicks = 0;
    std::int64_t ticksPerRead = 0;
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
};

} // namespace simboard
