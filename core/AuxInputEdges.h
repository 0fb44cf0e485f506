// Auxiliary digital inputs: which lines a scan samples, whether the board can
// take them, and the edges in a run of sampled port values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ClockPattern.h"

// An edge on a sampled line: at input sample `Sample` of its stream.
struct AuxEdge {
    std::int64_t Sample = 0;
    int Line = 0;
    bool Rising = true;
};

// The chosen lines (those >= 0) as a mask of port 0.
std::uint32_t AuxLineMask(const std::array<int, 4>& lines);

// Why the board cannot sample these lines (empty: it can): a line it does not
// have, one chosen twice, one that gives a clock out or switches a laser.
std::string AuxLineRefusal(const std::array<int, 4>& lines, int portLines, const ClockLineChoice& clocks,
                           const std::vector<int>& laserLines);

// Appends the edges of the lines in `mask` among `values`, value i being
// sample `firstSample` + i; `previous` holds the levels before the first value
// and is left at the last one's.
void FindAuxEdges(const std::vector<std::uint32_t>& values, std::int64_t firstSample, std::uint32_t mask,
                  std::uint32_t& previous, std::vector<AuxEdge>& edges);
