// How fast the simulated board makes samples: the scan stream of the program
// (mirror waveform on AO0/AO1 at 1 MS/s, four PMT inputs clocked by it, the
// output buffer the acquisition layer asks for), drained every 100 ms of
// simulated time with DAQmxReadBinaryI16 and topped up as the program does.
// Reported as simulated seconds per second of processor time (the machine is
// shared), beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "daq/LabIOUnit.h"
#include "daq/nidaqmx_prototypes.h"
#include "sim/board/sim_control.h"

namespace {

constexpr double kRate = 1e6;
constexpr double kBatchSeconds = 0.1;
constexpr int kInputs = 4;
// One scan is a sample on every channel: 1e6 x 0.1 = 100,000 scans per batch.
constexpr std::size_t kScansPerBatch = static_cast<std::size_t>(kRate * kBatchSeconds);

// The driver's functions as pointers. One entry list is expanded twice, first to declare the
// members and then to bind them by name, so the two cannot drift apart.
struct Board {
#define KESTRAVA_BENCH_ENTRY(name, params) name##_t name = nullptr;
    KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_BENCH_ENTRY)
#undef KESTRAVA_BENCH_ENTRY
    decltype(&KestravaSim_Reset) Reset = nullptr;

    Board()
    {
        // RTLD_LOCAL keeps the simulator's symbols out of global lookup; calls reach it only
        // through the pointers bound here. The library stays loaded, so they remain valid.
        void* lib = dlopen(KESTRAVA_SIMDAQ_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib) throw std::runtime_error(dlerror());
#define KESTRAVA_BENCH_BIND(name, params) name = reinterpret_cast<name##_t>(dlsym(lib, #name));
        KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_BENCH_BIND)
#undef KESTRAVA_BENCH_BIND
        Reset = reinterpret_cast<decltype(Reset)>(dlsym(lib, "KestravaSim_Reset"));
    }
};

Board& TheBoard()
{
    static Board board;
    return board;
}

// A bidirectional sine raster of 500 x 500 samples over +-1 V, as the program plays it.
std::vector<int16> MirrorWaveform()
{
    const int width = 500, lines = 500;
    std::vector<int16> wave(static_cast<std::size_t>(width) * lines * 2);
    for (int l = 0; l < lines; ++l)
        for (int j = 0; j < width; ++j) {
            // Even lines run from -pi/2 up towards pi/2, odd ones from pi/2 towards 3 pi/2, so the
            // sine sweeps up and then back without a jump. At j = 250 both cross zero.
            const double phase = M_PI * j / width + (l % 2 ? M_PI / 2 : -M_PI / 2);
            const std::size_t k = static_cast<std::size_t>(l) * width + static_cast<std::size_t>(j);
            wave[2 * k] = static_cast<int16>(std::lround(3277 * std::sin(phase)));
            wave[2 * k + 1] = static_cast<int16>(std::lround(3277 * (2.0 * l / lines - 1)));
        }
    return wave;
}

void BM_SimulatedScanStream(benchmark::State& state)
{
    // The environment is set before the board is loaded and reset, so that both can see it.
    setenv("KESTRAVA_SIM_CLOCK", "virtual:0.1", 1);
    setenv("KESTRAVA_SIM_SEED", "1", 1);
    Board& L = TheBoard();
    if (L.Reset("x-series") != 0) {
        state.SkipWithError("the board did not reset");
        return;
    }
    const std::vector<int16> wave = MirrorWaveform();
    // Two values per scan: 500,000 values make 250,000 scans, a quarter of a second at 1 MS/s.
    const std::size_t waveScans = wave.size() / 2;
    TaskHandle ai = nullptr, ao = nullptr;
    L.DAQmxCreateTask("", &ai);
    L.DAQmxCreateAIVoltageChan(ai, "Dev1/AI0:3", "", DAQmx_Val_Diff, -10, 10, DAQmx_Val_Volts, nullptr);
    // The inputs take the output's sample clock, so each scan pairs with a mirror position. With
    // an external clock the rate is only the highest expected, hence a little above kRate.
    L.DAQmxCfgSampClkTiming(ai, "/Dev1/ao/sampleclock", 1100000, DAQmx_Val_Falling, DAQmx_Val_ContSamps, 10000000);
    L.DAQmxCfgInputBuffer(ai, 10000000);
    L.DAQmxSetReadReadAllAvailSamp(ai, 1);
    // Started before the output that clocks it, so the input is already waiting at the first clock
    // edge.
    L.DAQmxStartTask(ai);
    L.DAQmxCreateTask("", &ao);
    L.DAQmxCreateAOVoltageChan(ao, "Dev1/AO0:1", "", -10, 10, DAQmx_Val_Volts, nullptr);
    L.DAQmxCfgOutputBuffer(ao, TLabIO::OutputBufferScans(1.0 / kRate));
    L.DAQmxCfgSampClkTiming(ao, "onboardclock", kRate, DAQmx_Val_Falling, DAQmx_Val_ContSamps, waveScans);
    // Without regeneration old samples are not replayed, so the output lives on what the loop
    // writes.
    L.DAQmxSetWriteRegenMode(ao, DAQmx_Val_DoNotAllowRegen);
    int32 written = 0;
    // Fills the buffer before the start, with autostart off; written tells where in the waveform
    // the refill must go on.
    L.DAQmxWriteBinaryI16(ao, static_cast<int32>(waveScans), 0, 1.0, DAQmx_Val_GroupByScanNumber, wave.data(), &written,
                          nullptr);
    L.DAQmxStartTask(ao);

    // The refill holds 200,000 scans of two values, twice a batch, so one top-up can exceed what a
    // batch consumes.
    std::vector<int16> inBuf(10000000), refill(2 * kScansPerBatch * 2);
    std::size_t next = static_cast<std::size_t>(written) % waveScans;
    std::size_t scans = 0;
    for (auto _ : state) {
        int32 read = 0;
        // With -1 samples and the read-all property set above, this takes whatever has arrived;
        // read counts scans per channel, not values.
        if (L.DAQmxReadBinaryI16(ai, -1, 0.0, DAQmx_Val_GroupByScanNumber, inBuf.data(),
                                 static_cast<uInt32>(inBuf.size()), &read, nullptr) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        scans += static_cast<std::size_t>(read);
        uInt32 space = 0;
        L.DAQmxGetWriteSpaceAvail(ao, &space);
        // The refill itself is the program's work, not the board's: copy it in runs.
        const std::size_t m = std::min<std::size_t>(space, refill.size() / 2);
        for (std::size_t done = 0; done < m;) {
            // A run ends at the waveform's end. From next = 200,000, a refill of 100,000 scans is
            // copied as 50,000 and 50,000, leaving next at 50,000.
            const std::size_t run = std::min(m - done, waveScans - next);
            std::memcpy(refill.data() + 2 * done, wave.data() + 2 * next, run * 2 * sizeof(int16));
            done += run;
            next = (next + run) % waveScans;
        }
        L.DAQmxWriteBinaryI16(ao, static_cast<int32>(m), 0, 0.0, DAQmx_Val_GroupByScanNumber, refill.data(), &written,
                              nullptr);
        benchmark::DoNotOptimize(inBuf.data());
    }
    L.DAQmxClearTask(ao);
    L.DAQmxClearTask(ai);
    // Scans over the rate are simulated seconds; kIsRate divides them by processor time, as
    // UseRealTime is not set.
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(scans) / kRate, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(scans * kInputs * sizeof(int16)));
}
BENCHMARK(BM_SimulatedScanStream)->Unit(benchmark::kMillisecond);

// Baseline: copying the bytes of one 100 ms batch of four inputs.
void BM_MemcpyOfOneBatch(benchmark::State& state)
{
    std::vector<int16> from(kScansPerBatch * kInputs, 1), to(kScansPerBatch * kInputs);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(int16));
        benchmark::DoNotOptimize(to.data());
        // Makes the copied bytes count as observed, so the compiler cannot drop the repeated
        // memcpy.
        benchmark::ClobberMemory();
    }
    // Each copy stands for 0.1 simulated seconds, which puts this counter in the same unit as the
    // board's.
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBatchSeconds, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(from.size() * sizeof(int16)));
}
BENCHMARK(BM_MemcpyOfOneBatch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& times) {
        const double board = times.CounterValue("BM_SimulatedScanStream", "x_real_time");
        const double memcpy = times.CounterValue("BM_MemcpyOfOneBatch", "x_real_time");
        // Both counters are rates, so the quotient is the speed ratio: 4000 against 20 prints
        // 200x. A board rate of 0, as when it was not run, prints 0.
        std::printf("\nSimulated 4-channel 1 MS/s stream: %.1fx real time per processor second; a memcpy of the "
                    "same samples is %.0fx faster\n",
                    board, board > 0 ? memcpy / board : 0.0);
    });
}
