// Reading the position that a Prior stage controller reports in steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The signed 64-bit step count in a reply line, or nothing when the line is not a
// plain decimal integer (an error text such as "E,1", an overflow, an empty line).
// Spaces, tabs and line feeds around the number are ignored: a controller that ends
// its lines with CR LF leaves the LF at the front of the next reply.
std::optional<std::int64_t> ParseStepPosition(std::string_view reply);

// Whether a position reported after a relative move of `moveSteps` confirms it: it
// lies within half the move of `expectedSteps`, where the move should have taken
// the controller. A controller that answered the move without moving, moved the
// other way or only part of the way does not confirm it; a move of 0 steps is
// confirmed only where the controller stood.
bool PositionConfirmsMove(std::int64_t reportedSteps, std::int64_t expectedSteps, std::int64_t moveSteps);

// The X and Y step counts of an XY position reply, "x,y" (a third count, the Z of
// a "P" reply, is allowed and left out); nothing for any other line.
struct XYSteps {
    std::int64_t X = 0, Y = 0;
};
std::optional<XYSteps> ParseXYStepPosition(std::string_view reply);
