// The engine's streams on the simulated microscope, on its virtual clock:
//  - a long stack with the piezo on the scanning board, one stream for every
//    section: processor time per section at sections 1-100 against the last
//    hundred, the board time scanned per processor second (the board's own
//    rate is 1), and the peak memory the stack added after its first hundred
//    sections against one frame's buffers;
//  - a triggered scan: the program's time from the tick that sees the edge's
//    first samples to the first frame's data placed, against a tick of the
//    same scan once it streams;
//  - the tick of a scan with the frame and line clocks out against the same
//    scan without them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "cli/ServeEngine.h"
#include "daq/nidaqmxlib.h"
#include "hw/FirstStartSettings.h"

namespace {

// Drives the scan engine directly on a simulated board and times its ticks. The benchmarks get a
// running scan from Rig, then call Tick in loops of their own until the scan ends or streams,
// reading the session's state between ticks to tell waiting, scanning and finished apart.
// Durations are measured by hand, as processor time for the long stack and wall time for the rest,
// and handed over as manual iteration times. The figures to be compared travel as named counters,
// which the callback in main looks up by benchmark name and divides. The constant below is how
// many sections are averaged at either end of the long stack.
constexpr int kWindow = 100;

// Counts the processor time of all the process's threads, the simulator's included since it is
// loaded into this process. Time spent asleep does not count.
double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Seconds from an arbitrary origin on a clock that never steps back, so only differences between
// two calls mean anything.
double WallSeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The process's peak resident memory (kB), from /proc.
long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    // The line reads like "VmHWM:    5120 kB": dropping the six characters of the label leaves the
    // number, and stol skips the blanks before it and stops at the unit, giving 5120. Without such
    // a line the result is 0.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

template <typename Function>
Function Simulator(const char* name)
{
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so a call made
    // through it reaches the very simulator the engine is using and never a fresh one. Null means
    // not loaded, or no such symbol, and the caller has to check for it.
    void* library = dlopen(KESTRAVA_SIM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    return library == nullptr ? nullptr : reinterpret_cast<Function>(dlsym(library, name));
}

// The simulated microscope with its first-start settings (a piezo on the
// scanning board's free output), small fast frames.
class Rig {
public:
    explicit Rig(int frameSide)
    {
        // The clock mode and the library path are set before the first call on LabIO below. On
        // this clock board time advances by reads rather than by waiting, so a long scan can run
        // faster than the board would.
        setenv("KESTRAVA_SIM_CLOCK", "virtual:0.1", 1);
        SetNIDAQmxLibraryPath(KESTRAVA_SIM_LIBRARY);
        instrument_.LabIO.SetNIDAQAPI(1);
        instrument_.LabIO.ADCInputMode = 1;
        settings_ = DefaultScanSettings();
        ApplySimulatedMicroscopeDefaults(instrument_.LabIO, settings_, instrument_.ZStage);
        // Set after the simulated microscope's defaults, which are applied to the same settings
        // and could otherwise replace the frame size.
        settings_.FastFrameWidth = settings_.FastFrameHeight = frameSide;
        raw_ = folder_.path().toStdString() + "/kestrava.raw";
    }
    ScanSettings& Settings() { return settings_; }
    // Builds a new engine for each call and starts the scan on it; a refused start becomes an
    // exception carrying the engine's reason. The reference returned is valid until the next Start
    // or the end of the Rig. Changes to Settings() belong before this call.
    ServeEngine& Start(ScanObserver& observer, const ScanRequest& request)
    {
        engine_ = std::make_unique<ServeEngine>(instrument_, settings_, raw_, observer);
        std::string error;
        if (!engine_->StartScan(request, error)) throw std::runtime_error(error);
        return *engine_;
    }

private:
    QTemporaryDir folder_;
    BatchInstrument instrument_;
    ScanSettings settings_;
    std::string raw_;
    // Declared last so that it is destroyed first, while the instrument, the settings and the
    // temporary folder still exist.
    std::unique_ptr<ServeEngine> engine_;
};

// Notes when each section of a stack is stored, and the memory peak at the hundredth, so that the
// stack can be judged afterwards without timing code in its tick loop.
class SectionClock : public ScanObserver {
public:
    void SectionStored(int, int available) override
    {
        // Adds a time only when the count of stored sections grows past the times already held:
        // with 7 held, a call with 7 adds nothing and a call with 8 adds the eighth. At most one
        // time is added per call, so entry n - 1 belongs to section n only while the count rises
        // by one.
        if (available > static_cast<int>(at.size())) at.push_back(ProcessSeconds());
        if (available == kWindow) peakAtWindow = PeakKiB();
    }
    std::vector<double> at; // processor seconds when each section was stored
    // In kB, and 0 until the hundredth section is stored.
    long peakAtWindow = 0;
};

// Runs one stack to its end and compares its first and last hundred sections; a cost that grew
// with the number of sections already stored would show as a higher last figure. The argument must
// be above 100, or the index for the last window falls below zero.
void BM_LongPiezoStack(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Rig rig(32);
        rig.Settings().NumZSections = sections;
        rig.Settings().ZStepMicrons = 0.01;
        SectionClock clock;
        ScanRequest request;
        request.Mode = imXYZStack;
        const double start = ProcessSeconds();
        ServeEngine& engine = rig.Start(clock, request);
        // Checked before any tick, because a stack sent out section by section would give figures
        // for a different way of scanning.
        if (!engine.Session().StackInOneStream()) {
            state.SkipWithError("the stack did not go out as one stream");
            return;
        }
        // Board time of one section: its samples times the time per sample. If a section took 0.02
        // s, 20000 of them would be 400 s of board time, and 8 s of processor time would give a
        // rate of 50.
        const double boardSecondsPerSection = engine.Session().WaveformSamples() * engine.Session().PixelDwellTime();
        while (engine.Session().Active()) engine.Tick();
        const double processor = ProcessSeconds() - start;
        // The windows below index up to the last section, so a stack that ended early must stop
        // here.
        if (static_cast<int>(clock.at.size()) != sections) {
            state.SkipWithError(("only " + std::to_string(clock.at.size()) + " sections were stored").c_str());
            return;
        }
        // The first window runs from before the engine was built, so it carries the start-up cost
        // spread over 100 sections. The last one, for 20000 sections, is entry 19999 less entry
        // 19899, exactly 100 sections.
        const double first = (clock.at[kWindow - 1] - start) / kWindow;
        const double last = (clock.at[sections - 1] - clock.at[sections - 1 - kWindow]) / kWindow;
        state.SetIterationTime(processor);
        state.counters["first_ms_per_section"] = 1e3 * first;
        state.counters["last_ms_per_section"] = 1e3 * last;
        state.counters["board_s_per_processor_s"] = sections * boardSecondsPerSection / processor;
        // The peak is the whole process's and never falls, so this shows growth beyond the highest
        // level reached so far. A larger benchmark run earlier in the same process would hide it.
        state.counters["peak_MiB_added_after_100"] = double(PeakKiB() - clock.peakAtWindow) / 1024.0;
        // Bytes per waveform sample times the samples of one frame; with two channels that is 6 +
        // 4 + 12 = 22 bytes a sample.
        const std::int64_t frameBuffers =
            std::int64_t{engine.Session().WaveformSamples()} * (3 * 2 + 4 + engine.Session().NumChannels() * 6);
        state.counters["frame_buffers_MiB"] = double(frameBuffers) / 1048576.0;
    }
}
BENCHMARK(BM_LongPiezoStack)->Arg(20000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// Ticks of one scan: those that took samples, and the one that took the
// first samples after a start trigger's edge.
struct ScanTicks {
    std::vector<double> streaming;
    // Seconds; stays 0 for a scan without a trigger.
    double firstSamples = 0;
};

// Starts a scan, brings it to the point of waiting or scanning untimed, makes the edge if asked,
// then times every tick until the scan ends. Sorting a tick needs the session's state from both
// before and after it.
ScanTicks TimeTicks(Rig& rig, bool triggered, int averages)
{
    ScanObserver quiet;
    if (triggered) rig.Settings().Trigger.Terminal = "PFI0";
    ScanRequest request;
    request.NumAverages = averages;
    ServeEngine& engine = rig.Start(quiet, request);
    ScanTicks ticks;
    // The start may need a few ticks before the scan waits or runs; the limit of five keeps a scan
    // that does neither from looping here forever.
    for (int i = 0; i < 5 && !engine.Session().WaitingForTrigger() && !engine.Session().Scanning(); ++i) engine.Tick();
    if (triggered) {
        // The edge is made only after the loop above, so that the scan is already waiting for it,
        // and on the same terminal name as set in the trigger settings. A non-zero result counts
        // as failure.
        const auto edge = Simulator<int32_t (*)(const char*, double, int)>("KestravaSim_TriggerEdge");
        if (edge == nullptr || edge("PFI0", -1, 1) != 0) throw std::runtime_error("no edge could be made");
    }
    while (engine.Session().Active()) {
        const bool waiting = engine.Session().WaitingForTrigger();
        const double start = WallSeconds();
        engine.Tick();
        const double seconds = WallSeconds() - start;
        // The tick that ends the wait is the one that took the first samples. Later ticks count as
        // streaming only if the scan is still running after them, which leaves out the tick that
        // finishes it.
        if (waiting && !engine.Session().WaitingForTrigger())
            ticks.firstSamples = seconds;
        else if (engine.Session().Scanning())
            ticks.streaming.push_back(seconds);
    }
    return ticks;
}

// Takes a copy because nth_element reorders it. For an even count the upper of the two middle
// values is returned, so 1, 2, 3, 4 gives 3; an empty list gives 0.
double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_TriggerToFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        Rig rig(256);
        const ScanTicks ticks = TimeTicks(rig, true, 20);
        // The reported time averages the five iterations, while the counters are overwritten each
        // time and keep the last one's values. Both counters therefore come from the same scan.
        state.SetIterationTime(ticks.firstSamples);
        state.counters["first_ms"] = 1e3 * ticks.firstSamples;
        state.counters["streaming_median_ms"] = 1e3 * Median(ticks.streaming);
    }
}
BENCHMARK(BM_TriggerToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void ClockTicks(benchmark::State& state, bool clocks)
{
    for (auto _ : state) {
        Rig rig(256);
        if (clocks) {
            rig.Settings().Clocks.FrameLine = 1;
            rig.Settings().Clocks.LineLine = 2;
        }
        const double median = Median(TimeTicks(rig, false, 20).streaming);
        // One iteration stands for the median tick of a whole scan, so a few slow ticks do not
        // shift it.
        state.SetIterationTime(median);
        state.counters["median_ms"] = 1e3 * median;
    }
}
void BM_Tick_ClocksOut(benchmark::State& state) { ClockTicks(state, true); }
void BM_Tick_NoClocks(benchmark::State& state) { ClockTicks(state, false); }
BENCHMARK(BM_Tick_ClocksOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Tick_NoClocks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A hi-res frame's set-up: from the start to the tick that starts its
// streams (the waveform, the map, the sample, sum and image buffers, the
// board's staging), against memset of the buffers the scan then holds.
double HiResSetUp(int side, std::int64_t& heldBytes)
{
    Rig rig(256);
    rig.Settings().HRFrameWidth = side;
    ScanObserver quiet;
    ScanRequest request;
    request.HiRes = true;
    // The clock starts after the Rig is built, so opening the board and applying the settings are
    // not counted, but building the engine is.
    const double start = WallSeconds();
    ServeEngine& engine = rig.Start(quiet, request);
    while (!engine.Session().Scanning() && engine.Session().Active()) engine.Tick();
    const double seconds = WallSeconds() - start;
    const ScanSession& s = engine.Session();
    // At least one channel is assumed, so the size never loses its per-channel part.
    const std::int64_t scans = s.WaveformSamples(), channels = std::max(s.NumChannels(), 1);
    const std::int64_t pixels = std::int64_t{s.FrameWidth()} * s.FrameHeight();
    // Per-sample buffers plus the image at two bytes per pixel and channel. With two channels this
    // is 20 bytes a sample and 4 a pixel, so 4000 x 4000 pixels add 64,000,000 bytes.
    heldBytes = scans * (2 * 2 + 4 + channels * (2 + 4)) + pixels * channels * 2;
    return seconds;
}

void BM_HiResSetUp(benchmark::State& state)
{
    std::int64_t bytes = 0;
    for (auto _ : state) state.SetIterationTime(HiResSetUp(static_cast<int>(state.range(0)), bytes));
    state.counters["held_MiB"] = double(bytes) / 1048576.0;
}
BENCHMARK(BM_HiResSetUp)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Memset_HiResBuffers(benchmark::State& state)
{
    std::int64_t bytes = 0;
    // Run once, untimed, only to learn how many bytes the scan holds; the argument must match
    // BM_HiResSetUp's for the ratio to compare like with like.
    HiResSetUp(static_cast<int>(state.range(0)), bytes);
    for (auto _ : state) {
        const double start = WallSeconds();
        // Allocated anew in each iteration, so the time includes getting the memory and the
        // vector's own zero fill, as well as the memset. Freeing it falls outside the time.
        std::vector<char> buffers(static_cast<std::size_t>(bytes));
        std::memset(buffers.data(), 1, buffers.size());
        benchmark::DoNotOptimize(buffers.data());
        state.SetIterationTime(WallSeconds() - start);
    }
}
BENCHMARK(BM_Memset_HiResBuffers)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& r) {
        // The names looked up here include the registered arguments, so a changed Arg has to be
        // changed here too. Each line is printed only when its divisor, or the finished ratio, is
        // above zero.
        const std::string stack = "BM_LongPiezoStack/20000";
        if (const double first = r.CounterValue(stack, "first_ms_per_section"); first > 0)
            std::printf("a 20000-section piezo stack: processor time per section at the last 100 / the first 100 = "
                        "%.2f; board time scanned per processor second = %.1fx the board's rate; peak memory added "
                        "after section 100: %.1f MiB (one frame's buffers: %.2f MiB)\n",
                        r.CounterValue(stack, "last_ms_per_section") / first,
                        r.CounterValue(stack, "board_s_per_processor_s"),
                        r.CounterValue(stack, "peak_MiB_added_after_100"), r.CounterValue(stack, "frame_buffers_MiB"));
        const std::string trigger = "BM_TriggerToFirstFrame";
        if (const double streaming = r.CounterValue(trigger, "streaming_median_ms"); streaming > 0)
            std::printf("the tick that takes a triggered scan's first samples / a streaming tick = %.2f\n",
                        r.CounterValue(trigger, "first_ms") / streaming);
        if (const double ratio = r.Ratio("BM_HiResSetUp/4000", "BM_Memset_HiResBuffers/4000"); ratio > 0)
            std::printf("a 4000 x 4000 hi-res frame's set-up / memset of the buffers it holds (%.0f MiB) = %.2f\n",
                        r.CounterValue("BM_HiResSetUp/4000", "held_MiB"), ratio);
        if (const double without = r.CounterValue("BM_Tick_NoClocks", "median_ms"); without > 0)
            std::printf("a tick with the frame and line clocks out / one without = %.2f\n",
                        r.CounterValue("BM_Tick_ClocksOut", "median_ms") / without);
    });
}
