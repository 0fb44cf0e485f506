/*
 * Turns raw samples into image pixels. PlaceSamples adds samples to running sums and writes the
 * scaled average where the map points; XZRowAverager averages image rows into one. Callers hold
 * the sums, so these carry over between calls.
 */
#include "app/SamplePlacement.h"

#include <algorithm>
#include <cstring>

void PlaceSamples(const std::int16_t* samples, std::int32_t* sums, const std::int32_t* map,
                  const std::array<std::int16_t*, 4>& images, std::int64_t first, std::int64_t last,
                  const SamplePlacement& placement)
{
    const int channels = std::max(placement.numChannels, 1);
    const int divisor = std::max(placement.numAverages, 1);
    const std::int32_t outside = placement.outsideImage;
    for (std::int64_t i = first; i <= last; ++i) {
        // The sum grows even when the sample lands outside the image, and a range placed twice is
        // added twice.
        sums[i] += samples[i];
        const std::int64_t w = i / channels;
        const int ch = static_cast<int>(i % channels);
        const std::int32_t p = map[w];
        // Step to the next map entry; the last sample has no successor, so it gets 0 and fills
        // nothing.
        const std::int32_t g = w + 1 < placement.numWaveformSamples ? map[w + 1] - p : 0;
        // Integer division comes first: sum 3001 over 3 averages gives 1000; with sign -1 and
        // black level 1200 the pixel is 200.
        std::int32_t v = (sums[i] / divisor) * placement.sign + placement.blackLevel;
        v = std::clamp(v, 0, placement.maxValue);
        if (p < 0 || p >= outside) continue;
        std::int16_t* image = images[ch];
        image[p] = static_cast<std::int16_t>(v);
        // The fast middle of a sine sweep steps over a column: fill it too.
        if (g == 2 || g == -2) {
            // From p = 10 to 12, g is 2 and pixel 11 gets the same value; sweeping back from 12
            // also gives 11.
            const std::int32_t between = p + g / 2;
            if (between >= 0 && between < outside) image[between] = static_cast<std::int16_t>(v);
        }
    }
}

void XZRowAverager::AddRow(const std::array<std::int16_t*, 4>& images, int row, std::int32_t* lineSums) const
{
    const std::int64_t start = std::int64_t{row} * frameWidth;
    for (int x = 0; x < frameWidth; ++x)
        for (int ch = 0; ch < numChannels; ++ch) lineSums[x * numChannels + ch] += images[ch][start + x];
}

void XZRowAverager::WriteAverage(const std::array<std::int16_t*, 4>& images, int row, int count,
                                 std::int32_t* lineSums) const
{
    const std::int64_t start = std::int64_t{row} * frameWidth;
    const int divisor = std::max(count, 1);
    for (int x = 0; x < frameWidth; ++x) {
        for (int ch = 0; ch < numChannels; ++ch) {
            std::int32_t& sum = lineSums[x * numChannels + ch];
            images[ch][start + x] = static_cast<std::int16_t>(sum / divisor);
            // Zeroed once used, so the next average starts from nothing.
            sum = 0;
        }
    }
}

void XZRowAverager::ClearRow(const std::array<std::int16_t*, 4>& images, int row) const
{
    const std::int64_t start = std::int64_t{row} * frameWidth;
    for (int ch = 0; ch < numChannels; ++ch) std::memset(images[ch] + start, 0, sizeof(std::int16_t) * frameWidth);
}
