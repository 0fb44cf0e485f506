// The window's start-up, from creating the program's objects to the first pass
// of the event loop with the window shown, on the simulated board and with the
// settings file a first start leaves (every group present). The baseline is a
// bare main window with one label, shown the same way: what any Qt window
// costs on this machine. Creating the QApplication and loading the libraries
// are the same for both and left out.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>

#include "app/ProgramInstance.h"
#include "bench/support/RatioReporter.h"
#include "daq/nidaqmxlib.h"
#include "gui/MainUnit.h"

namespace {

constexpr double kTargetSeconds = 0.3;

// Runs the event loop until its first pass: what the user sees then is drawn.
void RunToEventLoop()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
}

class SimulatedBoard {
public:
    SimulatedBoard()
    {
        setenv("KESTRAVA_SETTINGS_DIR", settings_.path().toLocal8Bit().constData(), 1);
        setenv("KESTRAVA_SIM_CLOCK", "virtual:0.1", 1);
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
    });
}
