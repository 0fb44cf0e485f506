#pragma once
// The resolution levels of an image: each level half the size of the one
// above (rounded up), its pixels the averages of 2 x 2 blocks, down to the
// first level whose longer side fits `maxSide`. Plain functions over plain data.

#include <cstdint>
#include <vector>

namespace kestrava::zarr {

struct LevelSize {
    uint64_t Width = 0, Height = 0;
};

inline constexpr uint64_t kSmallestLevelSide = 256;

// Level 0 is the full image.
std::vector<LevelSize> PyramidLevels(uint64_t width, uint64_t height, uint64_t maxSide = kSmallestLevelSide);

// Writes the half-size image of `in` (width x height values of bytesPerValue
// bytes, 1, 2 or 4) into `out`, which holds ceil(width/2) x ceil(height/2)
// values. An odd last column or row averages the pixels it has; averages round
// half up.
void HalveImage(const void* in, uint64_t width, uint64_t height, int bytesPerValue, void* out);

} // namespace kestrava::zarr
