// The free scan paths, each against a baseline in the same run:
//  - a path line scan's waveform and map from a freehand path of 10 000
//    points vs memset of the waveform's and map's bytes;
//  - the pass rate of a 200 um path at 2 us dwell (counter "passes_per_s")
//    beside the fastest pass the scanner limits themselves allow
//    ("bound_passes_per_s"), as one benchmark's counters.
#include "core/ScanPath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

MirrorDrive BenchDrive(double dwell)
{
    MirrorDrive drive;
    drive.MinPixelDwellTime = dwell;
    drive.Limits = {6000, 5e6, 0.5}; // the defaults: 10 mm galvos
    return drive;
}

// A freehand stroke: a slow spiral of 10 000 points, a little over a
// micrometre apart, with a wobble so that no point lies on its neighbours' line.
std::vector<FieldPoint> FreehandSpiral()
{
    std::vector<FieldPoint> points;
    for (int i = 0; i < 10000; ++i) {
        const double a = i * 0.004;
        const double r = 100 + 0.02 * i + 0.3 * std::sin(i * 0.7);
        points.push_back({1000 + r * std::cos(a), 1000 + r * std::sin(a)});
    }
    return points;
}

const PathScanRequest& SpiralRequest()
{
    static const PathScanRequest request{FreehandSpiral(), 0.25, 1};
    return request;
}

void BM_PathWaveform10000Points(benchmark::State& state)
{
    const MirrorDrive drive = BenchDrive(2e-6);
    PathScanWaveform w;
    std::string error;
    for (auto _ : state) {
        if (!CreatePathScanWaveform(SpiralRequest(), drive, w, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(w.DACBuf.data());
    }
    state.counters["samples"] = static_cast<double>(w.NumSamples);
    state.counters["path_points"] = static_cast<double>(w.PathPoints.size());
    state.SetBytesProcessed(state.iterations() * w.NumSamples * (2 * sizeof(std::int16_t) + sizeof(std::int32_t)));
}
BENCHMARK(BM_PathWaveform10000Points)->Unit(benchmark::kMillisecond);

// The same bytes, only cleared.
void BM_MemsetOfPathWaveformBytes(benchmark::State& state)
{
    PathScanWaveform w;
    std::string error;
    CreatePathScanWaveform(SpiralRequest(), BenchDrive(2e-6), w, error);
    std::vector<std::int16_t> dac(w.DACBuf.size());
    std::vector<std::int32_t> map(w.ADCMap.size());
    for (auto _ : state) {
        std::memset(dac.data(), 1, dac.size() * sizeof(std::int16_t));
        std::memset(map.data(), 1, map.size() * sizeof(std::int32_t));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (dac.size() * sizeof(std::int16_t) + map.size() * sizeof(std::int32_t)));
}
BENCHMARK(BM_MemsetOfPathWaveformBytes)->Unit(benchmark::kMillisecond);

// A 200 um path across the field's centre at 2 us dwell and 2 um per column:
// the pass rate the waveform gives, and the bound.
void BM_PathPassRate200um(benchmark::State& state)
{
    const MirrorDrive drive = BenchDrive(2e-6);
    const std::vector<FieldPoint> points{{900, 1000}, {1100, 1000}};
    PathScanWaveform w;
    std::string error;
    for (auto _ : state) {
        if (!CreatePathScanWaveform({points, 2, 100}, drive, w, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(w.DACBuf.data());
    }
    state.counters["passes_per_s"] = 1.0 / w.PassSeconds;
    state.counters["bound_passes_per_s"] = 1.0 / PathPassLowerBoundSeconds(w, drive);
    state.counters["dwell_us"] = w.Dwell.Seconds * 1e6;
}
BENCHMARK(BM_PathPassRate200um)->Unit(benchmark::kMillisecond);

} // namespace
