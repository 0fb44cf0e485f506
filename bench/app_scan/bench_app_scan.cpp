// The scan path against the fastest board stream the program meets, four
// channels at 2 MS/s each (8 million samples/s):
//  - PlaceSamples over one hi-res frame for 1 and 4 channels at 1 and 5
//    averages; samples/s of processor time as a multiple of the board's
//    stream, and memcpy of the same sample bytes as a baseline;
//  - the whole timer tick of the program (offscreen window, simulated board,
//    virtual clock of 100 ms per read) at that rate, and the acquisition call
//    alone (board simulation, drain and refill), as shares of the 100 ms tick.
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <vector>

#include "gui/MainUnit.h"
#include "app/ProgramInstance.h"
#include "hw/LabIOScanBoard.h"
#include "core/SamplePlacement.h"
#include "core/ScanWaveform.h"
#include "daq/LabIOUnit.h"
#include "daq/nidaqmxlib.h"
#include "gui/ScriptedUserPrompts.h"
#include "gui/UserPrompts.h"
#include "gui/ValidatedEdit.h"
#include "bench/support/RatioReporter.h"

namespace {

constexpr double kBoardSamplesPerSecond = 4 * 2e6;
constexpr double kTickSeconds = 0.1;

// Samples per second of processor time (the machine is shared: wall time says
// more about the other work on it), and that rate over the board's.
void ReportBoardRatio(benchmark::State& state, int64_t samplesPerIteration)
{
    const auto samples = static_cast<double>(state.iterations() * samplesPerIteration);
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_board"] = benchmark::Counter(samples / kBoardSamplesPerSecond, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samplesPerIteration * sizeof(int16_t)));
}

// One hi-res frame of the simulated microscope's geometry, with noise-like samples.
struct PlacementFrame {
    ScanWaveform waveform;
    std::vector<int16_t> samples;
    std::vector<int32_t> sums;
    std::vector<std::vector<int16_t>> images;
    std::array<int16_t*, 4> pointers{};
    SamplePlacement placement;

    PlacementFrame(int channels, int averages)
    {
        ScanWaveformParams p;
        p.Area = {0, 2000, 0, 2000, 2000, 2000};
        p.FrameWidth = p.FrameHeight = 1000;
        p.NumPMTChannels = channels;
        p.PhaseShift = -48e-6;
        std::string error;
        CreateScanWaveform(p, {}, waveform, error);
        samples.resize(static_cast<size_t>(waveform.ADCSamples));
        uint32_t x = 12345;
        for (int16_t& s : samples) {
            x = x * 1664525u + 1013904223u;
            s = static_cast<int16_t>(-static_cast<int>(x >> 20)); // -4095..0, negative-going
        }
        sums.assign(samples.size(), 0);
        images.assign(channels, std::vector<int16_t>(static_cast<size_t>(waveform.ImagePixels)));
        for (int ch = 0; ch < channels; ++ch) pointers[ch] = images[ch].data();
        placement.numChannels = channels;
        placement.numAverages = averages;
        placement.outsideImage = waveform.ImagePixels;
        placement.numWaveformSamples = waveform.NumPixels;
    }
};

void Placement(benchmark::State& state)
{
    PlacementFrame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int64_t n = static_cast<int64_t>(f.samples.size());
    for (auto _ : state) {
        PlaceSamples(f.samples.data(), f.sums.data(), f.waveform.ADCMap.data(), f.pointers, 0, n - 1, f.placement);
        benchmark::DoNotOptimize(f.images[0].data());
        benchmark::ClobberMemory();
        // Keeps the sums in range however long the benchmark runs.
        if (f.sums[0] < -1'000'000'000) std::fill(f.sums.begin(), f.sums.end(), 0);
    }
    ReportBoardRatio(state, n);
}
BENCHMARK(Placement)
    ->ArgNames({"channels", "averages"})
    ->Args({1, 1})
    ->Args({1, 5})
    ->Args({4, 1})
    ->Args({4, 5})
    ->Unit(benchmark::kMillisecond);

// Baseline: copying the same sample bytes once.
void MemcpySampleBytes(benchmark::State& state)
{
    PlacementFrame f(static_cast<int>(state.range(0)), 1);
    std::vector<int16_t> copy(f.samples.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), f.samples.data(), f.samples.size() * sizeof(int16_t));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    ReportBoardRatio(state, static_cast<int64_t>(f.samples.size()));
}
BENCHMARK(MemcpySampleBytes)->ArgName("channels")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The program on the simulated board, scanning hi-res frames with four
// channels at 2 MS/s on a virtual clock: every read is 100 ms of board time.
class ScanRig {
public:
    ScanRig()
    {
        setenv("KESTRAVA_SETTINGS_DIR", settings_.path().toLocal8Bit().constData(), 1);
        setenv("KESTRAVA_SIM_CLOCK", "virtual:0.1", 1);
        SetNIDAQmxLibraryPath(KESTRAVA_SIM_LIBRARY);
        simulator_ = dlopen(KESTRAVA_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto reset = reinterpret_cast<int32_t (*)(const char*)>(dlsym(simulator_, "KestravaSim_Reset"));
        // Four simultaneously sampled inputs at up to 2.5 MS/s each.
        reset("s-series-61");
        program_ = std::make_unique<ProgramInstance>(
            ProgramOptions{.simulatedMicroscope = true, .prompts = &prompts_});
        TMainFrm& main = Main();
        main.show();
        main.Timer->stop();
        main.Settings.NumPMTs = 4;
        for (QCheckBox* box : main.ckEnablePMT) box->setChecked(true);
        main.UpdatePMTSettings();
        main.Settings.MaxScanRate = 1000; // 1000-pixel lines at 0.5 us dwell
        main.rbHRScan->click();
        main.edNumAverages->SetValue(1000);
        main.bScanImageClick();
        main.TimerTimer(); // starts the frame
    }
    ~ScanRig()
    {
        program_.reset();
        if (simulator_ != nullptr) dlclose(simulator_);
    }
    TMainFrm& Main() { return program_->MainWindow(); }
    TLabIO& Board() { return program_->LabIO(); }
    bool Ready()
    {
        return Main().NumPMTChannels == 4 && Main().Session().PixelDwellTime() == 5e-7 && Main().Session().Scanning();
    }

private:
    QTemporaryDir settings_;
    ScriptedUserPrompts prompts_;
    void* simulator_ = nullptr;
    std::unique_ptr<ProgramInstance> program_;
};

void ReportTickShare(benchmark::State& state, double seconds)
{
    const double ticks = static_cast<double>(state.iterations());
    state.counters["share_of_100ms"] = seconds / (ticks * kTickSeconds);
    state.counters["samples/tick"] = kBoardSamplesPerSecond * kTickSeconds;
}

void TimerTick(benchmark::State& state)
{
    ScanRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("the scan did not start at 4 x 2 MS/s");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rig.Main().TimerTimer();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ReportTickShare(state, seconds);
}
BENCHMARK(TimerTick)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

// The acquisition call alone: the simulated board's work (beam, specimen,
// detectors), the drain into the sample buffer and the mirror refill.
void AcquisitionCallOnly(benchmark::State& state)
{
    ScanRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("the scan did not start at 4 x 2 MS/s");
        return;
    }
    TMainFrm& main = rig.Main();
    const int scans = main.Session().WaveformSamples();
    const int64_t frameSamples = int64_t{scans} * main.NumPMTChannels;
    // The engine's stream lands in a window of several frames: the drain writes
    // anywhere in it until this loop's own one-frame streams take over.
    std::vector<int16_t> samples(static_cast<size_t>(std::max(frameSamples, rig.Board().FADCPointerMax + 1)));
    std::vector<int16_t> mirrorCodes(main.Session().MirrorCodes().begin(), main.Session().MirrorCodes().end());
    LabIOScanBoard board(rig.Board(), main.DeviceNum);
    double seconds = 0;
    for (auto _ : state) {
        int64_t first = 0, last = -1;
        const auto start = std::chrono::steady_clock::now();
        board.ReadSamples(samples.data(), first, last);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (last >= frameSamples - 1) { // the next frame's streams, outside the timing
            int channels = 4;
            board.StopStreams();
            board.StartInputs({true, true, true, true}, {0, 0, 0, 0}, channels, scans);
            board.StartMirrors(mirrorCodes.data(), static_cast<uint32_t>(scans),
                               static_cast<uint32_t>(mirrorCodes.size() / 2), main.Session().PixelDwellTime(), -1);
        }
    }
    ReportTickShare(state, seconds);
}
BENCHMARK(AcquisitionCallOnly)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& times) {
        std::printf("\nSample placement of one hi-res frame (medians when repeated):\n");
        for (int channels : {1, 4}) {
            const std::string memcpy = "MemcpySampleBytes/channels:" + std::to_string(channels);
            for (int averages : {1, 5}) {
                const std::string placement =
                    "Placement/channels:" + std::to_string(channels) + "/averages:" + std::to_string(averages);
                const double rate = times.CounterValue(placement, "x_board");
                std::printf("  %d channel(s), %d average(s): %.1fx the 4 x 2 MS/s board stream; memcpy of the same "
                            "samples is %.1fx faster\n",
                            channels, averages, rate, rate > 0 ? times.CounterValue(memcpy, "x_board") / rate : 0.0);
            }
        }
    });
}
