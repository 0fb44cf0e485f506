// A frame drawn smaller than it is: each bitmap pixel is the mean of the
// pixels that fall on it, so a fine regular pattern greys out evenly instead
// of aliasing into stripes.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

#include "core/DisplayShrink.h"

namespace {

// Index = the low byte of the value, so a bitmap byte reads back as the mean.
TLUT LowByteTable()
{
    TLUT lut;
    for (std::size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<uint8_t>(i & 0xff);
    return lut;
}

struct Drawn {
    std::vector<uint8_t> bits;
    int width, height;
};

Drawn Shrink(const std::vector<int16_t>& image, int imageWidth, int imageHeight, int rowLimit, int width, int height,
             double xScale, double yScale, uint8_t previous = 7)
{
    Drawn drawn{std::vector<uint8_t>(static_cast<std::size_t>(width) * height, previous), width, height};
    const TLUT lut = LowByteTable();
    EXPECT_TRUE(ShrinkImageToBitmap({image.data(), imageWidth, imageHeight, rowLimit}, lut,
                                    {drawn.bits.data(), width, width, height, 0, 0, xScale, yScale}));
    return drawn;
}

} // namespace

TEST(DisplayShrink, EachBitmapPixelIsTheMeanOfItsBlock)
{
    struct Case {
        const char* name;
        std::vector<int16_t> image; // one row
        double scale;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"halved: pairs", {0, 10, 20, 30, 40, 50}, 0.5, {5, 25, 45}},
        {"blocks of 2 and 3 at 0.4", {10, 20, 30, 40, 50}, 0.4, {15, 40}},
        {"a mean below zero rounds down", {-3, -2, 4, 6}, 0.5, {(-3) & 0xff, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = static_cast<int>(c.expected.size()), length = static_cast<int>(c.image.size());
        const Drawn drawn = Shrink(c.image, length, 1, 1, width, 1, c.scale, 1.0);
        EXPECT_EQ(std::vector<int>(drawn.bits.begin(), drawn.bits.end()), c.expected);
    }
}

TEST(DisplayShrink, AFinePatternGreysOutEvenlyInsteadOfAliasing)
{
    // A checkerboard of single pixels, 0 and 200, drawn at half size: every
    // bitmap pixel covers two of each, so all show 100. One pixel of each
    // block (nearest neighbour) would show a flat 0 or 200, or stripes.
    const int side = 64;
    std::vector<int16_t> image(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image[y * side + x] = static_cast<int16_t>(((x + y) % 2) * 200);
    const Drawn drawn = Shrink(image, side, side, side, side / 2, side / 2, 0.5, 0.5);
    EXPECT_EQ(std::set<uint8_t>(drawn.bits.begin(), drawn.bits.end()), std::set<uint8_t>{100});
}

TEST(DisplayShrink, RowsNotYetAcquiredTakeNoPartAndLeaveTheirBitmapRows)
{
    // 4 x 4 image, rows 0..2 acquired (row 3 is stale), drawn at 2 x 2.
    const std::vector<int16_t> image{10, 10, 30, 30, //
                                     20, 20, 40, 40, //
                                     50, 50, 70, 70, //
                                     99, 99, 99, 99};
    const Drawn drawn = Shrink(image, 4, 4, 3, 2, 2, 0.5, 0.5);
    EXPECT_EQ(drawn.bits, (std::vector<uint8_t>{15, 35, 50, 70}));
    const Drawn none = Shrink(image, 4, 4, 0, 2, 2, 0.5, 0.5);
    EXPECT_EQ(none.bits, (std::vector<uint8_t>{7, 7, 7, 7})) << "nothing acquired: the previous content stays";
}

TEST(DisplayShrink, ABlockHoldingAClippedPixelShowsTheMark)
{
    // One row of 8 pixels into 2 bitmap pixels: a clipped pixel in the first
    // block, a zero in the second (clipped only when inverted).
    const std::vector<int16_t> image{100, 100, 32767, 100, 100, 0, 100, 100};
    TLUT lut;
    UpdateLUT(lut, 0, 32767, 32767);
    for (bool inverted : {false, true}) {
        std::vector<uint8_t> bits(2, 7);
        const SaturationLevels levels{32767, inverted};
        ASSERT_TRUE(ShrinkImageToBitmap({image.data(), 8, 1, 1}, lut, {bits.data(), 2, 2, 1, 0, 0, 0.25, 1.0}, &levels));
        EXPECT_EQ(bits[0], PaletteSaturationIndex) << "inverted " << inverted;
        EXPECT_EQ(bits[1], inverted ? PaletteSaturationIndex : lut[75]) << "inverted " << inverted;
    }
    std::vector<uint8_t> plain(2, 7);
    ASSERT_TRUE(ShrinkImageToBitmap({image.data(), 8, 1, 1}, lut, {plain.data(), 2, 2, 1, 0, 0, 0.25, 1.0}));
    EXPECT_EQ(plain[0], lut[8266]) << "without levels: the mean";
}

TEST(DisplayShrink, ABandOfChangedRowsRedrawsOnlyTheBitmapRowsItFallsOn)
{
    // 6 x 10 pixels into 3 x 3: row blocks of image rows 0-2, 3-5 and 6-9.
    constexpr int width = 6, height = 10, bmWidth = 3, bmHeight = 3;
    const TLUT lut = LowByteTable();
    auto imageWith = [&](int changedFirst, int changedEnd) {
        std::vector<int16_t> image(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image[static_cast<std::size_t>(y) * width + x] =
                    static_cast<int16_t>(y >= changedFirst && y < changedEnd ? 200 + x + y : x * y);
        return image;
    };
    auto draw = [&](const std::vector<int16_t>& image, std::vector<uint8_t>& bits, const RowBand* band) {
        const ImageWindow from{image.data(), width, height, height};
        const BitmapWindow to{bits.data(), bmWidth, bmWidth, bmHeight, 0, 0, 0.5, 0.3};
        return band != nullptr ? ShrinkImageRowsToBitmap(from, lut, to, *band) : ShrinkImageToBitmap(from, lut, to);
    };
    struct Case {
        const char* name;
        RowBand band;
        std::set<int> bitmapRows; // the rows drawn again
    };
    const Case cases[] = {
        {"the first row", {0, 1}, {0}},
        {"the last row", {9, 10}, {2}},
        {"one row inside a block", {4, 5}, {1}},
        {"across a block boundary", {2, 4}, {0, 1}},
        {"every row", {0, height}, {0, 1, 2}},
        {"no row", {}, {}},
    };
    const std::vector<int16_t> before = imageWith(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> after = imageWith(c.band.First, c.band.End);
        std::vector<uint8_t> full(bmWidth * bmHeight), banded(bmWidth * bmHeight), untouched(bmWidth * bmHeight, 7);
        ASSERT_TRUE(draw(after, full, nullptr));
        // Over the bitmap of the image before the change: the same as a full redraw.
        ASSERT_TRUE(draw(before, banded, nullptr));
        ASSERT_TRUE(draw(after, banded, &c.band));
        EXPECT_EQ(banded, full);
        // Over a blank bitmap: only the band's bitmap rows are drawn.
        ASSERT_TRUE(draw(after, untouched, &c.band));
        for (int r = 0; r < bmHeight; ++r)
            for (int k = 0; k < bmWidth; ++k)
                EXPECT_EQ(untouched[r * bmWidth + k], c.bitmapRows.count(r) != 0 ? full[r * bmWidth + k] : 7)
                    << "bitmap row " << r;
    }
}
