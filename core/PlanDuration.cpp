/*
 * Turns a signed ISO 8601 duration into seconds in one pass from left to right: each number is
 * scaled by the letter after it, and the T switches which letters count. `seconds` is written only
 * when the whole text parses.
 */
#include "core/PlanDuration.h"

#include <cctype>
#include <cstdlib>

namespace {

// The seconds of one designator of a duration; 0 for a letter that is none
// (W and D before the T, H, M and S after it).
double DesignatorSeconds(char designator, bool inTime)
{
    if (!inTime) return designator == 'W' ? 604800.0 : designator == 'D' ? 86400.0 : 0.0;
    return designator == 'H' ? 3600.0 : designator == 'M' ? 60.0 : designator == 'S' ? 1.0 : 0.0;
}

} // namespace

bool ParsePlanDuration(const std::string& text, double& seconds)
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) ++at;
    if (at >= text.size() || text[at] != 'P') return false;
    ++at;
    bool inTime = false, anyNumber = false;
    double total = 0.0;
    while (at < text.size()) {
        if (text[at] == 'T' && !inTime) {
            inTime = true;
            ++at;
            continue;
        }
        // strtod alone would also take spaces, a second sign or "inf"; a leading digit rules these
        // out and guarantees that `at` moves forward.
        if (!std::isdigit(static_cast<unsigned char>(text[at]))) return false;
        const char* start = text.c_str() + at;
        char* end = nullptr;
        const double value = std::strtod(start, &end);
        at += static_cast<std::size_t>(end - start);
        if (at >= text.size()) return false;
        const double unit = DesignatorSeconds(text[at], inTime);
        // An M before the T ends here too: "P1M" is refused, while "PT1M" gives 60.
        if (unit == 0.0) return false;
        total += value * unit;
        anyNumber = true;
        ++at;
    }
    if (!anyNumber) return false;
    seconds = negative ? -total : total;
    return true;
}
