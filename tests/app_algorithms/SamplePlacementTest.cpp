// Placing PMT samples into channel images: running sums, averaging, the
// inverted signal with its black level, clamping and the map look-up.
#include "core/SamplePlacement.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

struct Frame {
    std::vector<std::int16_t> samples;
    std::vector<std::int32_t> sums;
    std::vector<std::int32_t> map;
    std::vector<std::int16_t> image[4];

    Frame(std::vector<std::int32_t> pixelMap, int channels, int imagePixels) : map(std::move(pixelMap))
    {
        samples.assign(map.size() * channels, 0);
        sums.assign(samples.size(), 0);
        for (int ch = 0; ch < channels; ++ch) image[ch].assign(imagePixels, -1);
    }
    std::array<std::int16_t*, 4> Images()
    {
        std::array<std::int16_t*, 4> p{};
        for (int ch = 0; ch < 4; ++ch) p[ch] = image[ch].empty() ? nullptr : image[ch].data();
        return p;
    }
    void Place(const SamplePlacement& placement, std::int64_t first, std::int64_t last)
    {
        PlaceSamples(samples.data(), sums.data(), map.data(), Images(), first, last, placement);
    }
};

SamplePlacement Placement(int channels, int averages, int imagePixels, std::int64_t waveformSamples)
{
    SamplePlacement p;
    p.numChannels = channels;
    p.numAverages = averages;
    p.outsideImage = imagePixels;
    p.numWaveformSamples = waveformSamples;
    return p;
}

TEST(ScanAlgorithmsPlacement, AveragedFramesGiveTheInvertedMeanAboveTheBlackLevel)
{
    Frame f({2}, 1, 4);
    const std::int16_t frames[] = {-1000, -1010, -990};
    for (int n = 0; n < 3; ++n) {
        f.samples[0] = frames[n];
        f.Place(Placement(1, n + 1, 4, 1), 0, 0);
    }
    EXPECT_EQ(f.sums[0], -3000);
    EXPECT_EQ(f.image[0][2], 1010); // -3000 / 3 inverted, plus 10
}

TEST(ScanAlgorithmsPlacement, ValueFollowsSumDivisionSignBlackLevelAndClamp)
{
    struct Case {
        const char* name;
        std::int16_t sample;
        int averages, sign, blackLevel, maxValue;
        std::int16_t expected;
    };
    const Case cases[] = {
        {"division truncates towards zero", -7, 2, -1, 10, 32767, 13}, // -3 inverted + 10, not -4
        {"positive-going signal kept", 7, 2, 1, 10, 32767, 13},
        {"below black is clamped to 0", 500, 1, -1, 10, 32767, 0},
        {"above the largest value is clamped", -5000, 1, -1, 10, 4095, 4095},
        {"no averages counts as one", -20, 0, -1, 0, 32767, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f({1}, 1, 3);
        f.samples[0] = c.sample;
        SamplePlacement p = Placement(1, c.averages, 3, 1);
        p.sign = c.sign;
        p.blackLevel = c.blackLevel;
        p.maxValue = c.maxValue;
        f.Place(p, 0, 0);
        EXPECT_EQ(f.image[0][1], c.expected);
    }
}

// The running sum over many frames is divided exactly as plain truncating
// division would, for any frame count and sums up to the 32-bit limits.
TEST(ScanAlgorithmsPlacement, AveragingDividesLikeTruncatingDivision)
{
    const int divisors[] = {1, 2, 3, 5, 7, 10, 100, 1000, 4097, 65535};
    const int quotients[] = {0, 1, 2, 3, 9, 127, 4095, 32767};
    for (int d : divisors) {
        for (int q : quotients) {
            for (std::int64_t r : {std::int64_t{0}, std::int64_t{d} - 1}) {
                for (int sign : {1, -1}) {
                    const std::int64_t sum = sign * (std::int64_t{q} * d + r);
                    if (sum > INT32_MAX || sum < INT32_MIN) continue;
                    Frame f({0}, 1, 1);
                    f.sums[0] = static_cast<std::int32_t>(sum);
                    SamplePlacement p = Placement(1, d, 1, 1);
                    p.sign = sign; // brings the quotient back to q
                    p.blackLevel = 0;
                    f.Place(p, 0, 0);
                    ASSERT_EQ(f.image[0][0], q) << "sum " << sum << " over " << d << " frames";
                }
            }
        }
    }
}

TEST(ScanAlgorithmsPlacement, InterleavedChannelsGoToTheirOwnImages)
{
    // Two channels: even sample indices are channel 0, odd ones channel 1.
    Frame f({0, 1, 2}, 2, 3);
    f.samples = {-100, -200, -101, -201, -102, -202};
    f.Place(Placement(2, 1, 3, 3), 0, 5);
    EXPECT_EQ(f.image[0], (std::vector<std::int16_t>{110, 111, 112}));
    EXPECT_EQ(f.image[1], (std::vector<std::int16_t>{210, 211, 212}));
}

TEST(ScanAlgorithmsPlacement, OnlyTheGivenRangeIsAddedAndPlaced)
{
    Frame f({0, 1, 2, 3}, 1, 4);
    f.samples = {-10, -20, -30, -40};
    f.Place(Placement(1, 1, 4, 4), 1, 2);
    EXPECT_EQ(f.sums, (std::vector<std::int32_t>{0, -20, -30, 0}));
    EXPECT_EQ(f.image[0], (std::vector<std::int16_t>{-1, 30, 40, -1}));
}

TEST(ScanAlgorithmsPlacement, SkippedColumnsAreFilledAndOutsideSamplesDropped)
{
    // A sine sweep's fast middle steps two columns per sample, forwards and
    // backwards; map value 8 marks samples below the image, which keep their sums.
    Frame f({1, 3, 6, 4, 8, 8}, 1, 8);
    f.samples = {-10, -20, -30, -40, -50, -60};
    f.Place(Placement(1, 1, 8, 6), 0, 5);
    EXPECT_EQ(f.image[0], (std::vector<std::int16_t>{-1, 20, 20, 30, 50, 40, 40, -1}));
    EXPECT_EQ(f.sums[5], -60);
}

} // namespace
