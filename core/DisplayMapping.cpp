#include "core/DisplayMapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Rounding.h"

namespace {

// The ten fixed colours at the start of the classic 16-colour system palette.
constexpr std::array<PaletteColor, 10> kSystemColors{{
    {0, 0, 0},       // black
    {128, 0, 0},     // dark red
    {0, 128, 0},     // dark green
    {128, 128, 0},   // olive
    {0, 0, 128},     // navy
    {128, 0, 128},   // purple
    {0, 128, 128},   // teal
    {192, 192, 192}, // silver
    {192, 220, 192}, // money green
    {166, 202, 240}, // sky blue
}};

// Black through blue, green and yellow to red: the darkest values stay dark,
// as on every other palette.
PaletteColor FalseColor(int i)
{
    constexpr int kSteps = 255 - 12;
    const double t = (i - 12) * 4.0 / kSteps; // 0..4: which segment, and how far into it
    const auto c = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    if (t <= 1.0) return {0, 0, c(t)};
    if (t <= 2.0) return {0, c(t - 1.0), c(2.0 - t)};
    if (t <= 3.0) return {c(t - 2.0), 255, 0};
    return {255, c(4.0 - t), 0};
}

PaletteColor RampColor(TPaletteType type, int i)
{
    const auto v = static_cast<uint8_t>(i);
    switch (type) {
    case palGreen: return {0, v, 0};
    case palRed: return {v, 0, 0};
    case palBlue: return {0, 0, v};
    case palFalseColor: return FalseColor(i);
    case palGrey:
    default: return {v, v, v};
    }
}

} // namespace

std::array<PaletteColor, 256> BuildPalette(TPaletteType type)
{
    std::array<PaletteColor, 256> palette{};
    std::copy(kSystemColors.begin(), kSystemColors.end(), palette.begin());
    // Index 11 stays black: the lookup table gives it everything at or below
    // the display range.
    palette[PaletteSaturationIndex] = SaturationMarkColour;
    for (int i = 12; i < 256; ++i) palette[i] = RampColor(type, i);
    return palette;
}

std::array<uint32_t, 256> PaletteColorTable(TPaletteType type)
{
    const auto palette = BuildPalette(type);
    std::array<uint32_t, 256> table{};
    for (size_t i = 0; i < palette.size(); ++i)
        table[i] = 0xFF000000u | (uint32_t{palette[i].Red} << 16) | (uint32_t{palette[i].Green} << 8) | palette[i].Blue;
    return table;
}

void UpdateLUT(TLUT& lut, int greyLo, int greyHi, int greyMax)
{
    const int last = std::clamp(greyMax, -1, static_cast<int>(lut.size()) - 1);
    // The factor is a single-precision value; the products are formed in
    // double from it.
    const double k =
        greyHi == greyLo ? 1.0 : static_cast<double>(static_cast<float>(244.0 / (double(greyHi) - greyLo)));
    for (int v = 0; v <= last; ++v) {
        const double entry = RoundEven((static_cast<double>(v) - greyLo) * k) + 11.0;
        lut[v] = static_cast<uint8_t>(std::clamp(entry, 11.0, 255.0));
    }
    for (int v = last + 1; v < 32768; ++v) lut[v] = 255;
    for (int v = std::max(last + 1, 32768); v < static_cast<int>(lut.size()); ++v) lut[v] = 11;
}

DisplayRange WidenEqualRange(DisplayRange range)
{
    if (range.Lo == range.Hi) {
        --range.Lo;
        ++range.Hi;
    }
    return range;
}

namespace {

// Mean +- 3 standard deviations. The arithmetic follows the single-precision
// rules of the original display: sums, mean and deviation are floats, each
// addition and the square root done in double and rounded back.
// Every pixel counts: a sparse specimen (a few beads) is missed or mis-weighed
// by a sample of the frame. Sums in double stay exact for any frame size.
DisplayRange SixSDRange(const int16_t* image, int64_t n, int adcMaxValue)
{
    double sum = 0.0;
    for (int64_t i = 0; i < n; ++i) sum += image[i];
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double d = image[i] - mean;
        squares += d * d;
    }
    const double sd = std::sqrt(squares / static_cast<double>(n - 1));
    const double lo = RoundEven(mean - 3.0 * sd);
    const double hi = RoundEven(mean + 3.0 * sd);
    return {static_cast<int>(std::max(lo, 0.0)), static_cast<int>(std::min(hi, static_cast<double>(adcMaxValue)))};
}

DisplayRange MinMaxRange(const int16_t* image, int64_t n, int adcMaxValue)
{
    DisplayRange r{adcMaxValue, 0};
    for (int64_t i = 0; i < n; ++i) {
        r.Lo = std::min<int>(r.Lo, image[i]);
        r.Hi = std::max<int>(r.Hi, image[i]);
    }
    return r;
}

} // namespace

bool CalculateMaxContrast(const int16_t* image, int frameWidth, int frameHeight, int adcMaxValue,
                          ContrastOptions options, DisplayRange& range)
{
    // The last four pixels are never considered.
    const int64_t n = static_cast<int64_t>(frameWidth) * frameHeight - 4;
    if (image == nullptr || frameWidth < 1 || frameHeight < 1 || n < 2) return false;
    const DisplayRange found = options.SixSDOnly ? SixSDRange(image, n, adcMaxValue) : MinMaxRange(image, n, adcMaxValue);
    DisplayRange next = range;
    if (!options.AutoOptimise || std::abs(found.Lo - range.Lo) > 10) next.Lo = found.Lo;
    if (!options.AutoOptimise || std::abs(found.Hi - range.Hi) > 10) next.Hi = found.Hi;
    range = WidenEqualRange(next);
    return true;
}

SliderPositions SliderPositionsForRange(DisplayRange range, int sliderMax)
{
    // Positions are limited to the bar's range, as the platform's scroll bar does.
    const auto onBar = [sliderMax](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, sliderMax)); };
    const int64_t centre = (static_cast<int64_t>(range.Lo) + range.Hi) / 2;
    return {onBar(sliderMax - centre), onBar(sliderMax - (static_cast<int64_t>(range.Hi) - range.Lo))};
}

DisplayRange RangeFromSliders(SliderPositions sliders, int sliderMax, int rangeMin, int rangeMax)
{
    const int half = (sliderMax - sliders.Contrast) / 2;
    const int centre = sliderMax - sliders.Brightness;
    const DisplayRange asked{std::clamp(centre - half, rangeMin, rangeMax), std::clamp(half + centre, rangeMin, rangeMax)};
    return WidenEqualRange(asked);
}

int ClampViewOrigin(int origin, int bitmapExtent, double scaleToBM, int frameExtent)
{
    if (!(scaleToBM > 0.0)) return 0;
    const double across = RoundEven(bitmapExtent / scaleToBM);
    const int64_t nx = across > 1e9 ? 1'000'000'000 : static_cast<int64_t>(across);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(origin) + nx, frameExtent);
    return static_cast<int>(std::max<int64_t>(right - nx, 0));
}

namespace {

// Image column (row) for each bitmap column (row): stepped by 1 / scale from
// the origin, rounded, limited to the image.
void BuildSampleTable(std::vector<int32_t>& table, int count, int origin, double scaleToBM, int frameExtent)
{
    table.resize(static_cast<size_t>(count));
    const double step = 1.0 / scaleToBM;
    double x = origin;
    for (int k = 0; k < count; ++k, x += step)
        table[k] = static_cast<int32_t>(std::clamp(RoundEven(x), 0.0, static_cast<double>(frameExtent - 1)));
}

bool IsContiguous(const std::vector<int32_t>& columns)
{
    for (size_t k = 1; k < columns.size(); ++k)
        if (columns[k] != columns[0] + static_cast<int32_t>(k)) return false;
    return true;
}

void MapRowContiguous(const int16_t* src, const uint8_t* lut, uint8_t* dst, int width)
{
    for (int k = 0; k < width; ++k) dst[k] = lut[static_cast<uint16_t>(src[k])];
}

void MapRowGather(const int16_t* src, const int32_t* columns, const uint8_t* lut, uint8_t* dst, int width)
{
    for (int k = 0; k < width; ++k) dst[k] = lut[static_cast<uint16_t>(src[columns[k]])];
}

} // namespace

bool MapImageToBitmap(const ImageWindow& image, const TLUT& lut, const BitmapWindow& bitmap)
{
    if (image.Pixels == nullptr || image.Width < 1 || image.Height < 1 || bitmap.Bits == nullptr || bitmap.Width < 1 ||
        bitmap.Height < 1 || !(bitmap.XScaleToBM > 0.0) || !(bitmap.YScaleToBM > 0.0) ||
        !std::isfinite(bitmap.XScaleToBM) || !std::isfinite(bitmap.YScaleToBM))
        return false;
    std::vector<int32_t> columns, rows;
    BuildSampleTable(columns, bitmap.Width, bitmap.XLeft, bitmap.XScaleToBM, image.Width);
    BuildSampleTable(rows, bitmap.Height, bitmap.YTop, bitmap.YScaleToBM, image.Height);
    const bool contiguous = IsContiguous(columns);
    const int rowLimit = std::min(image.RowLimit, image.Height);
    const uint8_t* previous = nullptr; // last drawn bitmap row
    int previousRow = -1;
    for (int r = 0; r < bitmap.Height; ++r) {
        const int imageRow = rows[r];
        if (imageRow >= rowLimit) continue;
        uint8_t* dst = bitmap.Bits + static_cast<ptrdiff_t>(r) * bitmap.Stride;
        if (imageRow == previousRow) {
            // A magnified image row covers several bitmap rows: copy, don't remap.
            std::memcpy(dst, previous, static_cast<size_t>(bitmap.Width));
        } else {
            const int16_t* src = image.Pixels + static_cast<ptrdiff_t>(imageRow) * image.Width;
            if (contiguous)
                MapRowContiguous(src + columns[0], lut.data(), dst, bitmap.Width);
            else
                MapRowGather(src, columns.data(), lut.data(), dst, bitmap.Width);
        }
        previous = dst;
        previousRow = imageRow;
    }
    return true;
}
