// Auxiliary inputs: test patterns on port-0 lines that digital inputs see
// (from a test or KESTRAVA_SIM_AUX), each a square wave in simulated time.
#include <cstdlib>
#include <sstream>

#include "sim/board/SimBoard.h"

namespace simboard {

// A negative firstSeconds releases the line, which AuxLevels then leaves out of its driven mask;
// the negated comparison refuses a NaN period as well as a negative one.
int32 Board::SetAuxPattern(int line, double firstSeconds, double periodSeconds)
{
    if (line < 0 || line >= static_cast<int>(auxPatterns.size()) || !(periodSeconds >= 0))
        return Fail(ErrInvalidArgument, "auxiliary line " + std::to_string(line));
    AuxPattern& p = auxPatterns[static_cast<std::size_t>(line)];
    CatchUp(); // samples already due keep the levels they had
    p.driven = firstSeconds >= 0;
    p.first = p.driven ? SimClock::SecondsToTicks(firstSeconds) : 0;
    p.period = SimClock::SecondsToTicks(periodSeconds);
    return 0;
}

// "0:0.5" (line 0 high from 0.5 s), "1:0.5:0.01" (line 1 toggling every 10 ms from 0.5 s), comma separated.
bool Board::ParseAuxSchedule(const std::string& schedule, std::string& why)
{
    std::stringstream items(schedule);
    for (std::string item; std::getline(items, item, ',');) {
        if (item.empty()) continue;
        std::stringstream parts(item);
        std::string line, first, period;
        std::getline(parts, line, ':');
        std::getline(parts, first, ':');
        std::getline(parts, period);
        // The whole text must be a number of zero or more: empty text, trailing characters,
        // negatives and NaN are refused.
        const auto number = [](const std::string& text, double& value) {
            char* end = nullptr;
            value = std::strtod(text.c_str(), &end);
            return !text.empty() && end != nullptr && *end == '\0' && value >= 0;
        };
        double l = 0, f = 0, p = 0;
        if (!number(line, l) || l != static_cast<int>(l) || l >= static_cast<double>(auxPatterns.size()) ||
            !number(first, f) || (!period.empty() && !number(period, p))) {
            why = "auxiliary input '" + item + "' is not LINE:SECONDS[:PERIOD] on a line of port 0";
            return false;
        }
        // A later item for the same line replaces the earlier one, and a period left out is 0.
        auxPatterns[static_cast<std::size_t>(l)] = {true, SimClock::SecondsToTicks(f), SimClock::SecondsToTicks(p)};
    }
    return true;
}

// Bit n of driven tells whether a pattern drives line n, so a caller can tell a driven low from a
// line left alone.
std::uint32_t Board::AuxLevels(std::int64_t tick, std::uint32_t& driven) const
{
    std::uint32_t levels = 0;
    driven = 0;
    for (std::size_t line = 0; line < auxPatterns.size(); ++line) {
        const AuxPattern& p = auxPatterns[line];
        if (!p.driven) continue;
        driven |= std::uint32_t{1} << line;
        // Each level lasts one period, so a full wave takes two: with first 100 and period 10,
        // ticks 100 to 109 are high, 110 to 119 low and 120 is high again. A period of 0 keeps the
        // line high from first on.
        const bool high = tick >= p.first && (p.period <= 0 || ((tick - p.first) / p.period) % 2 == 0);
        if (high) levels |= std::uint32_t{1} << line;
    }
    return levels;
}

} // namespace simboard
