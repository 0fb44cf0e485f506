// The redraw of one 1000 x 1000 channel as the timer tick does it: the image
// window through the lookup table into the 8-bit indexed bitmap, then the
// colour copy that the region overlay is drawn on. Baselines in the same run:
// memcpy of the channel's 16-bit image (2 MB) and of the colour copy (4 MB).
// Also a larger frame averaged down to the bitmap, and the "Best" range over
// every pixel (min-max, and mean +- 3 s.d.). The display aids of each redraw:
// the histogram and saturation count of the channel on show, the merge of the
// channels' bitmaps into the colour view, and both together with the mapping
// of the channels, which must stay well inside a 30 frames per second budget
// (33 ms); the "Auto" range, computed on a click.
// A scan's tick: four channels of a hi-res 1000 x 1000 frame on a 600 x 600
// bitmap, redrawing only the rows the tick acquired, against the whole frame
// redrawn in the same run; at 2 MS/s a 0.1 s tick brings at most 200 rows of
// 1000 pixels.
#include "core/ChannelMerge.h"
#include "core/DisplayMapping.h"
#include "core/DisplayRedraw.h"
#include "core/DisplayShrink.h"
#include "core/IntensityHistogram.h"
#include "bench/support/RatioReporter.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kSide = 1000;

struct RedrawFixture {
    std::vector<int16_t> image = std::vector<int16_t>(size_t{kSide} * kSide);
    TLUT lut;
    QImage bitmap{kSide, kSide, QImage::Format_Indexed8};
    RedrawFixture()
    {
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<int16_t>((i * 37) % 32768);
        UpdateLUT(lut, 100, 30000, 32767);
        const auto table = PaletteColorTable(palFalseColor);
        bitmap.setColorTable(QList<QRgb>(table.begin(), table.end()));
    }
};

// Magnification m: the bitmap keeps the room's 1000 x 1000 pixels and shows
// 1000 / m image pixels across, m bitmap pixels each.
void Redraw(benchmark::State& state, bool colourCopy)
{
    RedrawFixture f;
    const double scale = static_cast<double>(state.range(0));
    for (auto _ : state) {
        const BitmapWindow window{f.bitmap.bits(), f.bitmap.bytesPerLine(), kSide, kSide, 0, 0, scale, scale};
        MapImageToBitmap({f.image.data(), kSide, kSide, kSide}, f.lut, window);
        if (colourCopy) {
            QImage picture = f.bitmap.convertToFormat(QImage::Format_RGB32);
            benchmark::DoNotOptimize(picture.constBits());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size() * sizeof(int16_t)));
}

void BM_Redraw_MapAndColourCopy(benchmark::State& state) { Redraw(state, true); }
BENCHMARK(BM_Redraw_MapAndColourCopy)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// The mapping alone, to show what the colour copy adds.
void BM_Redraw_MapOnly(benchmark::State& state) { Redraw(state, false); }
BENCHMARK(BM_Redraw_MapOnly)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// A hi-res frame of 1000 x side pixels drawn on a 1000 x 1000 tab at less
// than its size: each bitmap pixel averaged from its block.
void Shrink(benchmark::State& state, const SaturationLevels* marked)
{
    const int side = static_cast<int>(state.range(0));
    std::vector<int16_t> image(static_cast<size_t>(side) * side);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<int16_t>((i * 37) % 32768);
    RedrawFixture f;
    const double scale = static_cast<double>(kSide) / side;
    for (auto _ : state) {
        const BitmapWindow window{f.bitmap.bits(), f.bitmap.bytesPerLine(), kSide, kSide, 0, 0, scale, scale};
        ShrinkImageToBitmap({image.data(), side, side, side}, f.lut, window, marked);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size() * sizeof(int16_t)));
}
void BM_Redraw_ShrinkByAveraging(benchmark::State& state) { Shrink(state, nullptr); }
BENCHMARK(BM_Redraw_ShrinkByAveraging)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// The same with the blocks that hold a clipped pixel marked, as the live display draws.
void BM_Redraw_ShrinkMarkingClipped(benchmark::State& state)
{
    const SaturationLevels levels{32767, true};
    Shrink(state, &levels);
}
BENCHMARK(BM_Redraw_ShrinkMarkingClipped)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// "Best" and "Auto adjust": the display range from every pixel of the frame.
void BM_BestRange_EveryPixel(benchmark::State& state)
{
    RedrawFixture f;
    const ContrastOptions options{state.range(0) != 0, false};
    for (auto _ : state) {
        DisplayRange range{0, 32767};
        CalculateMaxContrast(f.image.data(), kSide, kSide, 32767, options, range);
        benchmark::DoNotOptimize(range);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size() * sizeof(int16_t)));
}
BENCHMARK(BM_BestRange_EveryPixel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The histogram of the live display and the count of saturated pixels, both
// over every pixel of the channel on show.
void BM_Aids_HistogramAndSaturation(benchmark::State& state)
{
    RedrawFixture f;
    for (auto _ : state) {
        const auto counts = IntensityHistogram(f.image.data(), f.image.size(), 32767, 256);
        benchmark::DoNotOptimize(counts.data());
        benchmark::DoNotOptimize(CountSaturated(f.image.data(), f.image.size(), {32767, true}));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size() * sizeof(int16_t)));
}
BENCHMARK(BM_Aids_HistogramAndSaturation)->Unit(benchmark::kMicrosecond);

// The merged view: n channel bitmaps of 1000 x 1000 added into the colour picture.
void BM_Aids_Merge(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    RedrawFixture f;
    std::vector<QImage> bitmaps;
    std::vector<MergeLayer> layers;
    for (int ch = 0; ch < channels; ++ch) {
        QImage& bitmap = bitmaps.emplace_back(kSide, kSide, QImage::Format_Indexed8);
        MapImageToBitmap({f.image.data(), kSide, kSide, kSide}, f.lut,
                         {bitmap.bits(), bitmap.bytesPerLine(), kSide, kSide, 0, 0, 1.0, 1.0});
    }
    for (int ch = 0; ch < channels; ++ch)
        layers.push_back({bitmaps[ch].constBits(), bitmaps[ch].bytesPerLine(), MergeColourOfChannel(ch)});
    QImage picture(kSide, kSide, QImage::Format_RGB32);
    for (auto _ : state) {
        MergeChannels(layers, kSide, kSide, reinterpret_cast<uint32_t*>(picture.bits()), picture.bytesPerLine());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * channels * size_t{kSide} * kSide));
}
BENCHMARK(BM_Aids_Merge)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// One redraw of the merged view with n channels: each channel mapped into its
// bitmap, the histogram and saturation count of one, and the merge.
void BM_Aids_RedrawWithHistogramAndMerge(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    RedrawFixture f;
    std::vector<QImage> bitmaps;
    for (int ch = 0; ch < channels; ++ch) bitmaps.emplace_back(kSide, kSide, QImage::Format_Indexed8);
    QImage picture(kSide, kSide, QImage::Format_RGB32);
    for (auto _ : state) {
        std::vector<MergeLayer> layers;
        for (int ch = 0; ch < channels; ++ch) {
            QImage& bitmap = bitmaps[static_cast<size_t>(ch)];
            MapImageToBitmap({f.image.data(), kSide, kSide, kSide}, f.lut,
                             {bitmap.bits(), bitmap.bytesPerLine(), kSide, kSide, 0, 0, 1.0, 1.0});
            layers.push_back({bitmap.constBits(), bitmap.bytesPerLine(), MergeColourOfChannel(ch)});
        }
        const auto counts = IntensityHistogram(f.image.data(), f.image.size(), 32767, 256);
        benchmark::DoNotOptimize(counts.data());
        benchmark::DoNotOptimize(CountSaturated(f.image.data(), f.image.size(), {32767, true}));
        MergeChannels(layers, kSide, kSide, reinterpret_cast<uint32_t*>(picture.bits()), picture.bytesPerLine());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * channels * f.image.size() * sizeof(int16_t)));
}
BENCHMARK(BM_Aids_RedrawWithHistogramAndMerge)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// "Auto": the percentile range from a full-resolution histogram of every pixel.
void BM_Aids_PercentileRange(benchmark::State& state)
{
    RedrawFixture f;
    for (auto _ : state) {
        DisplayRange range{0, 32767};
        PercentileRange(f.image.data(), f.image.size(), 32767, 0.0035, range);
        benchmark::DoNotOptimize(range);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size() * sizeof(int16_t)));
}
BENCHMARK(BM_Aids_PercentileRange)->Unit(benchmark::kMicrosecond);

// Arg: the image rows the tick acquired (the whole frame: a redraw after a change of view).
void BM_Tick_RedrawRows(benchmark::State& state)
{
    constexpr int kChannels = 4, kBitmapSide = 600;
    const int rows = static_cast<int>(state.range(0));
    RedrawFixture f;
    std::vector<QImage> bitmaps;
    std::vector<DrawnDisplay> drawn(kChannels);
    for (int ch = 0; ch < kChannels; ++ch) bitmaps.emplace_back(kBitmapSide, kBitmapSide, QImage::Format_Indexed8);
    const double scale = static_cast<double>(kBitmapSide) / kSide;
    const SaturationLevels marked{32767, false};
    int first = 0;
    for (auto _ : state) {
        // The band moves down the frame as a scan does, a new frame from the top.
        const RowBand changed{first, std::min(first + rows, kSide)};
        first = changed.End < kSide ? changed.End : 0;
        for (int ch = 0; ch < kChannels; ++ch) {
            QImage& bitmap = bitmaps[static_cast<size_t>(ch)];
            const BitmapWindow window{bitmap.bits(), bitmap.bytesPerLine(), kBitmapSide, kBitmapSide, 0, 0,
                                      scale,         scale};
            const DisplayView view{f.image.data(), kSide, kSide, kBitmapSide, kBitmapSide, 0, 0, scale, scale, marked};
            const RowBands band = RowsToRedraw(drawn[static_cast<size_t>(ch)], view, f.lut, kSide, changed);
            ShrinkImageRowsToBitmap({f.image.data(), kSide, kSide, kSide}, f.lut, window, band, &marked);
            NoteDrawn(drawn[static_cast<size_t>(ch)], view, f.lut, kSide);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Tick_RedrawRows)->Arg(1)->Arg(20)->Arg(100)->Arg(200)->Arg(kSide)->Unit(benchmark::kMicrosecond);

void Copy(benchmark::State& state, size_t bytes)
{
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Memcpy_ChannelImage(benchmark::State& state) { Copy(state, size_t{kSide} * kSide * sizeof(int16_t)); }
BENCHMARK(BM_Memcpy_ChannelImage)->Unit(benchmark::kMicrosecond);

void BM_Memcpy_ColourCopy(benchmark::State& state) { Copy(state, size_t{kSide} * kSide * sizeof(uint32_t)); }
BENCHMARK(BM_Memcpy_ColourCopy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& times) {
        const double full = times.Time("BM_Tick_RedrawRows/1000");
        if (full <= 0) return;
        const double tickMicroseconds = 100000.0;
        std::printf("\nA tick's redraw of 4 channels, 1000 x 1000 on 600 x 600 (whole frame %.0f us, %.2f %% of a "
                    "0.1 s tick):\n",
                    full, 100.0 * full / tickMicroseconds);
        for (const char* rows : {"1", "20", "100", "200"}) {
            const double band = times.Time(std::string("BM_Tick_RedrawRows/") + rows);
            std::printf("  %4s rows: %.3f of the whole frame, %.2f %% of the tick\n", rows, band / full,
                        100.0 * band / tickMicroseconds);
        }
        const double histogram = times.Time("BM_Aids_HistogramAndSaturation");
        std::printf("  the histogram and saturation count of the channel on show, whole frame: %.2f %% of the tick\n",
                    100.0 * histogram / tickMicroseconds);
    });
}
