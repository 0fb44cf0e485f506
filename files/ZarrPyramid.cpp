/*
 * Works out the level sizes of an image pyramid and makes one level from the level above it.
 * PyramidLevels only does arithmetic; HalveImage picks a value type from the byte count and leaves
 * the averaging to Halve. Both round odd sizes up in the same way, so a listed size fits the
 * buffer that HalveImage fills.
 */
#include "files/ZarrPyramid.h"

#include <algorithm>
#include <type_traits>

namespace kestrava::zarr {

namespace {

template <typename T>
void Halve(const T* in, uint64_t width, uint64_t height, T* out)
{
    // Four 8- or 16-bit values sum exactly in 32 bits, which the compiler
    // vectorises twice as wide as 64-bit sums.
    using Sum = std::conditional_t<sizeof(T) <= 2, uint32_t, uint64_t>;
    const uint64_t outWidth = (width + 1) / 2, outHeight = (height + 1) / 2;
    for (uint64_t y = 0; y < outHeight; ++y) {
        const T* row0 = in + 2 * y * width;
        // In an odd height the last row is paired with itself: (2a + 2b + 2) / 4 equals (a + b +
        // 1) / 2, the rounded mean of its two pixels.
        const T* row1 = 2 * y + 1 < height ? row0 + width : row0;
        T* dst = out + y * outWidth;
        const uint64_t pairs = width / 2;
        // The whole 2 x 2 blocks: the hot loop, kept free of edge tests.
        for (uint64_t x = 0; x < pairs; ++x) {
            const Sum sum = Sum(row0[2 * x]) + row0[2 * x + 1] + row1[2 * x] + row1[2 * x + 1];
            dst[x] = T((sum + 2) / 4);
        }
        // Width 5 gives 2 pairs and 3 output columns; dst[2] comes from column 4 alone.
        if (width % 2) dst[pairs] = T((Sum(row0[width - 1]) + row1[width - 1] + 1) / 2);
    }
}

} // namespace

std::vector<LevelSize> PyramidLevels(uint64_t width, uint64_t height, uint64_t maxSide)
{
    std::vector<LevelSize> levels{{width, height}};
    // 1000 x 600 with maxSide 256 gives 500 x 300, then 250 x 150, and stops. maxSide must be at
    // least 1, because a side of 1 halves to 1 again.
    while (std::max(levels.back().Width, levels.back().Height) > maxSide) {
        const LevelSize& last = levels.back();
        levels.push_back({(last.Width + 1) / 2, (last.Height + 1) / 2});
    }
    return levels;
}

void HalveImage(const void* in, uint64_t width, uint64_t height, int bytesPerValue, void* out)
{
    switch (bytesPerValue) {
    case 1: Halve(static_cast<const uint8_t*>(in), width, height, static_cast<uint8_t*>(out)); break;
    case 2: Halve(static_cast<const uint16_t*>(in), width, height, static_cast<uint16_t*>(out)); break;
    default: Halve(static_cast<const uint32_t*>(in), width, height, static_cast<uint32_t*>(out)); break;
    }
}

} // namespace kestrava::zarr
