#include "core/DisplayShrink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

struct Span {
    int First = 0; // first image index
    int Count = 1; // image indices averaged
};

// The image indices each bitmap index covers.
std::vector<Span> BlockSpans(int count, int origin, double scaleToBM, int frameExtent)
{
    std::vector<Span> spans(static_cast<std::size_t>(count));
    const auto start = [&](int k) {
        const double at = std::floor(origin + k / scaleToBM);
        return static_cast<int>(std::clamp(at, 0.0, static_cast<double>(frameExtent - 1)));
    };
    for (int k = 0; k < count; ++k) {
        const int first = start(k);
        const double end = std::floor(origin + (k + 1) / scaleToBM);
        const int last =
            static_cast<int>(std::clamp(end, static_cast<double>(first + 1), static_cast<double>(frameExtent)));
        spans[static_cast<std::size_t>(k)] = {first, last - first};
    }
    return spans;
}

// Whether a stretch of an image row holds a saturated pixel: one branch-free
// pass the compiler vectorises, so rows without one cost little more.
bool HoldsClipped(const int16_t* pixels, int count, SaturationLevels levels)
{
    const int16_t top = static_cast<int16_t>(std::clamp(levels.Top, 0, 32767));
    const int16_t bottom = levels.ZeroToo ? int16_t{0} : std::numeric_limits<int16_t>::min();
    int any = 0;
    for (int c = 0; c < count; ++c) any |= static_cast<int>(pixels[c] >= top) | static_cast<int>(pixels[c] <= bottom);
    return any != 0;
}

// The sums of one bitmap row's blocks over the given image rows: the rows are
// first added column by column (a pass the compiler vectorises, whatever the
// blocks' widths), then each block's columns once. With `levels`, the blocks
// that hold a saturated pixel are noted too.
void SumRows(const ImageWindow& image, Span rows, const std::vector<Span>& columns, std::vector<int64_t>& sums,
             const SaturationLevels* levels, std::vector<uint8_t>& clipped, std::vector<int32_t>& columnSums)
{
    std::fill(clipped.begin(), clipped.end(), 0);
    const int first = columns.front().First;
    const int span = columns.back().First + columns.back().Count - first;
    columnSums.assign(static_cast<std::size_t>(span), 0);
    int32_t* acc = columnSums.data();
    for (int r = rows.First; r < rows.First + rows.Count; ++r) {
        const int16_t* src = image.Pixels + static_cast<std::ptrdiff_t>(r) * image.Width + first;
        // At most the image's height of 16-bit values per column: no overflow.
        for (int c = 0; c < span; ++c) acc[c] += src[c];
        if (levels == nullptr || !HoldsClipped(src, span, *levels)) continue;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (clipped[k] != 0) continue;
            const int16_t* block = src + (columns[k].First - first);
            for (int c = 0; c < columns[k].Count; ++c) {
                if (levels->Includes(block[c])) {
                    clipped[k] = 1;
                    break;
                }
            }
        }
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const int32_t* block = acc + (columns[k].First - first);
        int64_t sum = 0;
        for (int c = 0; c < columns[k].Count; ++c) sum += block[c];
        sums[k] = sum;
    }
}

} // namespace

bool ShrinksImage(const BitmapWindow& bitmap) { return bitmap.XScaleToBM < 1.0 || bitmap.YScaleToBM < 1.0; }

bool ShrinkImageToBitmap(const ImageWindow& image, const TLUT& lut, const BitmapWindow& bitmap,
                         const SaturationLevels* marked)
{
    return ShrinkImageRowsToBitmap(image, lut, bitmap, AllRows, marked);
}

bool ShrinkImageRowsToBitmap(const ImageWindow& image, const TLUT& lut, const BitmapWindow& bitmap,
                             RowBands changed, const SaturationLevels* marked)
{
    if (image.Pixels == nullptr || image.Width < 1 || image.Height < 1 || bitmap.Bits == nullptr || bitmap.Width < 1 ||
        bitmap.Height < 1 || !(bitmap.XScaleToBM > 0.0) || !(bitmap.YScaleToBM > 0.0) ||
        !std::isfinite(bitmap.XScaleToBM) || !std::isfinite(bitmap.YScaleToBM))
        return false;
    const std::vector<Span> columns = BlockSpans(bitmap.Width, bitmap.XLeft, bitmap.XScaleToBM, image.Width);
    const std::vector<Span> rows = BlockSpans(bitmap.Height, bitmap.YTop, bitmap.YScaleToBM, image.Height);
    const int rowLimit = std::min(image.RowLimit, image.Height);
    std::vector<int64_t> sums(columns.size());
    std::vector<uint8_t> clipped(columns.size());
    std::vector<int32_t> columnSums;
    for (int r = 0; r < bitmap.Height; ++r) {
        Span block = rows[static_cast<std::size_t>(r)];
        block.Count = std::min(block.Count, rowLimit - block.First);
        if (block.Count < 1 || !changed.Meets(block.First, block.First + block.Count)) continue;
        SumRows(image, block, columns, sums, marked, clipped, columnSums);
        uint8_t* dst = bitmap.Bits + static_cast<std::ptrdiff_t>(r) * bitmap.Stride;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const int64_t pixels = static_cast<int64_t>(block.Count) * columns[k].Count;
            // The mean rounded toward minus infinity, an int16 like every pixel.
            const int64_t mean = (sums[k] >= 0 ? sums[k] : sums[k] - pixels + 1) / pixels;
            dst[k] = lut[static_cast<uint16_t>(static_cast<int16_t>(mean))];
        }
        if (marked != nullptr)
            for (std::size_t k = 0; k < columns.size(); ++k)
                if (clipped[k] != 0) dst[k] = PaletteSaturationIndex;
    }
    return true;
}
