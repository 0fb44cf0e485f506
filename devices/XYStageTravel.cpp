/*
 * Tests a stage target against an inclusive rectangle and words the refusal from the same limits,
 * so the check and its message cannot disagree.
 */
#include "devices/XYStageTravel.h"

#include <cstdio>

namespace {

// Arguments the format does not use are ignored by snprintf, so one helper serves two or four
// numbers; text beyond 255 characters is cut.
std::string XYTravelFormatted(const char* format, double a, double b, double c = 0, double d = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

} // namespace

bool XYStageTravel::Contains(double x, double y) const
{
    // Written so that a target that is not a number lies outside.
    return x >= LowestX && x <= HighestX && y >= LowestY && y <= HighestY;
}

std::string XYStageTravel::Text() const
{
    return XYTravelFormatted("%.2f to %.2f um in X, %.2f to %.2f um in Y", LowestX, HighestX, LowestY, HighestY);
}

std::string XYTargetRefusal(const XYStageTravel& travel, double x, double y)
{
    if (travel.Contains(x, y)) return {};
    return XYTravelFormatted("The XY stage cannot be sent to X %.2f um, Y %.2f um: ", x, y) +
           "it lies outside the stage's travel limits, " + travel.Text() + " (set under Scan Settings, XY Stage).";
}
