// Judging exposure from one channel image: its histogram, the pixels the
// detector clipped, and the "Auto" display range that lets a small fraction of
// pixels saturate at either end. Plain functions over the image's values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/DisplayMapping.h"

// Counts of the image's values in `bins` equal bins spanning 0..maxValue
// (value v falls in bin v * bins / (maxValue + 1)); values outside the span
// count in the first or last bin. Empty for no bins or no span.
std::vector<uint32_t> IntensityHistogram(const int16_t* image, size_t numPixels, int maxValue, int bins);
// The same bins as a table: the bin of every 16-bit value (indexed by the
// value as uint16_t); empty where IntensityHistogram gives no bins.
std::vector<uint16_t> HistogramBinTable(int maxValue, int bins);

// Pixels at a saturated level. Pixel 0 holds the frame's discarded first
// sample and is never counted.
int64_t CountSaturated(const int16_t* image, size_t numPixels, SaturationLevels levels);

// The same pixels told apart by end, in one pass: those at the top, and those
// at 0 and not at the top (counted only when the levels include 0).
struct SaturatedEnds {
    int64_t AtTop = 0;
    int64_t AtZero = 0;
};
SaturatedEnds CountSaturatedEnds(const int16_t* image, size_t numPixels, SaturationLevels levels);

// The range that leaves `saturatedFraction` of the pixels (half at each end)
// outside it: the lowest value with more than half the fraction below or at it,
// the highest with more than half above or at it. Pixel 0 is left out as
// above. Returns false, leaving `range` alone, with fewer than two pixels or a
// fraction outside 0..1; a range of no width is widened.
bool PercentileRange(const int16_t* image, size_t numPixels, int maxValue, double saturatedFraction,
                     DisplayRange& range);

// Marks the saturated levels in a lookup table with the palette's mark entry.
void MarkSaturatedInLUT(TLUT& lut, SaturationLevels levels);
