// How far the XY stage may be sent: a rectangle of stage positions in
// micrometres. Every command that moves the stage (Go To, a list of positions,
// a grid) asks here before anything moves.
#pragma once

#include <string>

struct XYStageTravel {
    double LowestX = -10000, HighestX = 10000; // um
    double LowestY = -10000, HighestY = 10000;

    // False for a target that is not a number, too.
    bool Contains(double x, double y) const;
    // "-10000.00 to 10000.00 um in X, -10000.00 to 10000.00 um in Y"
    std::string Text() const;
};

// Empty when the stage may be sent to (x, y); otherwise why it is not.
std::string XYTargetRefusal(const XYStageTravel& travel, double x, double y);
