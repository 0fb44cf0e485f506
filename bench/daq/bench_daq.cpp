// The timer tick's drain of the PMT stream: GetADCSamples taking 100 ms of a
// four-input 1 MS/s scan from the simulated board (converting, storing and
// topping up the mirror output), against memcpy of the same bytes, without
// and with a clock pattern on the digital port on the same clock; and the
// raw-to-code conversion alone against memcpy. The board makes its samples
// while the timing is paused, so only the layer's own work is measured.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "daq/DaqReports.h"
#include "daq/LabIOUnit.h"
#include "daq/SampleScaling.h"
#include "daq/WaveformRefill.h"
#include "daq/nidaqmxlib.h"
#include "sim/board/sim_control.h"

namespace {

constexpr double UpdateInterval = 1e-6;
constexpr double BatchSeconds = 0.1;
constexpr int Inputs = 4;
constexpr std::size_t ValuesPerBatch = static_cast<std::size_t>(BatchSeconds / UpdateInterval) * Inputs;

// A realistic 16-bit scaling: c1 a little off nominal, a small offset.
SampleScaling BoardScaling()
{
    return MakeSampleScaling(0.00123f, static_cast<float>(10.0 / 32768 * 1.00021), 32767, -32768);
}

std::vector<std::int16_t> RawSamples()
{
    std::vector<std::int16_t> raw(ValuesPerBatch);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::int16_t>(std::lround(30000 * std::sin(0.001 * static_cast<double>(i))));
    return raw;
}

void BM_MemcpyOfOneBatch(benchmark::State& state)
{
    const std::vector<std::int16_t> source = RawSamples();
    std::vector<std::int16_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(std::int16_t));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size() * sizeof(std::int16_t)));
}
BENCHMARK(BM_MemcpyOfOneBatch);

void BM_ConvertRawSamples(benchmark::State& state)
{
    const std::vector<std::int16_t> raw = RawSamples();
    std::vector<std::int16_t> codes(raw.size());
    const SampleScaling scaling = BoardScaling();
    for (auto _ : state) {
        ConvertRawSamples(raw.data(), codes.data(), raw.size(), scaling);
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size() * sizeof(std::int16_t)));
}
BENCHMARK(BM_ConvertRawSamples);

// The same conversion rounding through the C library, as a yardstick for the
// rounding that the drain uses.
void BM_ConvertWithLibraryRounding(benchmark::State& state)
{
    const std::vector<std::int16_t> raw = RawSamples();
    std::vector<std::int16_t> codes(raw.size());
    const SampleScaling s = BoardScaling();
    for (auto _ : state) {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            float v =
                static_cast<float>((s.offsetVolts + s.voltsPerRaw * raw[i]) * static_cast<double>(s.codesPerVolt));
            v = v <= s.maxCode ? v : s.maxCode;
            v = v < s.minCode ? s.minCode : v;
            codes[i] = static_cast<std::int16_t>(std::nearbyint(v));
        }
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size() * sizeof(std::int16_t)));
}
BENCHMARK(BM_ConvertWithLibraryRounding);

void BM_GetADCSamples(benchmark::State& state)
{
    setenv("KESTRAVA_SIM_CLOCK", "virtual", 1);
    setenv("KESTRAVA_SIM_PROFILE", "x-series", 1);
    SetNIDAQmxLibraryPath(KESTRAVA_SIM_LIBRARY);
    TLabIO labIO(DaqReportSink{[](const std::string& text) { throw std::runtime_error(text); },
                               [](const std::string& text) { throw std::runtime_error(text); }});
    if (!labIO.Open()) throw std::runtime_error("no simulated board");
    auto advance =
        reinterpret_cast<decltype(&KestravaSim_AdvanceTime)>(dlsym(labIO.LibraryHnd, "KestravaSim_AdvanceTime"));
    auto reset = reinterpret_cast<decltype(&KestravaSim_Reset)>(dlsym(labIO.LibraryHnd, "KestravaSim_Reset"));
    reset("x-series");

    bool inUse[4] = {true, true, true, true};
    std::int32_t ranges[4] = {}, list[4];
    std::int32_t count = 0;
    const std::int32_t bufferScans = 1'000'000; // circular: ten batches
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(bufferScans) * Inputs);
    std::vector<std::int16_t> wave(2 * 250'000);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::int16_t>((i * 7) % 6000 - 3000);
    labIO.ADCToMemoryExtScan(1, inUse, ranges, list, count, bufferScans, true, 1);
    // With clocks out: a frame and a line clock on port 0, played on the
    // output's sample clock (lines of 500 samples, as a 500-pixel frame's).
    std::vector<std::int32_t> clocks(250'000);
    for (std::size_t i = 0; i < clocks.size(); ++i)
        clocks[i] = (i < clocks.size() / 2 ? 2 : 0) | ((i % 500) < 250 ? 4 : 0);
    if (state.range(0) != 0)
        labIO.MemoryToDIG(1, clocks.data(), static_cast<std::int32_t>(clocks.size()), UpdateInterval, true, false, 1);
    labIO.MemoryToDAC(1, wave.data(), 2, 250'000, 250'000, UpdateInterval, true, false, 1);
    std::int64_t first = 0, last = 0;
    advance(UpdateInterval);
    labIO.GetADCSamples(1, buffer.data(), first, last); // the first refill fills the library's whole buffer

    const bool timeTheBoard = state.range(1) != 0;
    for (auto _ : state) {
        if (!timeTheBoard) state.PauseTiming();
        advance(BatchSeconds);
        if (!timeTheBoard) state.ResumeTiming();
        if (!labIO.GetADCSamples(1, buffer.data(), first, last)) throw std::runtime_error("no samples");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ValuesPerBatch * sizeof(std::int16_t)));
    labIO.Close();
}
// First argument 0: the tick as it is; 1: with the clocks' digital output task
// on the same clock. Second 0: the program's work alone; 1: the simulated
// board's making of the samples (and the clock's port states) too.
BENCHMARK(BM_GetADCSamples)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

// One whole read of the library's transfer size (10,000,000 values), against
// the fastest board stream it must keep up with: 4 inputs at 2 MS/s.
void BM_ConvertFullRead(benchmark::State& state)
{
    constexpr std::size_t values = 10'000'000;
    std::vector<std::int16_t> raw(values), codes(values);
    for (std::size_t i = 0; i < values; ++i) raw[i] = static_cast<std::int16_t>((i * 7919) % 60000 - 30000);
    const SampleScaling scaling = BoardScaling();
    for (auto _ : state) {
        ConvertRawSamples(raw.data(), codes.data(), values, scaling);
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
    state.counters["values/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * values), benchmark::Counter::kIsRate);
    state.counters["x_board_4x2MSs"] =
        benchmark::Counter(static_cast<double>(state.iterations() * values) / 8e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertFullRead)->Unit(benchmark::kMillisecond);

// The output refill's copy of a repeating two-channel waveform into the
// staging buffer, against memcpy of the same number of bytes.
constexpr std::size_t RefillValues = 2 * 2'000'000;

void BM_RefillCopy(benchmark::State& state)
{
    std::vector<std::int16_t> wave(2 * 300'001), staging(RefillValues);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::int16_t>(i % 6000);
    const bool repeats = state.range(0) != 0;
    std::uint64_t next = 0;
    for (auto _ : state) {
        next = CopyWaveformValues(wave.data(), wave.size(), 2, repeats, repeats ? next : wave.size() - 2,
                                  staging.data(), staging.size());
        benchmark::DoNotOptimize(staging.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * RefillValues * sizeof(std::int16_t)));
}
BENCHMARK(BM_RefillCopy)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The first write of a frame far shorter than the board's buffer (an XZ image
// of one section, three lines of 550 scans): the frame, then its last scan held
// to the end of the buffer.
void BM_FirstWriteOfShortFrame(benchmark::State& state)
{
    std::vector<std::int16_t> wave(2 * 1650), staging(RefillValues);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::int16_t>(i % 6000);
    for (auto _ : state) {
        CopyWaveformValues(wave.data(), wave.size(), 2, false, 0, staging.data(), staging.size());
        benchmark::DoNotOptimize(staging.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * RefillValues * sizeof(std::int16_t)));
}
BENCHMARK(BM_FirstWriteOfShortFrame)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfOneRefill(benchmark::State& state)
{
    std::vector<std::int16_t> source(RefillValues, 3), target(RefillValues);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), RefillValues * sizeof(std::int16_t));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * RefillValues * sizeof(std::int16_t)));
}
BENCHMARK(BM_MemcpyOfOneRefill)->Unit(benchmark::kMicrosecond);

} // namespace
