/*
 * Merges indexed bitmaps row by row: each layer's palette indices become brightness values, these
 * are added to the red, green or blue sums its colour feeds, and the finished sums are limited and
 * packed into the picture. The same channel colours serve the hex text given to other programs.
 */
#include "core/ChannelMerge.h"

#include <cstdio>

#include <algorithm>
#include <array>

std::string ChannelColourHex(TPaletteType palette, int ch)
{
    // The top entry of the grey palette is white and that of false colour is red for any channel,
    // so neither could tell channels apart.
    const bool oneHue = palette == palGreen || palette == palRed || palette == palBlue;
    const PaletteColor top = BuildPalette(oneHue ? palette : MergeColourOfChannel(ch))[255];
    // Six hex digits and the terminator take 7 bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", top.Red, top.Green, top.Blue);
    return text;
}

TPaletteType MergeColourOfChannel(int ch)
{
    switch (ch) {
    case 0: return palGreen;
    case 1: return palRed;
    case 2: return palBlue;
    default: return palGrey;
    }
}

namespace {

// Which of red, green and blue a layer's colour feeds.
std::array<bool, 3> ColourParts(TPaletteType colour)
{
    switch (colour) {
    case palRed: return {true, false, false};
    case palGreen: return {false, true, false};
    case palBlue: return {false, false, true};
    // Grey, and false colour too, feeds all three parts equally and so adds white light.
    default: return {true, true, true};
    }
}

// The ramp value each palette index shows in a layer.
std::array<uint8_t, 256> LayerIntensity()
{
    // Starts at zero, so the fixed system colours at the low indices add nothing.
    std::array<uint8_t, 256> intensity{};
    for (int i = PaletteBlackIndex + 1; i < 256; ++i) intensity[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // Written after the ramp, so the mark adds 255 whatever its index.
    intensity[PaletteSaturationIndex] = 255;
    return intensity;
}

} // namespace

bool MergeChannels(const std::vector<MergeLayer>& layers, int width, int height, uint32_t* picture,
                   ptrdiff_t pictureStride)
{
    if (layers.empty() || picture == nullptr || width < 1 || height < 1) return false;
    for (const MergeLayer& layer : layers)
        if (layer.Bits == nullptr) return false;
    static const std::array<uint8_t, 256> intensity = LayerIntensity();
    // Sums per colour part (red, green, blue) of one row, then limited and packed.
    std::array<std::vector<uint16_t>, 3> sums;
    // 16 bits hold 257 layers at 255 each before a sum could wrap.
    for (auto& part : sums) part.resize(static_cast<size_t>(width));
    for (int r = 0; r < height; ++r) {
        for (auto& part : sums) std::fill(part.begin(), part.end(), 0);
        for (const MergeLayer& layer : layers) {
            const uint8_t* src = layer.Bits + static_cast<ptrdiff_t>(r) * layer.Stride;
            const std::array<bool, 3> parts = ColourParts(layer.Colour);
            for (size_t p = 0; p < parts.size(); ++p) {
                if (!parts[p]) continue;
                uint16_t* sum = sums[p].data();
                for (int k = 0; k < width; ++k) sum[k] = static_cast<uint16_t>(sum[k] + intensity[src[k]]);
            }
        }
        // The stride counts bytes, so the row offset is applied to a byte pointer before going
        // back to pixels.
        auto* dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(picture) + r * pictureStride);
        // Limiting waits until all layers are in: 200 and 100 in green sum to 300 and show as 255.
        const auto full = [](uint16_t v) { return uint32_t{std::min<uint16_t>(v, 255)}; };
        for (int k = 0; k < width; ++k)
            dst[k] = 0xFF000000u | (full(sums[0][k]) << 16) | (full(sums[1][k]) << 8) | full(sums[2][k]);
    }
    return true;
}
