// The mosaic of tiles at stage positions: tiles cut from one image give that
// image back whatever their overlap, overlaps are blended without a seam, and
// what no tile covers stays 0.
#include "core/MosaicAssembly.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Image {
    int Width = 0, Height = 0;
    std::vector<std::int16_t> Pixels;
    std::int16_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

// A scene with detail at every pixel.
Image Scene(int width, int height)
{
    Image image{width, height, std::vector<std::int16_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.Pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::int16_t>((x * 131 + y * 977 + x * y) % 30011 - 15000);
    return image;
}

Image Cut(const Image& scene, int left, int top, int width, int height)
{
    Image tile{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) tile.Pixels.push_back(scene.At(left + x, top + y));
    return tile;
}

} // namespace

TEST(MosaicAssembly, TilesCutFromOneSceneGiveItBackWhateverTheirOverlap)
{
    // 3 x 3 tiles of 40 x 30 pixels of 0.5 x 0.25 um; stage positions carry a
    // little jitter that rounds away.
    for (int overlap : {0, 4, 15}) {
        SCOPED_TRACE(overlap);
        const int step = 40 - overlap, rowStep = 30 - overlap;
        const Image scene = Scene(2 * step + 40, 2 * rowStep + 30);
        std::vector<Image> cuts;
        std::vector<MosaicTile> tiles;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) cuts.push_back(Cut(scene, c * step, r * rowStep, 40, 30));
        for (int i = 0; i < 9; ++i) {
            const int r = i / 3, c = i % 3;
            const double jitter = (i % 2 ? 0.2 : -0.2);
            tiles.push_back({cuts[static_cast<std::size_t>(i)].Pixels.data(), 40, 30, 1000 + (c * step + jitter) * 0.5,
                             -300 + (r * rowStep - jitter) * 0.25});
        }
        const Mosaic mosaic = AssembleMosaic(tiles, 0.5, 0.25);
        EXPECT_EQ(mosaic.Width, scene.Width);
        EXPECT_EQ(mosaic.Height, scene.Height);
        EXPECT_NEAR(mosaic.X, 1000, 0.5);
        EXPECT_NEAR(mosaic.Y, -300, 0.25);
        EXPECT_EQ(mosaic.Pixels, scene.Pixels);
    }
}

TEST(MosaicAssembly, OverlapBlendsFromOneTileToTheOtherAndUncoveredPixelsStayZero)
{
    // Two flat tiles side by side overlapping by 10 columns, and one below the
    // first, so the mosaic's bottom right corner lies under no tile.
    const std::vector<std::int16_t> dark(20 * 4, 100), bright(20 * 4, 300), below(20 * 4, -50);
    const Mosaic mosaic =
        AssembleMosaic({{dark.data(), 20, 4, 0, 0}, {bright.data(), 20, 4, 10, 0}, {below.data(), 20, 4, 0, 4}}, 1, 1);
    ASSERT_EQ(mosaic.Width, 30);
    ASSERT_EQ(mosaic.Height, 8);
    const auto at = [&](int x, int y) { return mosaic.Pixels[static_cast<std::size_t>(y) * 30 + x]; };
    for (int y = 0; y < 4; ++y) {
        SCOPED_TRACE(y);
        for (int x = 0; x < 10; ++x) EXPECT_EQ(at(x, y), 100);
        for (int x = 20; x < 30; ++x) EXPECT_EQ(at(x, y), 300);
        // Across the overlap the value rises step by step, never jumping.
        for (int x = 10; x < 20; ++x) {
            EXPECT_GT(at(x, y), at(x - 1, y));
            EXPECT_LT(at(x, y) - at(x - 1, y), 60);
        }
        EXPECT_LT(at(10, y), 150);
        EXPECT_GT(at(19, y), 250);
    }
    for (int y = 4; y < 8; ++y) {
        for (int x = 0; x < 20; ++x) EXPECT_EQ(at(x, y), -50);
        for (int x = 20; x < 30; ++x) EXPECT_EQ(at(x, y), 0) << "no tile lies at " << x << ", " << y;
    }
    EXPECT_TRUE(AssembleMosaic({}, 1, 1).Pixels.empty());
    EXPECT_TRUE(AssembleMosaic({{nullptr, 20, 4, 0, 0}}, 1, 1).Pixels.empty());
}
