// The mosaic of a 5 x 5 grid of 1000 x 1000 tiles at 10 % overlap against
// memcpy of the same bytes (the tiles' 50 MB), so the report reads as a ratio.
#include "core/MosaicAssembly.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kSide = 1000, kGrid = 5, kStep = 900; // pixels
constexpr std::size_t kTileBytes = std::size_t{kSide} * kSide * sizeof(std::int16_t);
constexpr std::size_t kBytes = kTileBytes * kGrid * kGrid;

struct Tiles {
    Tiles() : pixels(kGrid * kGrid, std::vector<std::int16_t>(std::size_t{kSide} * kSide))
    {
        for (std::size_t t = 0; t < pixels.size(); ++t) {
            for (std::size_t i = 0; i < pixels[t].size(); ++i)
                pixels[t][i] = static_cast<std::int16_t>((i * 2654435761u + t * 40503u) >> 20);
            const int row = static_cast<int>(t) / kGrid, column = static_cast<int>(t) % kGrid;
            tiles.push_back({pixels[t].data(), kSide, kSide, column * kStep * 0.5, row * kStep * 0.5});
        }
    }
    std::vector<std::vector<std::int16_t>> pixels;
    std::vector<MosaicTile> tiles;
};

const Tiles& TheTiles()
{
    static const Tiles tiles;
    return tiles;
}

void BM_Mosaic_5x5_Tiles1000(benchmark::State& state)
{
    const Tiles& tiles = TheTiles();
    for (auto _ : state) {
        Mosaic mosaic = AssembleMosaic(tiles.tiles, 0.5, 0.5);
        benchmark::DoNotOptimize(mosaic.Pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Mosaic_5x5_Tiles1000)->Unit(benchmark::kMillisecond);

// The baseline: the same tiles' bytes copied into one freshly allocated block,
// as the mosaic's own pixels are.
void BM_Memcpy_5x5_Tiles1000(benchmark::State& state)
{
    const Tiles& tiles = TheTiles();
    for (auto _ : state) {
        std::vector<std::int16_t> out(kBytes / sizeof(std::int16_t));
        for (std::size_t t = 0; t < tiles.pixels.size(); ++t)
            std::memcpy(out.data() + t * kSide * kSide, tiles.pixels[t].data(), kTileBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Memcpy_5x5_Tiles1000)->Unit(benchmark::kMillisecond);

} // namespace
