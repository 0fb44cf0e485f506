/*
 * Does the arithmetic of frame blocks without keeping state: strip sizes, room for values stored
 * outside directory entries, and resolutions as rationals. MaxStkPlanes derives its limit from
 * ValuesAreaBytes, so a new out-of-line value must be counted there or the STK limit comes out too
 * high. ElementSize answers 0 for a type it does not know, which callers have to handle before
 * they divide or allocate by it.
 */
#include "files/TiffLayout.h"

#include <cmath>

namespace kestrava::tiff {

uint32_t ElementSize(uint16_t type)
{
    switch (type) {
    case kByte:
    case kAscii:
    case kSByte:
    case kUndefined: return 1;
    case kShort:
    case kSShort: return 2;
    case kLong:
    case kSLong:
    case kFloat:
    case kIfd: return 4;
    case kRational:
    case kSRational:
    case kDouble:
    case kLong8:
    case kSLong8:
    case kIfd8: return 8;
    default: return 0;
    }
}

bool PlanStrips(uint64_t frameBytes, uint64_t rowBytes, TStripPlan& plan, std::string& reason)
{
    if (rowBytes == 0 || rowBytes > kMaxStripBytes) {
        reason = "a row of " + std::to_string(rowBytes) + " bytes does not fit in a strip of at most " +
                 std::to_string(kMaxStripBytes) + " bytes";
        return false;
    }
    // Rounding down keeps rows whole: rows of 3000 bytes give 1333 rows, or 3999000 bytes, per
    // strip, and a frame of 6000000 bytes then takes two strips.
    plan.StripBytes = (kMaxStripBytes / rowBytes) * rowBytes;
    if (plan.StripBytes > frameBytes) plan.StripBytes = frameBytes;
    // An empty frame has just set StripBytes to 0, so it is given one strip here instead of a
    // division by zero.
    const uint64_t strips = frameBytes == 0 ? 1 : (frameBytes + plan.StripBytes - 1) / plan.StripBytes;
    if (strips > kMaxStrips) {
        reason = "a frame of " + std::to_string(frameBytes) + " bytes needs " + std::to_string(strips) +
                 " strips, more than " + std::to_string(kMaxStrips);
        return false;
    }
    plan.NumStrips = uint32_t(strips);
    plan.RowsPerStrip = uint32_t(plan.StripBytes / rowBytes);
    return true;
}

uint64_t ValuesAreaBytes(uint32_t componentsPerPixel, bool bigTiff, uint32_t numStrips, uint64_t numStkPlanes)
{
    const uint64_t offsetSize = bigTiff ? 8 : 4;
    uint64_t bytes = 0;
    if (componentsPerPixel > 1) bytes += 2ull * componentsPerPixel;
    if (!bigTiff) bytes += 16; // the two resolution rationals
    // With one strip, its offset and size fit in the directory entries themselves.
    if (numStrips > 1) bytes += 2 * offsetSize * numStrips;
    bytes += 8 * numStkPlanes;
    return bytes;
}

uint64_t MaxStkPlanes(uint32_t componentsPerPixel, uint32_t numStrips)
{
    // One component and one strip use 16 bytes, leaving (7200 - 16) / 8 = 898 planes.
    const uint64_t used = ValuesAreaBytes(componentsPerPixel, false, numStrips, 0);
    return used >= kValuesAreaSize ? 0 : (kValuesAreaSize - used) / 8;
}

TRational EncodeRational(double x)
{
    if (!std::isfinite(x) || x <= 0) return {0, 1};
    // The fraction is judged relative to x: 2.5 becomes 250000/100000, while 20000.5 counts as
    // whole and becomes 20000/1.
    double denominator = std::fabs((x - std::trunc(x)) / x) <= 0.0001 ? 1.0 : 100000.0;
    double numerator = std::nearbyint(x * denominator);
    if (numerator > 4294967295.0 && denominator > 1) {
        denominator = 1;
        numerator = std::nearbyint(x);
    }
    if (numerator > 4294967295.0) numerator = 4294967295.0;
    return {uint32_t(numerator), uint32_t(denominator)};
}

double DecodeRational(uint32_t numerator, uint32_t denominator)
{
    return denominator == 0 ? 0.0 : double(numerator) / double(denominator);
}

uint16_t ResolutionUnitCode(const std::string& unit)
{
    if (unit == "inches") return 2;
    if (unit == "cm") return 3;
    return 1;
}

std::string ResolutionUnitText(uint32_t code)
{
    switch (code) {
    case 1: return "";
    case 2: return "inches";
    case 3: return "cm";
    default: return "??";
    }
}

} // namespace kestrava::tiff
