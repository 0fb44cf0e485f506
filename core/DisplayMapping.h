// From raw intensities to palette bitmaps: the per-channel lookup table, the
// five palettes, the "Best" contrast range, the contrast/brightness slider
// arithmetic and the mapping of an image window into an 8-bit bitmap.
//
// Plain arrays only, so the redraw hot path can be benchmarked alone; the main
// window wraps the results into QImage::Format_Indexed8 bitmaps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum TPaletteType : int { palGrey, palGreen, palRed, palBlue, palFalseColor };

struct PaletteColor {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    bool operator==(const PaletteColor&) const = default;
};

// Entries 0..9: the fixed colours of the classic 16-colour system palette;
// 10: the saturation mark (magenta, in no ramp); 11: black; 12..255: the ramp
// of the palette type.
std::array<PaletteColor, 256> BuildPalette(TPaletteType type);
// The same as opaque 0xAARRGGBB words, the form an indexed bitmap's colour
// table takes.
std::array<uint32_t, 256> PaletteColorTable(TPaletteType type);
// Black in every palette, and the entry the lookup tables give the lowest intensity.
constexpr uint8_t PaletteBlackIndex = 11;
// The entry that marks a pixel the detector clipped.
constexpr uint8_t PaletteSaturationIndex = 10;
constexpr PaletteColor SaturationMarkColour{255, 0, 255};

// Palette index per intensity. Indexed by the image value's 16 bits taken as
// unsigned, so any value stays inside the table. The indices (11..255) fit a
// byte, which halves the table's cache footprint on the redraw path.
using TLUT = std::array<uint8_t, 65536>;

// Rebuilds the table from the display range: GreyLo and below show as index
// 11 (black), GreyHi and above as 255. Entries 0..GreyMax follow the range;
// the rest of 0..32767 show as 255 and negative values (32768..65535) as 11.
void UpdateLUT(TLUT& lut, int greyLo, int greyHi, int greyMax);

struct DisplayRange {
    int Lo = 0;
    int Hi = 0;
    bool operator==(const DisplayRange&) const = default;
};

// The values a clipped detector leaves: the top of the input range, and with an
// inverted signal also 0 (where the inverted top of the input lands).
struct SaturationLevels {
    int Top = 32767;
    bool ZeroToo = false;
    bool Includes(int16_t value) const { return value >= Top || (ZeroToo && value <= 0); }
    bool operator==(const SaturationLevels&) const = default;
};

// A range of zero width cannot be shown; it is opened by one level each way.
DisplayRange WidenEqualRange(DisplayRange range);

struct ContrastOptions {
    bool SixSDOnly = false;    // mean +- 3 standard deviations instead of min-max
    bool AutoOptimise = false; // keep a bound unless it moves by more than 10
};

// The "Best" display range of an image of frameWidth x frameHeight pixels.
// Updates `range` and returns true; returns false and leaves it alone when the
// image is too small to judge (fewer than 6 pixels).
bool CalculateMaxContrast(const int16_t* image, int frameWidth, int frameHeight, int adcMaxValue,
                          ContrastOptions options, DisplayRange& range);

// The sliders span the whole intensity range, 0..sliderMax; both act to the
// right as their names say. Contrast narrows the range to the right: its
// position counts down from the top of the bar to the range's width.
// Brightness brightens to the right: its position counts down from the top
// of the bar to the range's centre.
struct SliderPositions {
    int Brightness = 0;
    int Contrast = 0;
    bool operator==(const SliderPositions&) const = default;
};
SliderPositions SliderPositionsForRange(DisplayRange range, int sliderMax);
// The range the sliders ask for, limited to rangeMin..rangeMax as the range
// field limits it, then widened if it has no width.
DisplayRange RangeFromSliders(SliderPositions sliders, int sliderMax, int rangeMin, int rangeMax);

// Keeps a view origin (pan position) so the view never runs past the image's
// far edge nor before its start: the image pixel at the bitmap's left (top).
int ClampViewOrigin(int origin, int bitmapExtent, double scaleToBM, int frameExtent);

struct ImageWindow {
    const int16_t* Pixels = nullptr; // row-major, rows of Width values
    int Width = 0;
    int Height = 0;
    int RowLimit = 0; // image rows at and beyond this are not drawn
};

struct BitmapWindow {
    uint8_t* Bits = nullptr; // top row first
    ptrdiff_t Stride = 0;    // bytes from one bitmap row to the next
    int Width = 0;
    int Height = 0;
    int XLeft = 0; // image pixel shown at the top-left corner
    int YTop = 0;
    double XScaleToBM = 1.0; // bitmap pixels per image pixel
    double YScaleToBM = 1.0;
};

// Draws the image window through the table into the bitmap. Bitmap column k
// shows image column Round(XLeft + k / XScaleToBM) (stepped, limited to the
// image), rows likewise; bitmap rows whose image row is at or beyond RowLimit
// keep their previous content. Returns false, drawing nothing, for an empty
// image or bitmap or a scale that is not positive.
bool MapImageToBitmap(const ImageWindow& image, const TLUT& lut, const BitmapWindow& bitmap);
