// The window on the simulated board, with the settings file a first start
// leaves (every group present):
//  - start-up, from creating the program's objects to the first pass of the
//    event loop with the window shown, against a bare main window with one
//    label shown the same way (what any Qt window costs on this machine);
//    creating the QApplication and loading the libraries are the same for
//    both and left out;
//  - scan start latency on the board's real clock: from Scan Image to the
//    first line drawn, against one timer tick plus the line time;
//  - the redraw of a 1000 x 1000 two-channel frame as the timer tick does it
//    (channel bitmaps, overlay, scale bar, histogram and saturation count),
//    on a channel tab and on the merged view, against 1/30 s;
//  - the share of the 100 ms tick a running scan takes, the engine's alone
//    against the window's tick that also draws.
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>

#include "app/ProgramInstance.h"
#include "bench/support/RatioReporter.h"
#include "daq/LabIOUnit.h"
#include "daq/nidaqmxlib.h"
#include "gui/MainUnit.h"
#include "gui/ScriptedUserPrompts.h"
#include "gui/UserPrompts.h"

namespace {

constexpr double kTargetSeconds = 0.3;
constexpr double kTickSeconds = 0.1;

// Turns the event loop until its first pass: what the user sees then is drawn.
// (Not exec() and quit(): the program takes the application's quitting as
// its end and closes.)
void RunToEventLoop()
{
    bool passed = false;
    QTimer::singleShot(0, qApp, [&passed] { passed = true; });
    while (!passed) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class SimulatedBoard {
public:
    SimulatedBoard()
    {
        setenv("KESTRAVA_SETTINGS_DIR", settings_.path().toLocal8Bit().constData(), 1);
        setenv("KESTRAVA_SIM_CLOCK", "real", 1);
        SetNIDAQmxLibraryPath(KESTRAVA_SIM_LIBRARY);
        simulator_ = dlopen(KESTRAVA_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        reset_ = reinterpret_cast<int32_t (*)(const char*)>(dlsym(simulator_, "KestravaSim_Reset"));
        // A first start writes the full settings file when its window closes.
        Reset();
        ProgramInstance first(ProgramOptions{true});
        first.MainWindow().show();
        first.MainWindow().close();
    }
    ~SimulatedBoard()
    {
        if (simulator_ != nullptr) dlclose(simulator_);
    }
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;
    void Reset() { reset_(nullptr); }
    bool HasSettingsFile() const { return QFile::exists(settings_.filePath("kestrava settings.xml")); }

private:
    QTemporaryDir settings_;
    void* simulator_ = nullptr;
    int32_t (*reset_)(const char*) = nullptr;
};

void WindowStartUp(benchmark::State& state)
{
    SimulatedBoard board;
    if (!board.HasSettingsFile()) {
        state.SkipWithError("the first start left no settings file");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        board.Reset();
        state.ResumeTiming();
        auto program = std::make_unique<ProgramInstance>(ProgramOptions{true});
        program->MainWindow().show();
        RunToEventLoop();
        state.PauseTiming();
        program.reset(); // closing saves the settings: not part of the start-up
        state.ResumeTiming();
    }
}
BENCHMARK(WindowStartUp)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BareWindowStartUp(benchmark::State& state)
{
    for (auto _ : state) {
        auto window = std::make_unique<QMainWindow>();
        window->setCentralWidget(new QLabel(QStringLiteral("image")));
        window->show();
        RunToEventLoop();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BareWindowStartUp)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Turns the event loop until the condition holds (false after 5 s).
template <typename Condition>
bool RunEventsUntil(Condition done)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A fast frame started with the button while the window's own timer runs;
// each iteration ends when the first lines are drawn, then the scan is stopped.
void ScanStartLatency(benchmark::State& state)
{
    ScriptedUserPrompts prompts; // a question or message must not wait for a click
    SimulatedBoard board;
    board.Reset();
    ProgramInstance program(ProgramOptions{.simulatedMicroscope = true, .prompts = &prompts});
    TMainFrm& main = program.MainWindow();
    main.show();
    RunToEventLoop();
    double lineTime = 0;
    for (auto _ : state) {
        main.UnsavedRawImage = false;
        main.bScanImageClick();
        const bool drawn = RunEventsUntil([&] { return main.LinesAvailableForDisplay > 0 && !main.UpdateDisplay; });
        state.PauseTiming();
        lineTime = main.Session().LineScanTime();
        main.bStopScanClick();
        RunEventsUntil([&] { return !main.Session().Active(); });
        state.ResumeTiming();
        if (!drawn) {
            const QStringList said = prompts.Messages();
            const std::string why = "no line was drawn within 5 s: " + said.join("; ").toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
    }
    state.counters["line_time_ms"] = lineTime * 1000.0;
    main.CloseWithoutAsking();
}
BENCHMARK(ScanStartLatency)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// One redraw of a 1000 x 1000 frame of two channels on a 1000 x 1000 bitmap:
// on the first channel's tab (arg 0) or on the merged view (arg 1).
void WindowRedraw(benchmark::State& state)
{
    SimulatedBoard board;
    board.Reset();
    ProgramInstance program(ProgramOptions{true});
    TMainFrm& main = program.MainWindow();
    main.show();
    RunToEventLoop();
    if (main.NumPMTChannels < 2) {
        state.SkipWithError("the first start has fewer than two channels");
        return;
    }
    constexpr int kSide = 1000;
    main.FrameWidth = kSide;
    main.FrameHeight = kSide;
    main.FrameHeightScale = 1.0;
    for (int ch = 0; ch < 2; ++ch) {
        auto& image = main.pImageBuf[ch];
        image.resize(std::size_t{kSide} * kSide);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<int16_t>((i * (37 + ch)) % 32768);
    }
    main.ImagePage->setCurrentIndex(state.range(0) != 0 ? main.ImagePage->indexOf(main.tsMerged) : 0);
    RunToEventLoop();
    main.ImagePage->currentWidget()->resize(kSide + 1, kSide + 1); // the page on show sets the room
    main.SetImagePanels();
    for (auto _ : state) {
        main.UpdateImage();
        benchmark::ClobberMemory();
    }
    state.counters["bitmap_width"] = main.BitMap[0].width();
    state.counters["bitmap_height"] = main.BitMap[0].height();
    main.CloseWithoutAsking();
}
BENCHMARK(WindowRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

// The engine's share of each 100 ms tick while a repeated hi-res scan of
// 1000 x 1000 pixels and two channels runs (virtual clock: every read brings
// one tick of samples): the engine's tick alone (arg 0), and the window's
// tick, which also draws what the engine acquired (arg 1).
void EngineTickShare(benchmark::State& state)
{
    SimulatedBoard board;
    setenv("KESTRAVA_SIM_CLOCK", "virtual:0.1", 1);
    board.Reset();
    ScriptedUserPrompts prompts;
    ProgramInstance program(ProgramOptions{.simulatedMicroscope = true, .prompts = &prompts});
    TMainFrm& main = program.MainWindow();
    main.show();
    RunToEventLoop();
    main.Timer->stop(); // the loop below ticks
    main.rbHRScan->click();
    main.ckRepeat->setChecked(true);
    main.bScanImageClick();
    main.TimerTimer(); // starts the frame
    if (!main.Session().Scanning() || main.Session().FrameWidth() != 1000 || main.NumPMTChannels != 2) {
        state.SkipWithError("no repeated 1000-pixel two-channel scan");
        return;
    }
    const bool drawing = state.range(0) != 0;
    double seconds = 0;
    int64_t redraws = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (drawing) {
            main.LastRedrawnRows = {};
            main.TimerTimer();
            redraws += main.LastRedrawnRows.Empty() ? 0 : 1;
        } else {
            main.Session().Tick();
            main.UpdateDisplay = false;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["share_of_100ms"] = seconds / (static_cast<double>(state.iterations()) * kTickSeconds);
    state.counters["redraws"] = static_cast<double>(redraws);
    main.bStopScanClick();
    main.CloseWithoutAsking();
}
BENCHMARK(EngineTickShare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& times) {
        const double window = times.Time("WindowStartUp") / 1000.0, bare = times.Time("BareWindowStartUp") / 1000.0;
        std::printf(
            "\nWindow start-up to the event loop with a full settings file: %.3f s (target %.1f s, %.2f of it); "
            "%.1fx a bare window's start-up\n",
            window, kTargetSeconds, window / kTargetSeconds, bare > 0 ? window / bare : 0.0);
        const double latency = times.Time("ScanStartLatency") / 1000.0;
        const double allowed = kTickSeconds + times.CounterValue("ScanStartLatency", "line_time_ms") / 1000.0;
        std::printf("Scan Image to the first line drawn: %.3f s, %.2f of one tick plus the line time (%.3f s)\n",
                    latency, allowed > 0 ? latency / allowed : 0.0, allowed);
        const double budget = 1000.0 / 30.0; // ms
        const double single = times.Time("WindowRedraw/0"), merged = times.Time("WindowRedraw/1");
        std::printf("Redraw of a 1000 x 1000 two-channel frame with histogram: %.1f ms on a channel tab (%.2f of "
                    "1/30 s), %.1f ms on the merged view (%.2f of 1/30 s, %.2fx the channel tab)\n",
                    single, single / budget, merged, merged / budget, single > 0 ? merged / single : 0.0);
        const double alone = times.CounterValue("EngineTickShare/0", "share_of_100ms");
        const double drawn = times.CounterValue("EngineTickShare/1", "share_of_100ms");
        std::printf("Tick of a repeated 1000 x 1000 two-channel hi-res scan: %.3f of 100 ms for the engine alone, "
                    "%.3f with the window drawing (%.2fx)\n",
                    alone, drawn, alone > 0 ? drawn / alone : 0.0);
    });
}
