/*
 * Keeps simulated time as whole ticks, either measured from a steady-clock origin or held in a
 * counter that moves on request. Configure picks the mode and restarts both sources at zero, so
 * Now, Advance and AdvanceForRead count from that call.
 */
#include "sim/board/SimClock.h"

#include <cmath>

#include "sim/board/SimChannelNames.h"

namespace simboard {

std::int64_t SimClock::SecondsToTicks(double seconds)
{
    return static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(kTimebaseHz)));
}

bool SimClock::Configure(const std::string& setting, std::string& error)
{
    const std::string s = ToLower(setting);
    origin = std::chrono::steady_clock::now();
    virtualTicks = 0;
    ticksPerRead = 0;
    if (s.empty() || s == "real") {
        isVirtual = false;
        return true;
    }
    if (s == "virtual") {
        isVirtual = true;
        return true;
    }
    if (s.rfind("virtual:", 0) == 0) {
        try {
            std::size_t used = 0;
            const std::string amount = s.substr(8);
            const double seconds = std::stod(amount, &used);
            // Comparing used with the length refuses trailing text: "virtual:0.5s" parses 3 of 4
            // characters and falls through to the error.
            if (used == amount.size() && seconds >= 0 && seconds <= 3600) {
                isVirtual = true;
                ticksPerRead = SecondsToTicks(seconds);
                return true;
            }
        } catch (...) {
        }
    }
    isVirtual = false;
    error = "clock '" + setting + "' is not one of real, virtual, virtual:SECONDS";
    return false;
}

std::int64_t SimClock::Now() const
{
    if (isVirtual) return virtualTicks;
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin).count();
    // One tick is 10 ns, and integer division truncates: 25 ns gives 2.
    return ns / (1'000'000'000 / kTimebaseHz);
}

bool SimClock::Advance(double seconds)
{
    // The negated comparison also refuses NaN.
    if (!isVirtual || !(seconds >= 0) || seconds > 1e6) return false;
    virtualTicks += SecondsToTicks(seconds);
    return true;
}

} // namespace simboard
