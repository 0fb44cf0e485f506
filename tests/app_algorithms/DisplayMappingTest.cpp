// Lookup tables, palettes, the "Best" range, the sliders and the bitmap
// mapping, checked against hand-worked values.
#include "core/DisplayMapping.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Inside the range an index is 11 + (value - lo) * 244 / (hi - lo), rounded. For 100..344 the
// factor is 1, so 200 gives 111; for 0..32767 the value 16384 lands 122.004 above 11, which gives
// 133.
TEST(ScanAlgorithmsDisplay, LookupTableMapsTheRangeOntoIndices11To255)
{
    struct Case {
        int lo, hi, greyMax, value, index;
    };
    const Case cases[] = {
        {100, 344, 4095, 100, 11},   {100, 344, 4095, 344, 255},    {100, 344, 4095, 200, 111},
        {100, 344, 4095, 50, 11},    {100, 344, 4095, 400, 255},    {0, 32767, 32767, 16384, 133},
        {0, 32767, 32767, 0, 11},    {0, 32767, 32767, 32767, 255}, {500, 500, 4095, 499, 11},
        {500, 500, 4095, 501, 12},                          // equal bounds: factor 1
        {0, 488, 4095, 1, 11},       {0, 488, 4095, 3, 13}, // 0.5 and 1.5 round to even
        {100, 344, 4095, 5000, 255},                        // above the device range
        {100, 344, 4095, -1, 11},                           // a negative value is black
    };
    // One table serves every case, so each UpdateLUT call has to overwrite whatever the previous
    // range left in the entries read here.
    TLUT lut;
    for (const Case& c : cases) {
        UpdateLUT(lut, c.lo, c.hi, c.greyMax);
        // The table is indexed by the pixel's 16 bits taken as unsigned, so -1 reads entry 65535.
        // Negative pixels therefore need black in the upper half of the table, while 5000, above
        // greyMax but still positive, needs 255.
        EXPECT_EQ(lut[static_cast<uint16_t>(c.value)], c.index)
            << "range " << c.lo << ".." << c.hi << ", value " << c.value;
    }
}

TEST(ScanAlgorithmsDisplay, PalettesShareTheSystemColoursAndDifferInTheirRamp)
{
    // UpdateLUT gives no index below 11, so these ten entries and the mark at 10 stay clear of the
    // image ramp, and every palette has to hold them alike.
    const PaletteColor system[10] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                                     {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
    for (TPaletteType type : {palGrey, palGreen, palRed, palBlue, palFalseColor}) {
        SCOPED_TRACE(type);
        const auto palette = BuildPalette(type);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(palette[i], system[i]) << "entry " << i;
        EXPECT_EQ(palette[10], (PaletteColor{255, 0, 255})) << "the saturation mark, in no ramp";
        EXPECT_EQ(palette[11], (PaletteColor{0, 0, 0}));
        // The first pair compared is 13 with 12. The step from 11 to 12 is left out because it may
        // be larger: grey goes from 0 straight to 12 there, which the limit of 5 would reject.
        for (int i = 13; i < 256; ++i) {
            for (int d : {palette[i].Red - palette[i - 1].Red, palette[i].Green - palette[i - 1].Green,
                          palette[i].Blue - palette[i - 1].Blue})
                ASSERT_LE(std::abs(d), 5) << "entry " << i << ": ramps run without jumps";
        }
    }
    struct Case {
        TPaletteType type;
        int entry;
        PaletteColor color;
    };
    const Case cases[] = {
        {palGrey, 12, {12, 12, 12}},         {palGrey, 255, {255, 255, 255}},    {palGreen, 200, {0, 200, 0}},
        {palRed, 200, {200, 0, 0}},          {palBlue, 200, {0, 0, 200}},        {palFalseColor, 12, {0, 0, 0}},
        {palFalseColor, 40, {0, 0, 118}},    {palFalseColor, 100, {0, 114, 141}}, {palFalseColor, 150, {69, 255, 0}},
        {palFalseColor, 200, {255, 231, 0}}, {palFalseColor, 255, {255, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildPalette(c.type)[c.entry], c.color) << c.type << "/" << c.entry;
    // The colour table packs an entry as 0xAARRGGBB with full alpha: false colour entry 100 is {0,
    // 114, 141}, in hex 00, 72 and 8D.
    EXPECT_EQ(PaletteColorTable(palFalseColor)[100], 0xFF00728Du);
    // False colour starts black and brightens: the background below the
    // specimen stays dark.
    const auto falseColour = BuildPalette(palFalseColor);
    // The comparison is strict, so even two equal neighbours would fail: blue has to grow at each
    // entry from 12 up to 72.
    for (int i = 13; i < 73; ++i) ASSERT_GT(falseColour[i].Blue, falseColour[i - 1].Blue) << "entry " << i;
    EXPECT_EQ(PaletteColorTable(palGrey)[9], 0xFFA6CAF0u);
}

TEST(ScanAlgorithmsDisplay, BestRangeOfUniformAndAlternatingImages)
{
    struct Case {
        const char* name;
        int width, height;
        int16_t even, odd; // values of even and odd pixel indices
        bool sixSD;
        DisplayRange expected;
    };
    const Case cases[] = {
        {"uniform, min-max", 20, 10, 700, 700, false, {699, 701}},
        {"uniform, 6 s.d.", 20, 10, 700, 700, true, {699, 701}},
        {"alternating, min-max", 10, 10, 100, 200, false, {100, 200}},
        // mean 150, s.d. 50.26 over 96 pixels: 150 -+ 150.79, low limited to 0
        {"alternating, 6 s.d.", 10, 10, 100, 200, true, {0, 301}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> image(c.width * c.height);
        // Parity of the pixel index picks the value, so the 96 pixels considered out of 100 hold
        // 48 of each. The mean is then exactly 150, and the deviation, divided by 95, is 50.26.
        for (size_t i = 0; i < image.size(); ++i) image[i] = i % 2 ? c.odd : c.even;
        DisplayRange range{0, 4095};
        // The second option, which keeps bounds that are already close, is off, so the starting
        // range 0..4095 must not show in the result. A uniform image would give 700..700 and comes
        // back opened by one each way.
        ASSERT_TRUE(CalculateMaxContrast(image.data(), c.width, c.height, 4095, {c.sixSD, false}, range));
        EXPECT_EQ(range, c.expected);
    }
}

TEST(ScanAlgorithmsDisplay, BestRangeConsidersEveryPixelOfALargeImage)
{
    // 500 x 500: 249,996 pixels considered; every 24th is 1000 (10,417 of them).
    std::vector<int16_t> image(500 * 500, 2000);
    for (size_t i = 0; i < image.size(); i += 24) image[i] = 1000;
    // The last four pixels stand outside the 249,996 considered. Were they counted, the upper
    // bound below would be 30000 instead of 3000.
    for (size_t i = image.size() - 4; i < image.size(); ++i) image[i] = 30000; // never considered
    image[1] = 5;      // single pixels between the old sampling grid's points count too
    image[7] = 3000;
    DisplayRange minMax{0, 0};
    ASSERT_TRUE(CalculateMaxContrast(image.data(), 500, 500, 32767, {false, false}, minMax));
    EXPECT_EQ(minMax, (DisplayRange{5, 3000}));

    // Mean and deviation of all 249,996: 1958.33 +- 3 x 199.83.
    image[1] = 2000;
    // With both single pixels put back, the considered pixels hold only 1000 and 2000. Three
    // deviations are 599.49, so the bounds 1358.84 and 2557.82 round to 1359 and 2558.
    image[7] = 2000;
    DisplayRange sixSD{0, 0};
    ASSERT_TRUE(CalculateMaxContrast(image.data(), 500, 500, 32767, {true, false}, sixSD));
    EXPECT_EQ(sixSD, (DisplayRange{1359, 2558}));
}

TEST(ScanAlgorithmsDisplay, AutoAdjustKeepsBoundsThatMoveByTenOrLess)
{
    struct Case {
        DisplayRange current;
        DisplayRange expected;
    };
    // The image spans 1000..3000.
    const Case cases[] = {
        {{992, 2990}, {992, 2990}},  // 8 and 10 away: both stay
        {{989, 3011}, {1000, 3000}}, // 11 away: both move
        {{1000, 2000}, {1000, 3000}},
    };
    std::vector<int16_t> image(100, 1000);
    // One bright pixel is enough to set the maximum in min-max mode; index 50 keeps it well away
    // from the last four pixels, which are not considered.
    image[50] = 3000;
    for (const Case& c : cases) {
        DisplayRange range = c.current;
        // Each bound is judged on its own: from 1000..2000 the low one already fits, while the
        // high one is 1000 away and moves to 3000.
        ASSERT_TRUE(CalculateMaxContrast(image.data(), 10, 10, 4095, {false, true}, range));
        EXPECT_EQ(range, c.expected) << c.current.Lo << ".." << c.current.Hi;
    }
}

TEST(ScanAlgorithmsDisplay, BestRangeLeavesTinyImagesAlone)
{
    const int16_t image[5] = {1, 2, 3, 4, 5};
    DisplayRange range{10, 20};
    EXPECT_FALSE(CalculateMaxContrast(image, 5, 1, 4095, {}, range));
    EXPECT_FALSE(CalculateMaxContrast(nullptr, 100, 100, 4095, {}, range));
    // Both refused calls were given the same range, so this one comparison shows that neither
    // wrote to it.
    EXPECT_EQ(range, (DisplayRange{10, 20}));
}

TEST(ScanAlgorithmsDisplay, SlidersAndRangeConvertBothWays)
{
    constexpr int kMax = 32767;
    struct Case {
        SliderPositions sliders;
        DisplayRange range;
    };
    // Brightness counts down from the top of the bar to the range's centre,
    // so moving it right lowers the range and brightens the image; contrast
    // counts down to the range's width, so moving it right narrows the range.
    const Case fromSliders[] = {
        {{kMax - 50, kMax - 60}, {20, 80}},
        {{kMax - 50, kMax - 61}, {20, 80}}, // the width halves towards zero
        {{kMax, kMax}, {-1, 1}},            // no width: opened by one each way
        {{0, 0}, {16384, 32767}},           // limited to the device range
        {{kMax - 100, 0}, {0, 16483}},
    };
    // For {kMax - 50, kMax - 60} the centre is 50 and the width 60, hence 50 -+ 30. The limits
    // apply before an empty range is opened, which is why the low bound can be -1 although the
    // device minimum is 0.
    for (const Case& c : fromSliders)
        EXPECT_EQ(RangeFromSliders(c.sliders, kMax, 0, kMax), c.range)
            << c.sliders.Brightness << "/" << c.sliders.Contrast;
    const Case toSliders[] = {
        {{kMax - 50, kMax - 60}, {20, 80}},
        {{kMax, kMax - 2}, {-1, 1}},
        {{kMax - 20000, 0}, {0, 40000}}, // positions stay on the bar
        {{kMax - 16383, 0}, {0, 32767}},
        {{0, kMax}, {40000, 40000}},
    };
    // The two conversions are not exact inverses. A range of -1..1 has width 2 and gives contrast
    // kMax - 2, not the kMax that produced it, and 0..32767 has its centre at 16383 because the
    // half is dropped.
    for (const Case& c : toSliders)
        EXPECT_EQ(SliderPositionsForRange(c.range, kMax), c.sliders) << c.range.Lo << ".." << c.range.Hi;
    const DisplayRange dimmer = RangeFromSliders({1000, 2000}, kMax, 0, kMax);
    const DisplayRange brighter = RangeFromSliders({2000, 2000}, kMax, 0, kMax);
    // Only the low bounds can be compared: they are 16384 and 15384, while both high bounds are
    // cut to 32767.
    EXPECT_LT(brighter.Lo, dimmer.Lo) << "right is brighter";
    const DisplayRange flatter = RangeFromSliders({kMax - 5000, 20000}, kMax, 0, kMax);
    const DisplayRange steeper = RangeFromSliders({kMax - 5000, 30000}, kMax, 0, kMax);
    EXPECT_LT(steeper.Hi - steeper.Lo, flatter.Hi - flatter.Lo) << "right is more contrast";
    EXPECT_EQ(WidenEqualRange({500, 500}), (DisplayRange{499, 501}));
    EXPECT_EQ(WidenEqualRange({10, 20}), (DisplayRange{10, 20}));
}

TEST(ScanAlgorithmsDisplay, ViewOriginStaysInsideTheImage)
{
    const double scale = 599.0 * 2 / 500; // 250 image pixels across a 599-pixel bitmap
    struct Case {
        int origin, expected;
    };
    for (const Case& c : {Case{100, 100}, Case{300, 250}, Case{-10, 0}, Case{250, 250}})
        EXPECT_EQ(ClampViewOrigin(c.origin, 599, scale, 500), c.expected) << c.origin;
    // At this scale the 599 bitmap pixels take up all 500 image pixels, so no room is left to pan
    // and 40 falls back to 0.
    EXPECT_EQ(ClampViewOrigin(40, 599, 599.0 / 500, 500), 0) << "a view wider than the image starts at 0";
}

// A table that makes every mapped value easy to predict.
TLUT TestLUT()
{
    TLUT lut;
    // The 24 pixel values used below map to 3, 10, 17 and so on up to 164. All differ and none
    // equals the 0xEE filler, so a wrong source pixel or an unwritten byte shows up.
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<uint8_t>(i * 7 + 3);
    return lut;
}

TEST(ScanAlgorithmsDisplay, BitmapMappingSamplesPansAndRespectsTheStride)
{
    const int W = 6, H = 4;
    std::vector<int16_t> pixels(W * H);
    // Each pixel holds its own index, so a mapped byte identifies the one image position it came
    // from.
    for (int i = 0; i < W * H; ++i) pixels[i] = static_cast<int16_t>(i);
    const TLUT lut = TestLUT();
    auto lutOf = [&](int row, int col) { return lut[static_cast<uint16_t>(pixels[row * W + col])]; };

    struct Case {
        const char* name;
        int bmWidth, bmHeight, xLeft, yTop;
        double scale;
        int rowLimit;
        std::vector<int> columns, rows; // expected image column/row per bitmap column/row; -1 = untouched row
    };
    const Case cases[] = {
        {"one to one", 6, 4, 0, 0, 1.0, H, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3}},
        // steps of one half from 1: 1, 1.5, 2, 2.5, 3, 3.5, halves to even
        {"magnified twice, panned", 6, 4, 1, 1, 2.0, H, {1, 2, 2, 2, 3, 4}, {1, 2, 2, 2}},
        {"reduced, limited to the image", 4, 2, 2, 2, 0.5, H, {2, 4, 5, 5}, {2, 3}},
        {"rows beyond the acquired lines", 6, 4, 0, 0, 1.0, 2, {0, 1, 2, 3, 4, 5}, {0, 1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three spare bytes per row make the stride differ from the width. Code that stepped by
        // width would shift the rows, and code that wrote past the width would spoil the 0xEE
        // padding.
        const ptrdiff_t stride = c.bmWidth + 3;
        std::vector<uint8_t> bits(stride * c.bmHeight, 0xEE);
        const BitmapWindow bm{bits.data(), stride, c.bmWidth, c.bmHeight, c.xLeft, c.yTop, c.scale, c.scale};
        ASSERT_TRUE(MapImageToBitmap({pixels.data(), W, H, c.rowLimit}, lut, bm));
        for (int r = 0; r < c.bmHeight; ++r) {
            // The loop runs over the stride, not the width, so that the padding is checked too;
            // rows marked -1 must keep the filler in full.
            for (int k = 0; k < stride; ++k) {
                const uint8_t got = bits[r * stride + k];
                if (k >= c.bmWidth || c.rows[r] < 0)
                    EXPECT_EQ(got, 0xEE) << "row " << r << " byte " << k << " must stay untouched";
                else
                    EXPECT_EQ(got, lutOf(c.rows[r], c.columns[k])) << "row " << r << " column " << k;
            }
        }
    }
}

TEST(ScanAlgorithmsDisplay, BitmapMappingRefusesUnusableWindows)
{
    const std::vector<int16_t> pixels(16, 1);
    std::vector<uint8_t> bits(16, 0xEE);
    const TLUT lut = TestLUT();
    const BitmapWindow good{bits.data(), 4, 4, 4, 0, 0, 1.0, 1.0};
    // Each bad window differs from the good one in a single field, so a refusal can only come from
    // that field. The horizontal scale stays at 1, so a zero vertical scale has to be enough.
    BitmapWindow zeroScale = good, noBits = good;
    zeroScale.YScaleToBM = 0.0;
    noBits.Bits = nullptr;
    EXPECT_FALSE(MapImageToBitmap({pixels.data(), 4, 4, 4}, lut, zeroScale));
    EXPECT_FALSE(MapImageToBitmap({pixels.data(), 4, 4, 4}, lut, noBits));
    EXPECT_FALSE(MapImageToBitmap({nullptr, 4, 4, 4}, lut, good));
    EXPECT_FALSE(MapImageToBitmap({pixels.data(), 0, 4, 4}, lut, good));
    // Three of the four refused calls had a usable bitmap to write to, so the intact filler shows
    // that they were turned down before any pixel was drawn.
    EXPECT_EQ(bits, std::vector<uint8_t>(16, 0xEE));
}

} // namespace
