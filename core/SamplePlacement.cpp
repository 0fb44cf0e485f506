#include "core/SamplePlacement.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Placement runs every timer tick over everything the board delivered, up to
// millions of samples, so it is split in two passes over blocks that stay in
// the first-level cache: the running sums and the pixel values of a block are
// one branch-free loop the compiler vectorises; the values then go to their
// pixels through the sample-to-pixel map, one map look-up per waveform sample
// for all channels.
namespace {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KESTRAVA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KESTRAVA_VECTOR_CLONES
#endif

// Truncating division by the frame count, which is fixed for a whole pass:
// a multiply and a shift instead of a hardware division per sample. Exact for
// every magnitude up to 2^31 (the multiplier rounds 2^(31+l)/d up, l the bits
// of d, so its error times any such magnitude stays below 2^(31+l)). The
// multiplier fits in 32 bits, so the product is one widening multiply that
// vector units have.
struct FrameCountDivider {
    std::uint32_t multiplier = 0;
    int shift = 0;

    explicit FrameCountDivider(std::int32_t divisor)
    {
        int bits = 0;
        while ((std::int64_t{1} << bits) < divisor) ++bits;
        shift = 31 + bits;
        const std::uint64_t power = std::uint64_t{1} << shift;
        multiplier = static_cast<std::uint32_t>((power + static_cast<std::uint64_t>(divisor) - 1) /
                                                static_cast<std::uint64_t>(divisor));
    }
    std::uint32_t operator()(std::uint32_t magnitude) const
    {
        return static_cast<std::uint32_t>((std::uint64_t{magnitude} * multiplier) >> shift);
    }
};

// Everything between a running sum and its pixel value.
struct ValueScale {
    FrameCountDivider divide;
    std::uint32_t invert; // all ones when the signal is inverted, else 0
    std::int32_t blackLevel, maxValue;
};

// A quotient magnitude beyond this gives 0 or the largest value whatever the
// black level (a 16-bit value) and sign: capping it keeps the sum below
// overflow for any 32-bit running sum.
constexpr std::uint32_t kQuotientCap = 1u << 17;

// Adds n samples to their running sums and writes each sum's pixel value.
// Integer arithmetic on unsigned values, so every step is defined and the loop
// has no branch. Built twice, for the processors' wide vector unit and for
// any x86-64, and chosen once at load time: the wide one does twice the
// samples per instruction and has the 32-bit minimum and maximum.
template <bool kDivides>
KESTRAVA_VECTOR_CLONES void AccumulateValues(const std::int16_t* samples, std::int32_t* sums, std::int16_t* values,
                                             std::size_t n, const ValueScale& scale)
{
    const FrameCountDivider divide = scale.divide;
    const std::uint32_t invert = scale.invert;
    const std::int32_t black = scale.blackLevel, maxValue = scale.maxValue;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(sums[i]) +
                                                           static_cast<std::uint32_t>(std::int32_t{samples[i]}));
        sums[i] = sum;
        const std::uint32_t negative = static_cast<std::uint32_t>(sum >> 31); // all ones below zero
        std::uint32_t magnitude = (static_cast<std::uint32_t>(sum) ^ negative) - negative;
        if constexpr (kDivides) magnitude = divide(magnitude);
        magnitude = std::min(magnitude, kQuotientCap);
        const std::uint32_t flip = negative ^ invert;
        const std::int32_t v = static_cast<std::int32_t>((magnitude ^ flip) - flip) + black;
        values[i] = static_cast<std::int16_t>(std::clamp(v, 0, maxValue));
    }
}

void AccumulateValues(const std::int16_t* samples, std::int32_t* sums, std::int16_t* values, std::size_t n,
                      const ValueScale& scale, bool divides)
{
    if (divides)
        AccumulateValues<true>(samples, sums, values, n, scale);
    else
        AccumulateValues<false>(samples, sums, values, n, scale);
}

// Where the map sends the values of a waveform sample: its pixel, and a second
// pixel that is the skipped column when the fast middle of a sine sweep steps
// over one, else the pixel again (writing it twice costs less than a branch).
struct PixelTargets {
    const std::int32_t* map;
    std::int64_t numWaveform;
    std::uint32_t outside;

    bool Inside(std::int32_t p) const { return static_cast<std::uint32_t>(p) < outside; }
    // The second pixel of waveform sample w, from its pixel p and the next sample's.
    static std::int32_t Second(std::int32_t p, std::int32_t next, std::uint32_t outside)
    {
        const std::int32_t g = next - p;
        const std::int32_t between = p + g / 2;
        return (g == 2 || g == -2) && static_cast<std::uint32_t>(between) < outside ? between : p;
    }
    std::int32_t Second(std::int64_t w) const
    {
        return w + 1 < numWaveform ? Second(map[w], map[w + 1], outside) : map[w];
    }
};

// The second pixels of waveform samples w0..w1, in one loop the compiler
// vectorises (the last waveform sample has no successor and no second pixel).
KESTRAVA_VECTOR_CLONES void SecondPixels(const PixelTargets& targets, std::int64_t w0, std::int64_t w1,
                                         std::int32_t* second)
{
    const std::int32_t* map = targets.map;
    const std::uint32_t outside = targets.outside;
    const std::int64_t withSuccessor = std::min(w1, targets.numWaveform - 2);
    for (std::int64_t w = w0; w <= withSuccessor; ++w)
        second[w - w0] = PixelTargets::Second(map[w], map[w + 1], outside);
    for (std::int64_t w = std::max(w0, withSuccessor + 1); w <= w1; ++w) second[w - w0] = map[w];
}

// Places the values of whole waveform samples w0..w1, `values` holding them
// channel-interleaved and `second` their second pixels, both from w0 on.
template <int kChannels>
void ScatterGroups(const std::int16_t* values, const std::int32_t* second, const PixelTargets& targets,
                   const std::array<std::int16_t*, 4>& images, std::int64_t w0, std::int64_t w1)
{
    std::int16_t* image[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) image[ch] = images[ch];
    const std::int32_t* map = targets.map + w0;
    const std::uint32_t outside = targets.outside;
    const std::int64_t n = w1 - w0 + 1;
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int32_t p = map[k];
        if (static_cast<std::uint32_t>(p) >= outside) continue;
        const std::int32_t s = second[k];
        for (int ch = 0; ch < kChannels; ++ch) {
            const std::int16_t v = values[k * kChannels + ch];
            image[ch][p] = v;
            image[ch][s] = v;
        }
    }
}

// The channels from..to of waveform sample w only: the ends of a range that
// starts or stops inside a sample's group of channels.
void ScatterPartialGroup(const std::int16_t* values, const PixelTargets& targets,
                         const std::array<std::int16_t*, 4>& images, std::int64_t w, int from, int to)
{
    const std::int32_t p = targets.map[w];
    if (!targets.Inside(p)) return;
    const std::int32_t second = targets.Second(w);
    for (int ch = from; ch <= to; ++ch) {
        images[ch][p] = values[ch - from];
        images[ch][second] = values[ch - from];
    }
}

template <int kChannels>
void PlaceChannelGroups(const std::int16_t* samples, std::int32_t* sums, const PixelTargets& targets,
                        const std::array<std::int16_t*, 4>& images, std::int64_t first, std::int64_t last,
                        const ValueScale& scale, bool divides)
{
    constexpr std::int64_t kBlockGroups = 1024; // 12 KB of values and second pixels for four channels
    std::int16_t values[kBlockGroups * kChannels];
    std::int32_t second[kBlockGroups];
    auto valuesOf = [&](std::int64_t from, std::int64_t to) {
        AccumulateValues(samples + from, sums + from, values, static_cast<std::size_t>(to - from + 1), scale, divides);
    };
    const std::int64_t firstWhole = (first + kChannels - 1) / kChannels; // first sample group inside the range
    const std::int64_t lastWhole = (last + 1) / kChannels - 1;
    if (lastWhole < firstWhole) { // the range lies within one or two groups
        for (std::int64_t w = first / kChannels; w <= last / kChannels; ++w) {
            const std::int64_t from = std::max(first, w * kChannels),
                               to = std::min(last, w * kChannels + kChannels - 1);
            valuesOf(from, to);
            ScatterPartialGroup(values, targets, images, w, static_cast<int>(from - w * kChannels),
                                static_cast<int>(to - w * kChannels));
        }
        return;
    }
    if (first < firstWhole * kChannels) {
        const std::int64_t w = first / kChannels;
        valuesOf(first, firstWhole * kChannels - 1);
        ScatterPartialGroup(values, targets, images, w, static_cast<int>(first - w * kChannels), kChannels - 1);
    }
    for (std::int64_t w0 = firstWhole; w0 <= lastWhole; w0 += kBlockGroups) {
        const std::int64_t w1 = std::min(lastWhole, w0 + kBlockGroups - 1);
        valuesOf(w0 * kChannels, w1 * kChannels + kChannels - 1);
        SecondPixels(targets, w0, w1, second);
        ScatterGroups<kChannels>(values, second, targets, images, w0, w1);
    }
    if (last >= (lastWhole + 1) * kChannels) {
        const std::int64_t w = lastWhole + 1;
        valuesOf(w * kChannels, last);
        ScatterPartialGroup(values, targets, images, w, 0, static_cast<int>(last - w * kChannels));
    }
}

} // namespace

void PlaceSamples(const std::int16_t* samples, std::int32_t* sums, const std::int32_t* map,
                  const std::array<std::int16_t*, 4>& images, std::int64_t first, std::int64_t last,
                  const SamplePlacement& placement)
{
    if (last < first) return;
    const std::int32_t frames = std::max(placement.numAverages, 1);
    const ValueScale scale{FrameCountDivider(frames), placement.sign < 0 ? ~0u : 0u, placement.blackLevel,
                           placement.maxValue};
    const PixelTargets targets{map, placement.numWaveformSamples, static_cast<std::uint32_t>(placement.outsideImage)};
    const bool divides = frames > 1;
    switch (std::max(placement.numChannels, 1)) {
    case 1: PlaceChannelGroups<1>(samples, sums, targets, images, first, last, scale, divides); break;
    case 2: PlaceChannelGroups<2>(samples, sums, targets, images, first, last, scale, divides); break;
    case 3: PlaceChannelGroups<3>(samples, sums, targets, images, first, last, scale, divides); break;
    default: PlaceChannelGroups<4>(samples, sums, targets, images, first, last, scale, divides); break;
    }
}

RowBand RowsOfSamples(const std::int32_t* map, std::int64_t numWaveformSamples, std::int32_t outsideImage,
                      int numChannels, int width, std::int64_t first, std::int64_t last)
{
    if (last < first || width < 1 || numWaveformSamples < 1) return {};
    const int channels = std::max(numChannels, 1);
    const std::int64_t from = std::max<std::int64_t>(first / channels, 0);
    const std::int64_t to = std::min(last / channels + 1, numWaveformSamples - 1);
    // One branch-free pass: entries outside the image are left out of both ends.
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max(), highest = -1;
    for (std::int64_t w = from; w <= to; ++w) {
        const std::int32_t p = map[w];
        const bool inside = p >= 0 && p < outsideImage;
        lowest = std::min(lowest, inside ? p : std::numeric_limits<std::int32_t>::max());
        highest = std::max(highest, inside ? p : -1);
    }
    if (highest < 0) return {};
    return {lowest / width, highest / width + 1};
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
