// A mosaic of tiles acquired at stage positions: each tile placed where its
// stage position puts it (to the nearest mosaic pixel: no registration), and
// where tiles overlap, their pixels blended with weights that fall linearly
// towards each tile's edges, so no seam shows where one tile ends.
#pragma once

#include <cstdint>
#include <vector>

struct MosaicTile {
    const std::int16_t* Pixels = nullptr; // row by row, Width x Height
    int Width = 0, Height = 0;
    // Where the tile's first pixel (column 0, row 0) lies, um. Columns go
    // towards higher X, rows towards higher Y.
    double X = 0, Y = 0;
};

struct Mosaic {
    int Width = 0, Height = 0;
    double X = 0, Y = 0;              // um, of the first pixel
    std::vector<std::int16_t> Pixels; // row by row; 0 where no tile lies
};

// The mosaic of tiles of one pixel size (um; every tile's). No tiles, or a
// tile without pixels, give an empty mosaic.
Mosaic AssembleMosaic(const std::vector<MosaicTile>& tiles, double pixelWidth, double pixelHeight);
