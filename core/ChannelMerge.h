// The merged view: the enabled channels' display bitmaps laid over each other,
// each in its channel colour, the colours added and limited to full scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DisplayMapping.h"

// Channel 0 green, 1 red, 2 blue, 3 grey: the colour palettes in list order,
// grey last, so that up to three channels stay apart.
TPaletteType MergeColourOfChannel(int ch);

// A channel's colour for other programs ("RRGGBB"): the full-scale colour of
// the palette in use when it is one hue (green, red, blue), else (grey, false
// colour) the channel's colour in the merged view, so channels stay apart.
std::string ChannelColourHex(TPaletteType palette, int ch);

// One channel's 8-bit display bitmap (palette indices, as the lookup tables
// give them) and the colour it adds.
struct MergeLayer {
    const uint8_t* Bits = nullptr;
    ptrdiff_t Stride = 0;
    TPaletteType Colour = palGrey;
};

// Adds the layers' colours into the 0xFFRRGGBB picture of width x height.
// An index shows as its palette ramp value (12..255; 11 and below the range
// show nothing); the saturation mark adds the full colour. Returns false,
// drawing nothing, without layers, bitmaps or picture.
bool MergeChannels(const std::vector<MergeLayer>& layers, int width, int height, uint32_t* picture,
                   ptrdiff_t pictureStride);
