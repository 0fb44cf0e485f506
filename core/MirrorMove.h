// Smooth moves of the two mirrors between places in the field: from one
// position and velocity to another, each mirror on a cubic of time, in the
// fewest samples that keep both within their speed and acceleration limits.
// The free scan paths join their imaged parts with these moves (the return
// to a path's start, the jumps between points, the fly-to between regions).
#pragma once

#include <cstdint>
#include <vector>

#include "core/ScannerLimits.h"

// A place in the field, in micrometres from the full field's top-left corner
// (x to the right, y down), as scan areas are given.
struct FieldPoint {
    double X = 0.0;
    double Y = 0.0;
};

struct MirrorState {
    FieldPoint Position;      // um
    FieldPoint Velocity;      // um/s
};

struct MirrorLimits {
    AxisLimits X, Y;
};

// The fewest samples, `dwell` seconds apart, of a move from `from` to `to`
// within the limits (the move's last sample lands on `to`): 0 when the two
// states are the same, -1 when no move of at most `maxSamples` keeps within
// the limits (an end velocity above them, for one).
std::int64_t MirrorMoveSamples(const MirrorState& from, const MirrorState& to, const MirrorLimits& limits,
                               double dwell, std::int64_t maxSamples);

// The positions of samples 1..n of the move of n samples (the last is `to`'s position).
void AppendMirrorMove(const MirrorState& from, const MirrorState& to, std::int64_t n, double dwell,
                      std::vector<FieldPoint>& out);

// The time a move from rest to rest over `distance` um takes on a mirror of
// these limits, as the moves here shape it (one sample time at most shorter
// than MirrorMoveSamples gives, which counts whole samples).
double RestToRestSeconds(double distance, const AxisLimits& limits);
