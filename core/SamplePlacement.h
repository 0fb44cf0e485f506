// Placing PMT samples into the channel images: running sums over the averaged
// frames, inversion, black level, clamping, and the sample-to-pixel map. Plain
// integer work over plain arrays, one pass per timer tick, at several times the
// fastest board stream (the scan benchmark measures it).
#pragma once

#include <array>
#include <cstdint>

#include "core/RowBand.h"

struct SamplePlacement {
    int numChannels = 1;
    int numAverages = 1; // frames in the running sum (divisor)
    int sign = -1;       // -1 inverts the negative-going PMT signal, +1 keeps it
    int blackLevel = 10;
    int maxValue = 32767;          // largest image value
    std::int32_t outsideImage = 0; // map value of a sample that fills no pixel
    std::int64_t numWaveformSamples = 0;
};

// Adds samples first..last (inclusive) of `samples` to `sums` and writes the
// averaged values into `images` (one per channel) through `map`: each sample's
// value, the truncated mean of its sum inverted or not plus the black level and
// clamped to 0..maxValue, goes to its pixel, and also to the column between when
// the next sample's pixel is two columns on; a later sample overwrites an
// earlier one's pixel.
void PlaceSamples(const std::int16_t* samples, std::int32_t* sums, const std::int32_t* map,
                  const std::array<std::int16_t*, 4>& images, std::int64_t first, std::int64_t last,
                  const SamplePlacement& placement);

// The image rows (of `width` pixels) that PlaceSamples writes for samples
// first..last: the rows of their map entries and of the entry after the last,
// whose column-between pixel the last sample may fill.
RowBand RowsOfSamples(const std::int32_t* map, std::int64_t numWaveformSamples, std::int32_t outsideImage,
                      int numChannels, int width, std::int64_t first, std::int64_t last);

// Averages the given raw rows of the XZ mode: the sums per (column, channel)
// of the rows of one stage step, and the averaged output row.
struct XZRowAverager {
    int frameWidth = 0;
    int numChannels = 1;
    // Adds image row `row` of every channel to `lineSums`.
    void AddRow(const std::array<std::int16_t*, 4>& images, int row, std::int32_t* lineSums) const;
    // Writes lineSums / count into image row `row` and clears the sums.
    void WriteAverage(const std::array<std::int16_t*, 4>& images, int row, int count, std::int32_t* lineSums) const;
    // Sets image row `row` of every channel to 0.
    void ClearRow(const std::array<std::int16_t*, 4>& images, int row) const;
};
