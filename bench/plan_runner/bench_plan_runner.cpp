// The plan runner over the engine on the simulated microscope (virtual clock,
// 0.1 s of samples per read, small fast frames):
//  - a plan of back-to-back one-frame events against the same frames started
//    directly one after another: the difference per event is the runner's own
//    time between two events;
//  - 100 time points one second apart, the face ticking every 100 ms and
//    waking at each due time as the acquire command does: how far each time
//    point's start lies from its planned time (median and worst), against
//    starting each at the first tick after it is due.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <chrono>

#include "bench/support/RatioReporter.h"
#include "core/PlanParser.h"
#include "core/PlanRunner.h"
#include "daq/nidaqmxlib.h"
#include "hw/FirstStartSettings.h"
#include "hw/Instrument.h"

namespace {

constexpr int kEventsPerPlan = 20;
constexpr double kTickSeconds = 0.1;

// An XY stage whose every move takes kStageMoveSeconds of the computer's clock.
constexpr double kStageMoveSeconds = 0.02;

class TimedXYStage : public XYStageDrive {
public:
    bool MoveTo(double x, double y, std::string& /*refusal*/) override
    {
        x_ = x;
        y_ = y;
        doneAt_ = SteadyClockSeconds() + kStageMoveSeconds;
        return true;
    }
    bool Position(double& x, double& y) const override
    {
        x = x_;
        y = y_;
        return !Busy();
    }
    void Poll() override {}
    bool Busy() const override { return SteadyClockSeconds() < doneAt_; }
    std::string Fault() const override { return {}; }

private:
    double x_ = 0, y_ = 0, doneAt_ = 0;
};

// A fresh simulated microscope with the first-start settings, small frames.
struct Microscope {
    QTemporaryDir folder;
    void* library = nullptr;
    std::unique_ptr<Instrument> instrument;
    std::unique_ptr<ScanSession> session;
    ScanObserver quiet;
    ScanSettings settings = DefaultScanSettings();
    TimedXYStage stage;
    double (*now)() = nullptr;
    int32_t (*advance)(double) = nullptr;

    Microscope()
    {
        setenv("KESTRAVA_SIM_CLOCK", "virtual:0.1", 1);
        setenv("KESTRAVA_SIM_SEED", "7", 1);
        SetNIDAQmxLibraryPath(KESTRAVA_SIM_LIBRARY);
        library = dlopen(KESTRAVA_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        now = reinterpret_cast<double (*)()>(dlsym(library, "KestravaSim_Now"));
        advance = reinterpret_cast<int32_t (*)(double)>(dlsym(library, "KestravaSim_AdvanceTime"));
        instrument = std::make_unique<Instrument>();
        instrument->LabIO.SetNIDAQAPI(1);
        instrument->LabIO.ADCInputMode = 1;
        ApplySimulatedMicroscopeDefaults(instrument->LabIO, settings, instrument->ZStage);
        settings.FastFrameWidth = 100;
        settings.FastFrameHeight = 20;
        ScanInstrument parts = instrument->Parts();
        parts.XYStage = &stage;
        session = std::make_unique<ScanSession>(parts, folder.filePath("kestrava.raw").toStdString(), quiet);
    }
    ~Microscope()
    {
        session.reset();
        instrument->LabIO.Close();
        instrument.reset();
        dlclose(library);
    }
    ScanRequest Request() const
    {
        ScanRequest request;
        request.NumAverages = 1;
        return request;
    }
};

ExperimentPlan PlanOf(const std::string& json)
{
    ExperimentPlan plan;
    std::string error;
    if (!ParsePlanJson(json, plan, error)) std::fprintf(stderr, "plan refused: %s\n", error.c_str());
    return plan;
}

// Baseline: the plan's frames, each started as soon as the one before ended.
void BM_BaselineFramesStartedDirectly(benchmark::State& state)
{
    Microscope scope;
    for (auto _ : state) {
        for (int event = 0; event < kEventsPerPlan; ++event) {
            std::string refusal;
            scope.session->Start(scope.settings, scope.Request(), refusal);
            while (scope.session->Active()) scope.session->Tick();
        }
    }
    state.SetItemsProcessed(state.iterations() * kEventsPerPlan);
}
BENCHMARK(BM_BaselineFramesStartedDirectly)->Unit(benchmark::kMillisecond);

// The same frames as the events of a plan whose interval is shorter than an event.
void BM_PlanEventsBackToBack(benchmark::State& state)
{
    Microscope scope;
    PlanObserver none;
    PlanRunner runner(*scope.session, scope.instrument->Focus, scope.quiet, none, [&scope] { return scope.now(); });
    const ExperimentPlan plan =
        PlanOf(R"({"time_plan": {"interval": 0.001, "loops": )" + std::to_string(kEventsPerPlan) + "}}");
    for (auto _ : state) {
        std::string refusal;
        runner.Start(plan, scope.settings, scope.Request(), refusal);
        while (runner.Running()) runner.Tick();
    }
    state.SetItemsProcessed(state.iterations() * kEventsPerPlan);
}
BENCHMARK(BM_PlanEventsBackToBack)->Unit(benchmark::kMillisecond);

// Baseline of a plan of positions: each frame after a move of the stage, the
// move waited out and the frame started directly.
void BM_BaselineMoveThenFrame(benchmark::State& state)
{
    Microscope scope;
    for (auto _ : state) {
        for (int event = 0; event < kEventsPerPlan; ++event) {
            std::string refusal;
            scope.stage.MoveTo(100.0 * event, 0, refusal);
            while (scope.stage.Busy()) scope.session->Tick();
            scope.session->Start(scope.settings, scope.Request(), refusal);
            while (scope.session->Active()) scope.session->Tick();
        }
    }
    state.SetItemsProcessed(state.iterations() * kEventsPerPlan);
}
BENCHMARK(BM_BaselineMoveThenFrame)->Unit(benchmark::kMillisecond);

// The same frames as a plan's positions: the runner moves the stage, waits
// for it to confirm, and scans.
void BM_PlanPositions(benchmark::State& state)
{
    Microscope scope;
    PlanObserver none;
    PlanRunner runner(*scope.session, scope.instrument->Focus, scope.quiet, none, [&scope] { return scope.now(); });
    std::string positions;
    for (int event = 0; event < kEventsPerPlan; ++event)
        positions += (event ? ", [" : "[") + std::to_string(100 * event) + ", 0]";
    const ExperimentPlan plan = PlanOf(R"({"stage_positions": [)" + positions + "]}");
    for (auto _ : state) {
        std::string refusal;
        if (!runner.Start(plan, scope.settings, scope.Request(), refusal)) state.SkipWithError(refusal.c_str());
        while (runner.Running()) runner.Tick();
    }
    state.SetItemsProcessed(state.iterations() * kEventsPerPlan);
}
BENCHMARK(BM_PlanPositions)->Unit(benchmark::kMillisecond);

struct Jitter {
    double MedianSeconds = 0.0, WorstSeconds = 0.0;
};

Jitter JitterOf(std::vector<double> late)
{
    std::sort(late.begin(), late.end());
    return late.empty() ? Jitter{} : Jitter{late[late.size() / 2], late.back()};
}

// 100 time points a second apart; the face ticks every 100 ms of board time
// and wakes at the runner's due time between ticks.
void BM_TimePointStartsAgainstThePlan(benchmark::State& state)
{
    Jitter runnerJitter, tickJitter;
    for (auto _ : state) {
        Microscope scope;
        PlanObserver none;
        PlanRunner runner(*scope.session, scope.instrument->Focus, scope.quiet, none, [&scope] { return scope.now(); });
        std::string refusal;
        runner.Start(PlanOf(R"({"time_plan": {"interval": 1, "loops": 100}})"), scope.settings, scope.Request(), refusal);
        while (runner.Running()) {
            const double due = runner.SecondsUntilDue();
            if (due > 0.0) scope.advance(std::min(due, kTickSeconds));
            runner.Tick();
        }
        std::vector<double> late, lateAtTicks;
        for (const PlanEventTimes& t : runner.EventTimes()) {
            late.push_back(std::abs(t.ActualSeconds - t.PlannedSeconds));
            // Ticks half a tick out of step with the plan's times: the middle case of a tick-paced start.
            const double phase = kTickSeconds / 2;
            lateAtTicks.push_back(std::ceil((t.PlannedSeconds - phase) / kTickSeconds) * kTickSeconds + phase -
                                  t.PlannedSeconds);
        }
        runnerJitter = JitterOf(late);
        tickJitter = JitterOf(lateAtTicks);
    }
    state.counters["median_ms"] = runnerJitter.MedianSeconds * 1e3;
    state.counters["worst_ms"] = runnerJitter.WorstSeconds * 1e3;
    state.counters["ticks_median_ms"] = tickJitter.MedianSeconds * 1e3;
    state.counters["ticks_worst_ms"] = tickJitter.WorstSeconds * 1e3;
}
BENCHMARK(BM_TimePointStartsAgainstThePlan)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same on the board's real clock: when each time point's first sample
// left the board (the mirror output's start), against its planned time. The
// face sleeps until a little before each due time and waits out the rest, as
// the commands' timers do.
void BM_FirstSampleOnTheRealClock(benchmark::State& state)
{
    constexpr int kPoints = 40;
    Jitter jitter;
    for (auto _ : state) {
        Microscope scope;
        reinterpret_cast<int32_t (*)(const char*)>(dlsym(scope.library, "KestravaSim_SetClock"))("real");
        const auto outputStart = reinterpret_cast<double (*)(const char*)>(dlsym(scope.library, "KestravaSim_GetOutputStartTime"));
        scope.settings.FastFrameHeight = 10;
        PlanObserver none;
        PlanRunner runner(*scope.session, scope.instrument->Focus, scope.quiet, none, [&scope] { return scope.now(); });
        std::string refusal;
        const double planStart = scope.now();
        runner.Start(PlanOf(R"({"time_plan": {"interval": 0.15, "loops": )" + std::to_string(kPoints) + "}}"),
                     scope.settings, scope.Request(), refusal);
        std::vector<double> late;
        while (runner.Running()) {
            const double due = runner.SecondsUntilDue();
            if (due > 0.003) std::this_thread::sleep_for(std::chrono::duration<double>(due - 0.002));
            else if (due <= 0.0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            runner.Tick();
            const std::vector<PlanEventTimes>& times = runner.EventTimes();
            // Read once the time point's frame has ended (its output is then the latest).
            const std::size_t k = late.size();
            if (k < times.size() && times[k].Whole)
                late.push_back(outputStart("Dev1") - planStart - times[k].PlannedSeconds);
        }
        jitter = JitterOf(late);
    }
    state.counters["median_ms"] = jitter.MedianSeconds * 1e3;
    state.counters["worst_ms"] = jitter.WorstSeconds * 1e3;
}
BENCHMARK(BM_FirstSampleOnTheRealClock)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& r) {
        const double plan = r.Time("BM_PlanEventsBackToBack"), direct = r.Time("BM_BaselineFramesStartedDirectly");
        if (plan > 0 && direct > 0) {
            std::printf("runner's own time between two events: %.3f ms (plan events / frames started directly = %.3f)\n",
                        (plan - direct) / kEventsPerPlan, plan / direct);
        }
        const double placed = r.Time("BM_PlanPositions"), moved = r.Time("BM_BaselineMoveThenFrame");
        if (placed > 0 && moved > 0) {
            std::printf("runner's own time between two positions: %.3f ms beyond a %.0f ms move (plan positions / "
                        "move then frame directly = %.3f)\n",
                        (placed - moved) / kEventsPerPlan, kStageMoveSeconds * 1e3, placed / moved);
        }
        const std::string jitter = "BM_TimePointStartsAgainstThePlan";
        if (r.Time(jitter) > 0) {
            std::printf("time-point start against the plan: median %.3f ms, worst %.3f ms; started at ticks: median "
                        "%.3f ms, worst %.3f ms\n",
                        r.CounterValue(jitter, "median_ms"), r.CounterValue(jitter, "worst_ms"),
                        r.CounterValue(jitter, "ticks_median_ms"), r.CounterValue(jitter, "ticks_worst_ms"));
        }
        const std::string real = "BM_FirstSampleOnTheRealClock";
        if (r.Time(real) > 0)
            std::printf("first sample after the planned time on the real clock: median %.3f ms, worst %.3f ms (a "
                        "100 ms tick: %.0f ms)\n",
                        r.CounterValue(real, "median_ms"), r.CounterValue(real, "worst_ms"), kTickSeconds * 1e3);
    });
}
