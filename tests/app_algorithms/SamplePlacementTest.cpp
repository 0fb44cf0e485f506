// Placing PMT samples into channel images: running sums, averaging, the
// inverted signal with its black level, clamping and the map look-up.
#include "core/SamplePlacement.h"
#include "core/ScanWaveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

// The buffers of one scan: a map entry per waveform sample, and a sample and a running sum per
// channel of each entry. The sums carry over from one Place call to the next, which is how
// averaging over frames works. Image pixels start at -1, a value placement cannot write because it
// clamps at 0, so untouched pixels stay recognisable.
struct Frame {
    std::vector<std::int16_t> samples;
    std::vector<std::int32_t> sums;
    std::vector<std::int32_t> map;
    std::vector<std::int16_t> image[4];

    Frame(std::vector<std::int32_t> pixelMap, int channels, int imagePixels) : map(std::move(pixelMap))
    {
        // The size comes from the member, as the parameter has already been moved from.
        samples.assign(map.size() * channels, 0);
        sums.assign(samples.size(), 0);
        for (int ch = 0; ch < channels; ++ch) image[ch].assign(imagePixels, -1);
    }
    // Unused channels have empty images and give null pointers. The pointers are fetched anew for
    // each call, so a copied Frame writes to its own images and not to those it was copied from.
    std::array<std::int16_t*, 4> Images()
    {
        std::array<std::int16_t*, 4> p{};
        for (int ch = 0; ch < 4; ++ch) p[ch] = image[ch].empty() ? nullptr : image[ch].data();
        return p;
    }
    // Both first and last are included and count interleaved samples, not waveform positions.
    void Place(const SamplePlacement& placement, std::int64_t first, std::int64_t last)
    {
        PlaceSamples(samples.data(), sums.data(), map.data(), Images(), first, last, placement);
    }
};

// Leaves sign, black level and largest value at their defaults, which invert the signal and add
// 10. The image size doubles as the first map value that lies outside the image.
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
    // The only sample maps to pixel 2 of 4. The divisor is the number of frames added so far, so
    // the image is a true mean after each frame: the sums -1000, -2010 and -3000 give 1010, 1015
    // and 1010.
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
    // Order matters: divide, apply the sign, add the black level, then clamp. The sample 500
    // becomes -500 + 10 = -490 and is raised to 0; -5000 becomes 5010 and is cut to 4095.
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
            // The remainders 0 and d - 1 are the two ends of the range that shares a quotient,
            // where an inexact division would slip first. With d = 7 and q = 9 the sums are 63 and
            // 69, and both must give 9.
            for (std::int64_t r : {std::int64_t{0}, std::int64_t{d} - 1}) {
                for (int sign : {1, -1}) {
                    const std::int64_t sum = sign * (std::int64_t{q} * d + r);
                    // Keeps the cast below within range. The largest sum in the lists is 65535 *
                    // 32767 + 65534 = 2,147,450,879, just under the 32-bit limit.
                    if (sum > INT32_MAX || sum < INT32_MIN) continue;
                    Frame f({0}, 1, 1);
                    // The frame's sample is 0, so adding it leaves this preset sum as the value
                    // that is divided.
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
    // Six samples make three waveform positions. Index 3 is position 3 / 2 = 1 of channel 3 % 2 =
    // 1, so -201 lands in pixel 1 of the second image as 211.
    f.Place(Placement(2, 1, 3, 3), 0, 5);
    EXPECT_EQ(f.image[0], (std::vector<std::int16_t>{110, 111, 112}));
    EXPECT_EQ(f.image[1], (std::vector<std::int16_t>{210, 211, 212}));
}

TEST(ScanAlgorithmsPlacement, OnlyTheGivenRangeIsAddedAndPlaced)
{
    Frame f({0, 1, 2, 3}, 1, 4);
    f.samples = {-10, -20, -30, -40};
    // Samples 0 and 3 lie outside the range: their sums stay 0 and their pixels stay -1.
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
    // From column 1 to 3 the step is 2, so column 2 repeats the 20 of the sample before it. From 3
    // to 6 the step is 3 and nothing is filled. From 6 back to 4 the step is -2, so column 5 takes
    // the 40 from column 6. Columns 0 and 7 are never reached.
    EXPECT_EQ(f.image[0], (std::vector<std::int16_t>{-1, 20, 20, 30, 50, 40, 40, -1}));
    EXPECT_EQ(f.sums[5], -60);
}

// Placement written the plain way, one sample at a time in 64-bit arithmetic:
// what the fast placement must match value for value.
void PlaceOneByOne(const std::int16_t* samples, std::int32_t* sums, const std::int32_t* map,
                   const std::array<std::int16_t*, 4>& images, std::int64_t first, std::int64_t last,
                   const SamplePlacement& p)
{
    const int channels = std::max(p.numChannels, 1);
    for (std::int64_t i = first; i <= last; ++i) {
        const std::int64_t w = i / channels;
        // The sum is updated before the map is consulted, so samples outside the image count as
        // well.
        sums[i] += samples[i];
        // The quotient is held in 64 bits because the negative of the smallest 32-bit sum does not
        // fit in 32.
        const std::int64_t quotient = sums[i] / std::max(p.numAverages, 1);
        const auto v = static_cast<std::int16_t>(
            std::clamp<std::int64_t>(quotient * (p.sign < 0 ? -1 : 1) + p.blackLevel, 0, p.maxValue));
        const std::int32_t pixel = map[w];
        if (pixel < 0 || pixel >= p.outsideImage) continue;
        std::int16_t* image = images[i % channels];
        image[pixel] = v;
        // Looks at the next waveform position even when it belongs to a later tick, so a skipped
        // column is filled by the sample before it wherever the tick ends. The last position has
        // no successor and counts as step 0.
        const std::int32_t step = w + 1 < p.numWaveformSamples ? map[w + 1] - pixel : 0;
        const std::int32_t between = pixel + step / 2;
        // The middle column is checked by itself, since the next position may lie outside the
        // image. Pixel 6 followed by 8 in an image of 8 still fills 7.
        if ((step == 2 || step == -2) && between >= 0 && between < p.outsideImage) image[between] = v;
    }
}

// Frames of the real waveform generator's maps, placed tick by tick at uneven
// splits (some inside a sample's group of channels), averaged over several
// frames: the fast placement and the plain one give the same sums and images.
TEST(ScanAlgorithmsPlacement, FastPlacementMatchesThePlainOneOnRealMaps)
{
    struct Case {
        const char* name;
        int width, height, channels, averages;
        bool bidirectional, sineCorrected;
        double fieldEdge, phaseShift;
        TImageMode mode;
    };
    const Case cases[] = {
        {"bidirectional, sine-corrected, one channel", 64, 16, 1, 1, true, true, 0.1, -48e-6, imXY},
        {"one-way lines with flyback, four channels averaged", 40, 12, 4, 5, false, true, 0.2, 0, imXY},
        {"no sine correction, two channels", 50, 10, 2, 3, true, false, 0, 20e-6, imXY},
        {"odd sizes, three channels", 37, 23, 3, 2, true, true, 0.15, -30e-6, imXY},
        {"one-pixel lines", 1, 5, 4, 1, false, true, 0, 0, imXY},
        {"XZ rows", 33, 6, 2, 2, true, true, 0.1, 0, imXZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanWaveformParams params;
        params.Area = {0, 200, 0, 200, 200, 200};
        params.FrameWidth = c.width;
        params.FrameHeight = c.height;
        params.BidirectionalScan = c.bidirectional;
        params.CorrectSineWaveDistortion = c.sineCorrected;
        params.FieldEdge = c.fieldEdge;
        params.PhaseShift = c.phaseShift;
        params.NumPMTChannels = c.channels;
        params.ImageMode = c.mode;
        params.MaxScanRate = 1000;
        ScanWaveform waveform;
        std::string error;
        ASSERT_TRUE(CreateScanWaveform(params, {}, waveform, error)) << error;

        // The plain frame starts as a full copy, so both sides have the same map, zero sums and
        // untouched images.
        Frame fast({waveform.ADCMap.begin(), waveform.ADCMap.end()}, c.channels, waveform.ImagePixels), plain = fast;
        std::uint32_t random = 2024;
        // A fixed starting value makes each run use the same samples and tick lengths, so a
        // failure can be repeated.
        auto next = [&random] { return random = random * 1664525u + 1013904223u; };
        const std::int64_t n = static_cast<std::int64_t>(fast.samples.size());
        for (int frame = 1; frame <= c.averages; ++frame) {
            // The upper half of the number covers the whole 16-bit range, so both the clamp at 0
            // and the one at 4095 come into play.
            for (std::int16_t& s : fast.samples) s = static_cast<std::int16_t>(next() >> 16);
            plain.samples = fast.samples;
            // The frame number is the divisor while the sums keep growing, as in a live average.
            SamplePlacement p = Placement(c.channels, frame, waveform.ImagePixels, waveform.NumPixels);
            // Alternating black levels test an offset of either sign; -300 pushes small positive
            // results below 0.
            p.blackLevel = frame % 2 ? 10 : -300;
            p.maxValue = 4095;
            for (std::int64_t first = 0; first < n;) {
                // Long ticks and ticks of a few samples, so that ticks also
                // end between a skipped column and its neighbours.
                const std::uint32_t longest = next() % 2 ? 3000 : 9;
                // A tick holds at least one sample and stops at the end of the frame. As the next
                // one starts at last + 1, each sample is added exactly once per frame.
                const std::int64_t last = std::min(n - 1, first + static_cast<std::int64_t>(next() % longest));
                fast.Place(p, first, last);
                PlaceOneByOne(plain.samples.data(), plain.sums.data(), plain.map.data(), plain.Images(), first, last,
                              p);
                first = last + 1;
            }
            ASSERT_EQ(fast.sums, plain.sums) << "frame " << frame;
            for (int ch = 0; ch < c.channels; ++ch) ASSERT_EQ(fast.image[ch], plain.image[ch]) << "channel " << ch;
        }
    }
}

// Sums at the ends of the 32-bit range (beyond any the program reaches, whose
// averages stay below 20,000 frames) still give the clamped value, not a
// wrapped one.
TEST(ScanAlgorithmsPlacement, SumsAtThe32BitLimitsGiveClampedValues)
{
    // Negating INT32_MIN over one frame gives 2147483648, one more than 32 bits can hold, and a
    // black level of 32767 goes further still. Wrapped arithmetic would turn such a result
    // negative and clamp it to 0 instead of the largest value.
    for (std::int32_t sum : {INT32_MIN, INT32_MIN + 1, INT32_MAX})
        for (int frames : {1, 3, 20000})
            for (int sign : {1, -1})
                for (int black : {-32768, 10, 32767}) {
                    Frame fast({0}, 1, 1), plain({0}, 1, 1);
                    // Again the sample is 0, so the sums stay at the limit instead of overflowing.
                    fast.sums[0] = plain.sums[0] = sum;
                    SamplePlacement p = Placement(1, frames, 1, 1);
                    p.sign = sign;
                    p.blackLevel = black;
                    fast.Place(p, 0, 0);
                    PlaceOneByOne(plain.samples.data(), plain.sums.data(), plain.map.data(), plain.Images(), 0, 0, p);
                    ASSERT_EQ(fast.image[0][0], plain.image[0][0])
                        << "sum " << sum << " over " << frames << ", sign " << sign << ", black " << black;
                }
}

} // namespace

// The display redraws only the rows a tick's samples fall in: every pixel the
// placement writes must lie in them.
TEST(ScanAlgorithmsPlacement, RowsOfSamplesHoldEveryPixelATickWrites)
{
    struct Case {
        const char* name;
        int width, height, channels;
        bool bidirectional;
        TImageMode mode;
    };
    const Case cases[] = {
        {"bidirectional, two channels", 48, 12, 2, true, imXY},
        {"one-way lines with flyback, three channels", 37, 9, 3, false, imXY},
        {"XZ rows", 33, 6, 4, true, imXZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanWaveformParams params;
        params.Area = {0, 200, 0, 200, 200, 200};
        params.FrameWidth = c.width;
        params.FrameHeight = c.height;
        params.BidirectionalScan = c.bidirectional;
        params.CorrectSineWaveDistortion = true;
        params.FieldEdge = 0.1;
        params.NumPMTChannels = c.channels;
        params.ImageMode = c.mode;
        params.MaxScanRate = 1000;
        ScanWaveform waveform;
        std::string error;
        ASSERT_TRUE(CreateScanWaveform(params, {}, waveform, error)) << error;
        Frame frame({waveform.ADCMap.begin(), waveform.ADCMap.end()}, c.channels, waveform.ImagePixels);
        const SamplePlacement p = Placement(c.channels, 1, waveform.ImagePixels, waveform.NumPixels);
        const std::int64_t n = static_cast<std::int64_t>(frame.samples.size());
        std::uint32_t random = 7;
        for (std::int64_t first = 0; first < n;) {
            random = random * 1664525u + 1013904223u;
            // The top ten bits give 0 to 1023, so a tick has 1 to 1024 samples and may start or
            // end anywhere in a row.
            const std::int64_t last = std::min(n - 1, first + static_cast<std::int64_t>(random >> 22));
            // Clearing before each tick leaves only this tick's writes different from -1. The
            // samples are all 0, but the black level still gives them a value that differs from
            // the mark.
            for (int ch = 0; ch < c.channels; ++ch) std::fill(frame.image[ch].begin(), frame.image[ch].end(), -1);
            frame.Place(p, first, last);
            // Works from the map and the sample range alone, without the images. First is the
            // first row of the band and End the row after its last.
            const RowBand band = RowsOfSamples(frame.map.data(), waveform.NumPixels, waveform.ImagePixels, c.channels,
                                               c.width, first, last);
            for (int ch = 0; ch < c.channels; ++ch)
                for (std::size_t i = 0; i < frame.image[ch].size(); ++i)
                    if (frame.image[ch][i] != -1) {
                        // Images are stored row by row: with 48 columns, pixel 100 lies in row 2.
                        // Columns filled in between two samples are checked here too, as they are
                        // written in the same call.
                        const int row = static_cast<int>(i) / c.width;
                        ASSERT_TRUE(row >= band.First && row < band.End)
                            << "row " << row << " outside " << band.First << ".." << band.End << " for samples "
                            << first << ".." << last;
                    }
            first = last + 1;
        }
    }
}
