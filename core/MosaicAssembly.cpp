#include "core/MosaicAssembly.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct PlacedTile {
    const MosaicTile* Tile = nullptr;
    int Column = 0, Row = 0; // of its first pixel in the mosaic
    std::vector<float> ColumnWeights;
};

// A pixel's weight along one side of a tile: its distance in pixels from the
// nearer edge, counting the edge pixel as 1.
float EdgeWeight(int index, int size) { return static_cast<float>(std::min(index + 1, size - index)); }

std::vector<PlacedTile> PlaceTiles(const std::vector<MosaicTile>& tiles, double pixelWidth, double pixelHeight,
                                   Mosaic& mosaic)
{
    double left = std::numeric_limits<double>::infinity(), top = left;
    for (const MosaicTile& tile : tiles) {
        left = std::min(left, tile.X);
        top = std::min(top, tile.Y);
    }
    mosaic.X = left;
    mosaic.Y = top;
    std::vector<PlacedTile> placed;
    for (const MosaicTile& tile : tiles) {
        PlacedTile p;
        p.Tile = &tile;
        p.Column = static_cast<int>(std::lround((tile.X - left) / pixelWidth));
        p.Row = static_cast<int>(std::lround((tile.Y - top) / pixelHeight));
        p.ColumnWeights.resize(static_cast<std::size_t>(tile.Width));
        for (int c = 0; c < tile.Width; ++c) p.ColumnWeights[static_cast<std::size_t>(c)] = EdgeWeight(c, tile.Width);
        mosaic.Width = std::max(mosaic.Width, p.Column + tile.Width);
        mosaic.Height = std::max(mosaic.Height, p.Row + tile.Height);
        placed.push_back(std::move(p));
    }
    return placed;
}

// One mosaic row: every tile that covers it adds its weighted pixels, then
// the sums are divided by the weights.
void BlendRow(const std::vector<PlacedTile>& placed, int row, std::vector<float>& sums, std::vector<float>& weights,
              std::int16_t* out)
{
    std::fill(sums.begin(), sums.end(), 0.f);
    std::fill(weights.begin(), weights.end(), 0.f);
    for (const PlacedTile& p : placed) {
        const int r = row - p.Row;
        const MosaicTile& tile = *p.Tile;
        if (r < 0 || r >= tile.Height) continue;
        const float rowWeight = EdgeWeight(r, tile.Height);
        const std::int16_t* pixels = tile.Pixels + static_cast<std::size_t>(r) * static_cast<std::size_t>(tile.Width);
        float* sum = sums.data() + p.Column;
        float* weight = weights.data() + p.Column;
        const float* columnWeight = p.ColumnWeights.data();
        for (int c = 0; c < tile.Width; ++c) {
            const float w = columnWeight[c] * rowWeight;
            sum[c] += w * static_cast<float>(pixels[c]);
            weight[c] += w;
        }
    }
    // Rounded half away from zero with a truncating conversion, which vectorises
    // where a rounding call would not. A pixel without weight has a sum of 0.
    for (std::size_t c = 0; c < sums.size(); ++c) {
        const float value = sums[c] / std::max(weights[c], 1.f);
        out[c] = static_cast<std::int16_t>(static_cast<int>(value + std::copysign(0.5f, value)));
    }
}

} // namespace

Mosaic AssembleMosaic(const std::vector<MosaicTile>& tiles, double pixelWidth, double pixelHeight)
{
    Mosaic mosaic;
    const bool usable =
        !tiles.empty() && pixelWidth > 0 && pixelHeight > 0 &&
        std::all_of(tiles.begin(), tiles.end(), [](const MosaicTile& t) {
            return t.Pixels != nullptr && t.Width > 0 && t.Height > 0 && std::isfinite(t.X) && std::isfinite(t.Y);
        });
    if (!usable) return mosaic;
    const std::vector<PlacedTile> placed = PlaceTiles(tiles, pixelWidth, pixelHeight, mosaic);
    mosaic.Pixels.resize(static_cast<std::size_t>(mosaic.Width) * static_cast<std::size_t>(mosaic.Height));
    // A row at a time: the sums stay in cache, and no mosaic-sized buffer of
    // sums is needed for grids of any size.
    std::vector<float> sums(static_cast<std::size_t>(mosaic.Width)), weights(sums.size());
    for (int row = 0; row < mosaic.Height; ++row)
        BlendRow(placed, row, sums, weights,
                 mosaic.Pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(mosaic.Width));
    return mosaic;
}
