// The engine's tick while its sections stream into an OME-Zarr store: a
// 4-channel 1000 x 1000 stack on the simulated microscope (virtual clock),
// every tick timed, with the store's writer behind the engine, with the store
// written inside the tick that stores each section (as it was before the
// writer), and without any store. The longest tick against the median says whether a section's
// compression and writing still hold up the tick that stores it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "cli/ServeEngine.h"
#include "core/ScanObserverFanOut.h"
#include "core/ZarrStreamObserver.h"
#include "daq/nidaqmxlib.h"
#include "hw/FirstStartSettings.h"

namespace {

// Runs a whole simulated stack scan in each benchmark iteration and times every engine tick on its
// own. StackTicks builds a fresh instrument, store and engine, picks by StoreKind the observer
// that hears of stored sections, and sets apart the ticks in which the number of available
// sections changed. TickCounters averages the figures over the iterations into counters, and main
// prints ratios of those counters once the benchmarks have run. The lookups in main go by name, so
// benchmark and counter names must stay in step with it.
constexpr int kSections = 8;

// InTick selects StoreInTick as the engine's observer; the other two kinds share the streaming
// observer, which None leaves switched off.
enum class StoreKind { Writer, InTick, None };

// The store written in the engine's tick, the baseline the writer replaces.
class StoreInTick : public ScanObserver {
public:
    explicit StoreInTick(ZarrSectionStream& stream) : stream_(stream) {}
    void SectionStored(int section, int available) override
    {
        std::string error;
        // A section is written only once the available count covers it: section 3 goes out with 4
        // available, not with 3. The callback returns nothing, so a failed write can only be
        // reported by throwing.
        if (section < available && !stream_.Write(section, error)) throw std::runtime_error(error);
    }

private:
    // Borrowed: the stream has to outlive this observer.
    ZarrSectionStream& stream_;
};

// All three are in seconds. StoringMedian covers just the ticks in which the session's count of
// available sections changed.
struct TickTimes {
    double Median = 0, Longest = 0, StoringMedian = 0;
};

// Every tick of one stack, in seconds.
TickTimes StackTicks(StoreKind kind)
{
    setenv("KESTRAVA_SIM_CLOCK", "virtual:0.1", 1);
    SetNIDAQmxLibraryPath(KESTRAVA_SIM_LIBRARY);
    // Declared before the engine and the store, so the folder is removed after both are destroyed.
    QTemporaryDir folder;
    BatchInstrument instrument;
    instrument.LabIO.SetNIDAQAPI(1);
    instrument.LabIO.ADCInputMode = 1;
    ScanSettings settings = DefaultScanSettings();
    ApplySimulatedMicroscopeDefaults(instrument.LabIO, settings, instrument.ZStage);
    settings.NumPMTs = 4;
    for (PMTChannelSettings& pmt : settings.PMT) pmt.Enabled = true;
    settings.HRFrameWidth = 1000;
    settings.NumZSections = kSections;
    const std::string raw = folder.path().toStdString() + "/kestrava.raw";
    ScanObserver quiet;
    ZarrSectionStream store(raw, folder.path().toStdString() + "/stack.ome.zarr");
    ZarrStreamObserver streaming(quiet, store);
    streaming.SetStreaming(kind == StoreKind::Writer);
    StoreInTick inTick(store);
    // The two observers are unrelated classes, so the cast gives both branches of the choice the
    // common type ScanObserver&.
    ServeEngine engine(instrument, settings, raw, kind == StoreKind::InTick ? static_cast<ScanObserver&>(inTick) : streaming);
    ScanRequest request;
    request.Mode = imXYZStack;
    request.HiRes = true;
    std::string error;
    if (!engine.StartScan(request, error)) throw std::runtime_error(error);
    std::vector<double> ticks, storing;
    while (engine.Session().Active()) {
        // Read before the clock starts, so the bookkeeping stays out of the measured time.
        const int before = engine.Session().SectionsAvailable();
        const auto start = std::chrono::steady_clock::now();
        engine.Tick();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ticks.push_back(seconds);
        if (engine.Session().SectionsAvailable() != before) storing.push_back(seconds);
    }
    // The writer may still be behind when the scan ends. Draining comes after the last timed tick,
    // so it adds to no tick, and before the section count is checked.
    streaming.Drain();
    if (kind != StoreKind::None && store.Sections() != kSections) throw std::runtime_error("the store missed sections");
    // Takes its vector by copy because nth_element reorders it. For an even count it gives the
    // upper of the two middle values: with 8 entries, index 4, the fifth smallest.
    const auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return {median(ticks), *std::max_element(ticks.begin(), ticks.end()), median(storing)};
}

void TickCounters(benchmark::State& state, StoreKind kind)
{
    // Sums over the iterations, divided by their number below. The longest_ms counter is therefore
    // the mean of each stack's longest tick, not the longest tick of all stacks.
    TickTimes sum;
    for (auto _ : state) {
        const TickTimes t = StackTicks(kind);
        sum.Median += t.Median;
        sum.Longest += t.Longest;
        sum.StoringMedian += t.StoringMedian;
    }
    const double n = double(state.iterations());
    state.counters["median_ms"] = 1e3 * sum.Median / n;
    state.counters["longest_ms"] = 1e3 * sum.Longest / n;
    state.counters["storing_ms"] = 1e3 * sum.StoringMedian / n;
}

void BM_StackTicks_StreamingToStore(benchmark::State& state) { TickCounters(state, StoreKind::Writer); }
void BM_StackTicks_StoreInTick(benchmark::State& state) { TickCounters(state, StoreKind::InTick); }
void BM_StackTicks_NoStore(benchmark::State& state) { TickCounters(state, StoreKind::None); }
// Three stacks per benchmark. The reported time is wall-clock time for a whole stack in seconds,
// while the counters are milliseconds per tick.
BENCHMARK(BM_StackTicks_StreamingToStore)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StackTicks_StoreInTick)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StackTicks_NoStore)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& r) {
        const std::string with = "BM_StackTicks_StreamingToStore", without = "BM_StackTicks_NoStore";
        const double median = r.CounterValue(with, "median_ms");
        // Without a positive median from the streaming run there is nothing to divide by, so
        // nothing is printed.
        if (median <= 0) return;
        std::printf("ticks of a %d-section 4 x 1000 x 1000 stack streaming to a store: longest / median = %.2f; "
                    "a storing tick / one without a store = %.2f; without a store: longest / median = %.2f\n",
                    kSections, r.CounterValue(with, "longest_ms") / median,
                    r.CounterValue(with, "storing_ms") / r.CounterValue(without, "storing_ms"),
                    r.CounterValue(without, "longest_ms") / r.CounterValue(without, "median_ms"));
        const std::string inTick = "BM_StackTicks_StoreInTick";
        if (r.CounterValue(inTick, "median_ms") > 0)
            std::printf("the store written in the tick instead: longest / median = %.2f; a storing tick / one "
                        "without a store = %.2f\n",
                        r.CounterValue(inTick, "longest_ms") / r.CounterValue(inTick, "median_ms"),
                        r.CounterValue(inTick, "storing_ms") / r.CounterValue(without, "storing_ms"));
    });
}
