// The display aids as plain functions: histogram, saturation count and mark,
// the percentile "Auto" range, the additive channel merge and the scale bar.
#include <gtest/gtest.h>

#include <vector>

#include "core/BandedImageCounts.h"
#include "core/ChannelMerge.h"
#include "core/IntensityHistogram.h"
#include "core/ScaleBar.h"

TEST(ScanAlgorithmsDisplayAids, HistogramBinsTheRangeAndCountsEdgesInTheEndBins)
{
    // maxValue 99: bins of 25 values with 4 bins.
    const std::vector<int16_t> image{0, 24, 25, 49, 50, 99, 150, -3, 74};
    EXPECT_EQ(IntensityHistogram(image.data(), image.size(), 99, 4), (std::vector<uint32_t>{3, 2, 2, 2}));
    EXPECT_EQ(IntensityHistogram(image.data(), 3, 99, 1), (std::vector<uint32_t>{3}));
    EXPECT_TRUE(IntensityHistogram(image.data(), image.size(), 99, 0).empty());
}

TEST(ScanAlgorithmsDisplayAids, SaturationCountsTheTopAndZeroOnlyWhenInverted)
{
    // Pixel 0 (the discarded sample) is at the top and never counts.
    const std::vector<int16_t> image{32767, 32767, 0, 5, 32767, 0, 32766, 0};
    EXPECT_EQ(CountSaturated(image.data(), image.size(), {32767, false}), 2);
    EXPECT_EQ(CountSaturated(image.data(), image.size(), {32767, true}), 5);
    EXPECT_EQ(CountSaturated(image.data(), image.size(), {4095, false}), 3) << "a 12-bit board's top";

    TLUT lut;
    UpdateLUT(lut, 0, 1000, 32767);
    MarkSaturatedInLUT(lut, {32767, true});
    EXPECT_EQ(lut[32767], PaletteSaturationIndex);
    EXPECT_EQ(lut[0], PaletteSaturationIndex);
    EXPECT_EQ(lut[32766], 255);
    EXPECT_EQ(lut[1], 11);
}

// The counts kept band by band, updated as a scan changes rows and fills the
// frame row by row, are always those of counting the rows shown at once.
TEST(ScanAlgorithmsDisplayAids, BandedCountsMatchCountingTheWholeImageAfterEveryChange)
{
    constexpr int width = 37, height = 70, maxValue = 4095, bins = 64;
    std::vector<int16_t> image(width * height);
    unsigned seed = 7;
    auto scribble = [&](int first, int end) {
        for (int i = first * width; i < end * width; ++i) {
            seed = seed * 1103515245u + 12345u;
            image[static_cast<std::size_t>(i)] = static_cast<int16_t>(static_cast<int>((seed >> 8) % 4300) - 100);
        }
    };
    scribble(0, height);
    image[0] = 4095; // the discarded first sample, at the top
    const SaturationLevels inverted{maxValue, true};
    const struct {
        const char* what;
        int first, end; // rows rewritten
        int rows;       // rows shown
        SaturationLevels levels;
    } steps[] = {
        {"first rows of a frame", 0, 5, 5, {maxValue, false}},
        {"more rows within a band", 5, 9, 9, {maxValue, false}},
        {"rows across bands", 9, 40, 40, {maxValue, false}},
        {"a changed band in the middle", 20, 22, 40, {maxValue, false}},
        {"the whole frame", 40, height, height, {maxValue, false}},
        {"the signal inverted", 0, 0, height, inverted},
        {"a new frame's first rows", 0, 3, 3, inverted},
    };
    BandedImageCounts counts;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        scribble(step.first, step.end);
        image[0] = 4095;
        counts.Update(image.data(), width, step.rows, RowBand{step.first, step.end}, maxValue, bins, step.levels);
        const std::size_t pixels = static_cast<std::size_t>(step.rows) * width;
        EXPECT_EQ(counts.Histogram(), IntensityHistogram(image.data(), pixels, maxValue, bins));
        const SaturatedEnds whole = CountSaturatedEnds(image.data(), pixels, step.levels);
        EXPECT_EQ(counts.Saturated().AtTop, whole.AtTop);
        EXPECT_EQ(counts.Saturated().AtZero, whole.AtZero);
    }
    // A stream going on into the next frame changes the image's last rows and its first.
    scribble(height - 3, height);
    scribble(0, 2);
    image[0] = 4095;
    RowBands wrapped = RowBand{height - 3, height};
    wrapped.Include(RowBand{0, 2});
    EXPECT_FALSE(wrapped.Meets(20, 40)) << "the rows between are not redrawn";
    counts.Update(image.data(), width, height, wrapped, maxValue, bins, inverted);
    EXPECT_EQ(counts.Histogram(), IntensityHistogram(image.data(), image.size(), maxValue, bins));
    EXPECT_EQ(counts.Saturated().AtTop, CountSaturatedEnds(image.data(), image.size(), inverted).AtTop);
}

TEST(ScanAlgorithmsDisplayAids, PercentileRangeSaturatesTheAskedFraction)
{
    // 1001 pixels after the discarded one: values 0..999 once each, plus pixel 0.
    std::vector<int16_t> image(1001);
    image[0] = 32000;
    for (int i = 1; i <= 1000; ++i) image[static_cast<size_t>(i)] = static_cast<int16_t>(i - 1);
    struct Case {
        double fraction;
        DisplayRange range;
    };
    const Case cases[] = {
        {0.0, {0, 999}},    // min..max
        {0.01, {5, 994}},   // 5 pixels left below and 5 above
        {0.0035, {1, 998}}, // 1.75 pixels each end: one value goes
        {1.0, {499, 501}},  // everything saturated: a range of no width, opened
    };
    for (const Case& c : cases) {
        DisplayRange range{7, 7};
        ASSERT_TRUE(PercentileRange(image.data(), image.size(), 32767, c.fraction, range)) << c.fraction;
        EXPECT_EQ(range, c.range) << c.fraction;
    }
    DisplayRange untouched{10, 20};
    EXPECT_FALSE(PercentileRange(image.data(), image.size(), 32767, 1.5, untouched));
    EXPECT_FALSE(PercentileRange(image.data(), 2, 32767, 0.01, untouched));
    EXPECT_EQ(untouched, (DisplayRange{10, 20}));
}

// What other programs show a channel in: a one-hue palette's colour, else the
// channel's merged-view colour.
TEST(ScanAlgorithmsDisplayAids, ChannelColourFollowsThePaletteInUse)
{
    struct Case {
        TPaletteType Palette;
        const char* Channel0;
        const char* Channel1;
    };
    for (const Case& c : {Case{palGrey, "00FF00", "FF0000"}, Case{palFalseColor, "00FF00", "FF0000"},
                          Case{palRed, "FF0000", "FF0000"}, Case{palBlue, "0000FF", "0000FF"}}) {
        SCOPED_TRACE(int(c.Palette));
        EXPECT_EQ(ChannelColourHex(c.Palette, 0), c.Channel0);
        EXPECT_EQ(ChannelColourHex(c.Palette, 1), c.Channel1);
    }
    EXPECT_EQ(ChannelColourHex(palGrey, 3), "FFFFFF");
}

TEST(ScanAlgorithmsDisplayAids, MergeAddsEachChannelInItsColour)
{
    EXPECT_EQ(MergeColourOfChannel(0), palGreen);
    EXPECT_EQ(MergeColourOfChannel(1), palRed);
    EXPECT_EQ(MergeColourOfChannel(2), palBlue);
    EXPECT_EQ(MergeColourOfChannel(3), palGrey);
    // Four pixels of one row: black, green only, red only, both plus grey.
    const uint8_t green[] = {11, 200, 11, 200};
    const uint8_t red[] = {5, 11, 100, PaletteSaturationIndex};
    const uint8_t grey[] = {11, 11, 11, 100};
    uint32_t picture[4] = {};
    ASSERT_TRUE(MergeChannels({{green, 4, palGreen}, {red, 4, palRed}, {grey, 4, palGrey}}, 4, 1, picture, 16));
    EXPECT_EQ(picture[0], 0xFF000000u) << "at or below the range shows nothing";
    EXPECT_EQ(picture[1], 0xFF00C800u);
    EXPECT_EQ(picture[2], 0xFF640000u);
    EXPECT_EQ(picture[3], 0xFFFFFF64u) << "sums limited to full scale; a saturated pixel adds full colour";
    EXPECT_FALSE(MergeChannels({}, 4, 1, picture, 16));
}

TEST(ScanAlgorithmsDisplayAids, ScaleBarIsARoundLengthUpToAFifthOfTheView)
{
    struct Case {
        double micronsPerPixel;
        int viewPixels;
        double microns;
        int pixels;
    };
    const Case cases[] = {
        {0.5, 500, 50, 100},   // a fifth is exactly 50 um
        {0.4, 500, 20, 50},    // a fifth is 40 um: 20 fits, 50 does not
        {1.0, 1000, 200, 200}, // 200 um
        {0.013, 600, 1, 77},   // 1.56 um: 1 um
        {3.7, 500, 200, 54},   // 370 um: 200 um
    };
    for (const Case& c : cases) {
        const ScaleBar bar = ChooseScaleBar(c.micronsPerPixel, c.viewPixels);
        EXPECT_DOUBLE_EQ(bar.Microns, c.microns) << c.micronsPerPixel << " um/pixel";
        EXPECT_EQ(bar.Pixels, c.pixels) << c.micronsPerPixel << " um/pixel";
    }
    EXPECT_EQ(ChooseScaleBar(0.0, 500).Pixels, 0);
    EXPECT_EQ(ChooseScaleBar(1.0, 0).Pixels, 0);
}
