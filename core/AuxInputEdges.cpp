/*
 * Turns a choice of up to four auxiliary lines into a port mask, explains why a choice cannot be
 * sampled, and finds level changes in sampled port values. The refusal tells of the first failing
 * line in list order. The edge search carries levels from one block to the next through the
 * caller's `previous`, so blocks must come in stream order.
 */
#include "core/AuxInputEdges.h"

#include <algorithm>

std::uint32_t AuxLineMask(const std::array<int, 4>& lines)
{
    // A shift by 32 or more is undefined, so such lines are left out; {0, 3, -1, -1} gives 0x9.
    std::uint32_t mask = 0;
    for (const int line : lines)
        if (line >= 0 && line < 32) mask |= std::uint32_t{1} << line;
    return mask;
}

std::string AuxLineRefusal(const std::array<int, 4>& lines, int portLines, const ClockLineChoice& clocks,
                           const std::vector<int>& laserLines)
{
    const int clockLines[] = {clocks.Frame, clocks.Line, clocks.Section, clocks.Scanning};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int line = lines[i];
        if (line < 0) continue;
        const std::string where = "the auxiliary input line " + std::to_string(line);
        if (portLines < 1) return "the board has no digital port 0 to sample auxiliary inputs on";
        if (line >= portLines)
            return where + " is not a line of the board's port 0 (it has lines 0 to " + std::to_string(portLines - 1) +
                   ")";
        // Searching only the later entries still meets each pair once.
        if (std::find(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end(), line) != lines.end())
            return where + " is chosen twice";
        if (std::find(std::begin(clockLines), std::end(clockLines), line) != std::end(clockLines))
            return where + " gives a clock out";
        if (std::find(laserLines.begin(), laserLines.end(), line) != laserLines.end())
            return where + " switches a laser";
    }
    return {};
}

void FindAuxEdges(const std::vector<std::uint32_t>& values, std::int64_t firstSample, std::uint32_t mask,
                  std::uint32_t& previous, std::vector<AuxEdge>& edges)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint32_t now = values[i] & mask;
        std::uint32_t changed = (now ^ previous) & mask;
        previous = now;
        while (changed != 0) {
            const int line = __builtin_ctz(changed);
            changed &= changed - 1;
            edges.push_back({firstSample + static_cast<std::int64_t>(i), line, ((now >> line) & 1u) != 0});
        }
    }
}
