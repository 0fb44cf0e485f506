/*
 * Holds delays keyed by line time, converts them to and from one line of text, and finds the entry
 * closest to a given line time. Parsed pairs go through the same insertion as new measurements, so
 * a list built up from empty stays sorted, within 64 entries, and without near-equal line times.
 */
#include "core/PhaseShiftTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

constexpr std::size_t kMaxEntries = 64; // a hand-edited file cannot grow the table without bound

void SortByLineTime(std::vector<PhaseShiftEntry>& entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const PhaseShiftEntry& a, const PhaseShiftEntry& b) { return a.LineSeconds < b.LineSeconds; });
}

// Distance between logarithms, so only the ratio counts: 1.00 and 1.01 ms are 0.00995 apart, just
// inside the 0.01 that RememberPhaseShift takes as equal. Both arguments must be positive.
double RatioDistance(double a, double b) { return std::fabs(std::log(a / b)); }

} // namespace

std::vector<PhaseShiftEntry> ParsePhaseShiftTable(const std::string& text)
{
    std::vector<PhaseShiftEntry> entries;
    std::istringstream in(text);
    std::string pair;
    while (std::getline(in, pair, ';') && entries.size() < kMaxEntries) {
        PhaseShiftEntry e;
        char end = 0;
        // The last conversion matches only leftover text and raises the count to 3: "0.001=2e-5x"
        // is skipped, trailing blanks are not.
        if (std::sscanf(pair.c_str(), " %lf = %lf %c", &e.LineSeconds, &e.DelaySeconds, &end) != 2) continue;
        if (!std::isfinite(e.LineSeconds) || !std::isfinite(e.DelaySeconds) || e.LineSeconds <= 0) continue;
        RememberPhaseShift(entries, e.LineSeconds, e.DelaySeconds);
    }
    return entries;
}

std::string FormatPhaseShiftTable(const std::vector<PhaseShiftEntry>& entries)
{
    std::string text;
    char pair[64];
    for (const PhaseShiftEntry& e : entries) {
        // Seventeen digits restore the same double; each number needs at most 24 characters, so a
        // pair fits.
        std::snprintf(pair, sizeof pair, "%s%.17g=%.17g", text.empty() ? "" : ";", e.LineSeconds, e.DelaySeconds);
        text += pair;
    }
    return text;
}

std::optional<double> NearestPhaseShift(const std::vector<PhaseShiftEntry>& entries, double lineSeconds)
{
    if (entries.empty() || !(lineSeconds > 0)) return std::nullopt;
    const auto nearest = std::min_element(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        return RatioDistance(a.LineSeconds, lineSeconds) < RatioDistance(b.LineSeconds, lineSeconds);
    });
    return nearest->DelaySeconds;
}

void RememberPhaseShift(std::vector<PhaseShiftEntry>& entries, double lineSeconds, double delaySeconds)
{
    if (!(lineSeconds > 0) || !std::isfinite(delaySeconds)) return;
    std::erase_if(entries, [&](const PhaseShiftEntry& e) { return RatioDistance(e.LineSeconds, lineSeconds) < 0.01; });
    entries.push_back({lineSeconds, delaySeconds});
    SortByLineTime(entries);
    // After the sort the front entry has the shortest line time; one insertion adds one entry, so
    // one removal is enough.
    if (entries.size() > kMaxEntries) entries.erase(entries.begin());
}
