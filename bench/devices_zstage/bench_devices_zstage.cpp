#include "daq/LabIOUnit.h"
#include "daq/nidaqmxlib.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "sim/stage/SimulatedStageController.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// One position poll of the stage: "PZ" out, then poll steps until its reply is
// taken, as the timer would make them (here with a yield instead of the 100 ms
// between them, so the controller's thread gets the processor).
void BM_ZStagePositionPollCycle(benchmark::State& state)
{
    SimulatedStageOptions options;
    options.InitialSteps = -123456;
    SimulatedStageController controller(options);
    ::setenv("KESTRAVA_COM13", controller.SlavePath().c_str(), 1);
    TZStage stage(nullptr);
    stage.SetControlPort(12);
    stage.SetStageType(TZStage::stOptiscanII);
    stage.SetEnabled(true);
    for (auto _ : state) {
        stage.UpdateZPosition();
        while (stage.Prior()->ControlState != PriorZDrive::psIdle) {
            std::this_thread::yield();
            stage.UpdateZPosition();
        }
    }
    if (stage.ZPosition != -123456.0) state.SkipWithError("wrong position");
}
BENCHMARK(BM_ZStagePositionPollCycle)->UseRealTime();

// Baseline: the same question and answer through the bare link.
void BM_BaselineLinkRoundTrip(benchmark::State& state)
{
    SimulatedStageOptions options;
    options.InitialSteps = -123456;
    SimulatedStageController controller(options);
    ::setenv("KESTRAVA_COM14", controller.SlavePath().c_str(), 1);
    SerialLink link;
    link.OpenComPort(13);
    for (auto _ : state) {
        link.SendCommand("PZ");
        if (!link.WaitForReply()) state.SkipWithError("no reply");
    }
}
BENCHMARK(BM_BaselineLinkRoundTrip)->UseRealTime();

TLabIO& Board()
{
    static TLabIO* board = [] {
        ::setenv("KESTRAVA_SIM_CLOCK", "virtual", 1);
        ::setenv("KESTRAVA_SIM_PROFILE", "x-series", 1);
        SetNIDAQmxLibraryPath(KESTRAVA_SIM_LIBRARY);
        auto* labIO = new TLabIO;
        labIO->Open();
        return labIO;
    }();
    return *board;
}

int ResourceIndex(const TLabIO& labIO, const std::string& name)
{
    for (int i = 0; i < labIO.NumResources; ++i)
        if (labIO.Resource[i].Name == name) return i;
    return TLaser::NoLine;
}

// Four lasers, each with an intensity output and an on/off line: what every laser
// setting change costs, since each rewrites all configured lines.
void BM_LaserUpdateFourLasers(benchmark::State& state)
{
    TLabIO& labIO = Board();
    TLaser laser(&labIO);
    laser.SetLaserType(TLaser::ltExternal);
    for (int i = 0; i < 4; ++i) {
        laser.SetIntensityControlPort(i, ResourceIndex(labIO, "Dev1:AO" + std::to_string(i)));
        laser.SetActiveControlPort(i, ResourceIndex(labIO, "Dev1:PO." + std::to_string(i)));
        laser.SetIntensity(i, 0.1 * (i + 1));
        laser.SetLaserActive(i, true);
    }
    for (auto _ : state) laser.UpdateLasers();
}
BENCHMARK(BM_LaserUpdateFourLasers);

// Baseline: the same eight writes made directly through the acquisition layer.
void BM_BaselineBoardWrites(benchmark::State& state)
{
    TLabIO& labIO = Board();
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) {
            labIO.WriteDAC(1, 0.5f * (i + 1), i);
            labIO.WriteBit(1, true, i);
        }
    }
}
BENCHMARK(BM_BaselineBoardWrites);

} // namespace
