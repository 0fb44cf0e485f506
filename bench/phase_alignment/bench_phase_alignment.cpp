// One Align on a hi-res 1000 x 1000 frame of beads, against the frame's own
// scan time (samples x dwell time): the measurement must cost a small
// fraction of the frame it measures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "bench/support/RatioReporter.h"
#include "core/PhaseAlignment.h"
#include "core/ScanWaveform.h"

namespace {

constexpr int kSide = 1000;

struct AlignFixture {
    ScanWaveform waveform;
    LineTiming timing;
    std::vector<std::int16_t> image;

    AlignFixture()
    {
        ScanWaveformParams p;
        p.Area = {0, 2000, 0, 2000, 2000, 2000};
        p.FrameWidth = p.FrameHeight = kSide;
        std::string error;
        CreateScanWaveform(p, {}, waveform, error);
        timing = FrameLineTiming(waveform.ADCMap.data(), waveform.NumPixels, kSide, kSide, waveform.PixelDwellTime);
        // Beads, each row direction displaced two pixels the other way: a misaligned frame.
        std::mt19937 random(5);
        std::uniform_real_distribution<double> where(0, kSide);
        image.assign(size_t(kSide) * kSide, 100);
        for (int b = 0; b < 400; ++b) {
            const double bx = where(random), by = where(random);
            for (int y = std::max(0, int(by) - 8); y < std::min(kSide, int(by) + 9); ++y) {
                const double shift = y % 2 == 0 ? 2 : -2;
                for (int x = std::max(0, int(bx) - 10); x < std::min(kSide, int(bx) + 11); ++x) {
                    const double dx = x - bx - shift, dy = y - by;
                    image[size_t(y) * kSide + x] +=
                        static_cast<std::int16_t>(1000 * std::exp(-(dx * dx + dy * dy) / 18));
                }
            }
        }
    }

    double ScanSeconds() const { return waveform.NumPixels * waveform.PixelDwellTime; }
};

const AlignFixture& Fixture()
{
    static const AlignFixture fixture;
    return fixture;
}

void BM_Align_HiRes1000(benchmark::State& state)
{
    const AlignFixture& f = Fixture();
    PhaseFrame frame;
    frame.Image = f.image.data();
    frame.Width = frame.Height = kSide;
    frame.Timing = f.timing;
    for (auto _ : state) benchmark::DoNotOptimize(EstimatePhaseCorrection(frame));
}
BENCHMARK(BM_Align_HiRes1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& reporter) {
        const double align = reporter.Time("BM_Align_HiRes1000") * 1e-3; // reported in ms
        if (align > 0)
            std::printf("Align of a %d x %d frame / the frame's scan time (%.2f s): %.4f\n", kSide, kSide,
                        Fixture().ScanSeconds(), align / Fixture().ScanSeconds());
    });
}
