#include "core/SamplePlacement.h"

#include <algorithm>
#include <cstring>

namespace {

// Truncating division by the frame count, which is fixed for a whole pass:
// a multiply and a shift instead of a hardware division per sample. Exact for
// every magnitude below 2^31 (the multiplier rounds 2^(31+l)/d up, l the bits
// of d); the one value beyond, INT32_MIN, takes the plain division.
class FrameCountDivider {
public:
    explicit FrameCountDivider(std::int32_t divisor) : divisor_(divisor)
    {
        int bits = 0;
        while ((std::int64_t{1} << bits) < divisor) ++bits;
        shift_ = 31 + bits;
        const std::uint64_t power = std::uint64_t{1} << shift_;
        multiplier_ = (power + static_cast<std::uint64_t>(divisor) - 1) / static_cast<std::uint64_t>(divisor);
    }
    std::int32_t operator()(std::int32_t sum) const
    {
        const std::uint32_t magnitude =
            sum < 0 ? 0u - static_cast<std::uint32_t>(sum) : static_cast<std::uint32_t>(sum);
        if (magnitude >> 31) return sum / divisor_;
        const auto q = static_cast<std::int32_t>((std::uint64_t{magnitude} * multiplier_) >> shift_);
        return sum < 0 ? -q : q;
    }

private:
    std::int32_t divisor_;
    std::uint64_t multiplier_ = 0;
    int shift_ = 0;
};

// One pass over the samples of waveform samples w = first / channels ..
// last / channels; the channel count is a template argument so the inner loop
// unrolls and no sample index is divided by it.
template <int kChannels>
void PlaceSampleGroups(const std::int16_t* samples, std::int32_t* sums, const std::int32_t* map,
                       const std::array<std::int16_t*, 4>& images, std::int64_t first, std::int64_t last,
                       const SamplePlacement& placement, const FrameCountDivider& divide)
{
    const std::int32_t outside = placement.outsideImage;
    const std::int32_t sign = placement.sign, black = placement.blackLevel, maxValue = placement.maxValue;
    const std::int64_t numWaveform = placement.numWaveformSamples;
    for (std::int64_t w = first / kChannels; w <= last / kChannels; ++w) {
        const std::int32_t p = map[w];
        const std::int32_t g = w + 1 < numWaveform ? map[w + 1] - p : 0;
        const bool inside = p >= 0 && p < outside;
        // The fast middle of a sine sweep steps over a column: fill it too.
        const std::int32_t between = p + g / 2;
        const bool fill = inside && (g == 2 || g == -2) && between >= 0 && between < outside;
        for (int ch = 0; ch < kChannels; ++ch) {
            const std::int64_t i = w * kChannels + ch;
            if (i < first || i > last) continue;
            sums[i] += samples[i];
            std::int32_t v = divide(sums[i]) * sign + black;
            v = std::clamp(v, 0, maxValue);
            if (!inside) continue;
            std::int16_t* image = images[ch];
            image[p] = static_cast<std::int16_t>(v);
            if (fill) image[between] = static_cast<std::int16_t>(v);
        }
    }
}

} // namespace

void PlaceSamples(const std::int16_t* samples, std::int32_t* sums, const std::int32_t* map,
                  const std::array<std::int16_t*, 4>& images, std::int64_t first, std::int64_t last,
                  const SamplePlacement& placement)
{
    if (last < first) return;
    const FrameCountDivider divide(std::max(placement.numAverages, 1));
    switch (std::max(placement.numChannels, 1)) {
    case 1: PlaceSampleGroups<1>(samples, sums, map, images, first, last, placement, divide); break;
    case 2: PlaceSampleGroups<2>(samples, sums, map, images, first, last, placement, divide); break;
    case 3: PlaceSampleGroups<3>(samples, sums, map, images, first, last, placement, divide); break;
    default: PlaceSampleGroups<4>(samples, sums, map, images, first, last, placement, divide); break;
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
            sum = 0;
        }
    }
}

void XZRowAverager::ClearRow(const std::array<std::int16_t*, 4>& images, int row) const
{
    const std::int64_t start = std::int64_t{row} * frameWidth;
    for (int ch = 0; ch < numChannels; ++ch) std::memset(images[ch] + start, 0, sizeof(std::int16_t) * frameWidth);
}
