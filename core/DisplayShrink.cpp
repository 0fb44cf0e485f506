#include "core/DisplayShrink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The sums of one bitmap row's blocks over the given image rows: the rows'
// pixels are added in one pass, each into the sum of the block it falls in.
void SumRows(const ImageWindow& image, Span rows, const std::vector<Span>& columns, std::vector<int64_t>& sums)
{
    std::fill(sums.begin(), sums.end(), 0);
    for (int r = rows.First; r < rows.First + rows.Count; ++r) {
        const int16_t* src = image.Pixels + static_cast<std::ptrdiff_t>(r) * image.Width;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const int16_t* block = src + columns[k].First;
            int32_t sum = 0; // at most the image's width of 16-bit values: no overflow
            for (int c = 0; c < columns[k].Count; ++c) sum += block[c];
            sums[k] += sum;
        }
    }
}

} // namespace

bool ShrinksImage(const BitmapWindow& bitmap) { return bitmap.XScaleToBM < 1.0 || bitmap.YScaleToBM < 1.0; }

bool ShrinkImageToBitmap(const ImageWindow& image, const TLUT& lut, const BitmapWindow& bitmap)
{
    if (image.Pixels == nullptr || image.Width < 1 || image.Height < 1 || bitmap.Bits == nullptr || bitmap.Width < 1 ||
        bitmap.Height < 1 || !(bitmap.XScaleToBM > 0.0) || !(bitmap.YScaleToBM > 0.0) ||
        !std::isfinite(bitmap.XScaleToBM) || !std::isfinite(bitmap.YScaleToBM))
        return false;
    const std::vector<Span> columns = BlockSpans(bitmap.Width, bitmap.XLeft, bitmap.XScaleToBM, image.Width);
    const std::vector<Span> rows = BlockSpans(bitmap.Height, bitmap.YTop, bitmap.YScaleToBM, image.Height);
    const int rowLimit = std::min(image.RowLimit, image.Height);
    std::vector<int64_t> sums(columns.size());
    for (int r = 0; r < bitmap.Height; ++r) {
        Span block = rows[static_cast<std::size_t>(r)];
        block.Count = std::min(block.Count, rowLimit - block.First);
        if (block.Count < 1) continue;
        SumRows(image, block, columns, sums);
        uint8_t* dst = bitmap.Bits + static_cast<std::ptrdiff_t>(r) * bitmap.Stride;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const int64_t pixels = static_cast<int64_t>(block.Count) * columns[k].Count;
            // The mean rounded toward minus infinity, an int16 like every pixel.
            const int64_t mean = (sums[k] >= 0 ? sums[k] : sums[k] - pixels + 1) / pixels;
            dst[k] = lut[static_cast<uint16_t>(static_cast<int16_t>(mean))];
        }
    }
    return true;
}
