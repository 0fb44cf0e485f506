/*
 * Counts the values of a 16-bit image and derives exposure measures from the counts.
 * IntensityHistogram sorts pixels through a table made by HistogramBinTable, and PercentileRange
 * walks such a histogram inwards from both ends. The saturation functions compare values with
 * given levels instead and need no histogram.
 */
#include "core/IntensityHistogram.h"

#include <algorithm>

std::vector<uint16_t> HistogramBinTable(int maxValue, int bins)
{
    // The table stores bin numbers in 16 bits, so 65536 bins is the most it can tell apart.
    if (bins < 1 || bins > 65536 || maxValue < 1) return {};
    std::vector<uint16_t> binOf(65536);
    // Widened before adding, since maxValue + 1 would overflow at the largest int.
    const int64_t span = int64_t{maxValue} + 1;
    for (int v = 0; v < 65536; ++v) {
        const int value = static_cast<int16_t>(static_cast<uint16_t>(v));
        // With maxValue 4095 and 256 bins, 4095 falls in bin 255; 5000 would give 312 and is
        // clamped to 255, and negative values go to bin 0.
        const int64_t bin = std::clamp<int64_t>(int64_t{value} * bins / span, 0, bins - 1);
        binOf[static_cast<size_t>(v)] = static_cast<uint16_t>(bin);
    }
    return binOf;
}

std::vector<uint32_t> IntensityHistogram(const int16_t* image, size_t numPixels, int maxValue, int bins)
{
    if (bins < 1 || bins > 65536 || maxValue < 1) return {};
    std::vector<uint32_t> counts(static_cast<size_t>(bins), 0);
    // A null image gives bins of zeros, unlike the empty result for unusable bins.
    if (image == nullptr) return counts;
    // One table lookup per pixel: the bin of every possible 16-bit value.
    const std::vector<uint16_t> binOf = HistogramBinTable(maxValue, bins);
    for (size_t i = 0; i < numPixels; ++i) ++counts[binOf[static_cast<uint16_t>(image[i])]];
    return counts;
}

int64_t CountSaturated(const int16_t* image, size_t numPixels, SaturationLevels levels)
{
    const SaturatedEnds ends = CountSaturatedEnds(image, numPixels, levels);
    return ends.AtTop + ends.AtZero;
}

SaturatedEnds CountSaturatedEnds(const int16_t* image, size_t numPixels, SaturationLevels levels)
{
    SaturatedEnds ends;
    if (image == nullptr) return ends;
    for (size_t i = 1; i < numPixels; ++i) {
        // The top is tested first, so no pixel counts at both ends.
        if (image[i] >= levels.Top)
            ++ends.AtTop;
        else if (levels.ZeroToo && image[i] <= 0)
            ++ends.AtZero;
    }
    return ends;
}

bool PercentileRange(const int16_t* image, size_t numPixels, int maxValue, double saturatedFraction,
                     DisplayRange& range)
{
    if (image == nullptr || numPixels < 3 || maxValue < 1 || !(saturatedFraction >= 0.0 && saturatedFraction <= 1.0))
        return false;
    const std::vector<uint32_t> counts = IntensityHistogram(image + 1, numPixels - 1, maxValue, maxValue + 1);
    // For 1001 pixels and a fraction of 0.02 the limit is 10, so each end stops at the value
    // holding its 11th pixel.
    const double limit = saturatedFraction * 0.5 * static_cast<double>(numPixels - 1);
    DisplayRange found{0, maxValue};
    uint64_t below = 0;
    for (int v = 0; v <= maxValue; ++v) {
        below += counts[static_cast<size_t>(v)];
        if (static_cast<double>(below) > limit) {
            found.Lo = v;
            break;
        }
    }
    uint64_t above = 0;
    for (int v = maxValue; v >= 0; --v) {
        above += counts[static_cast<size_t>(v)];
        if (static_cast<double>(above) > limit) {
            found.Hi = v;
            break;
        }
    }
    // The ends can cross at large fractions: with fraction 1 and half the pixels at 10, half at
    // 20, Lo becomes 20 and Hi 10.
    if (found.Hi < found.Lo) found.Hi = found.Lo;
    range = WidenEqualRange(found);
    return true;
}

void MarkSaturatedInLUT(TLUT& lut, SaturationLevels levels)
{
    // A negative top starts at entry 0, which keeps the index in range.
    for (int v = std::max(levels.Top, 0); v < 32768; ++v) lut[static_cast<size_t>(v)] = PaletteSaturationIndex;
    if (levels.ZeroToo) lut[0] = PaletteSaturationIndex;
}
