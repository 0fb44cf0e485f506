// The simulated board as the acquisition layer sees it: loaded with dlopen and
// called through function pointers looked up by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daq/nidaqmx_prototypes.h"
#include "sim/board/sim_control.h"

struct SimBoardLibrary {
    explicit SimBoardLibrary(const std::string& path);
    ~SimBoardLibrary();

    void* handle = nullptr;
#define KESTRAVA_TEST_ENTRY_POINT(name, params) name##_t name = nullptr;
    KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_TEST_ENTRY_POINT)
#undef KESTRAVA_TEST_ENTRY_POINT

    decltype(&KestravaSim_Reset) Reset = nullptr;
    decltype(&KestravaSim_AdvanceTime) AdvanceTime = nullptr;
    decltype(&KestravaSim_GetAOVoltage) GetAOVoltage = nullptr;
    decltype(&KestravaSim_GetDigitalPort) GetDigitalPort = nullptr;
    decltype(&KestravaSim_SetStageZ) SetStageZ = nullptr;
    decltype(&KestravaSim_GetStageZ) GetStageZ = nullptr;
    decltype(&KestravaSim_GetFocusZ) GetFocusZ = nullptr;
    decltype(&KestravaSim_SetStageXY) SetStageXY = nullptr;
    decltype(&KestravaSim_GetStageXY) GetStageXY = nullptr;
    decltype(&KestravaSim_FailCall) FailCall = nullptr;
    decltype(&KestravaSim_StopSamples) StopSamples = nullptr;
    decltype(&KestravaSim_RenderGroundTruth) RenderGroundTruth = nullptr;
    decltype(&KestravaSim_TriggerEdge) TriggerEdge = nullptr;
    decltype(&KestravaSim_GetOutputStartTime) GetOutputStartTime = nullptr;
    decltype(&KestravaSim_Now) Now = nullptr;
};

// Names of every entry point, in binding order.
std::vector<std::string> EntryPointNames();

// Fixture: one loaded board per test process; each test starts from a reset board.
class SimBoardTest : public ::testing::Test {
protected:
    static SimBoardLibrary& Lib();

    // Resets the board to a preset with a virtual clock (time moves only when told).
    void UseBoard(const char* preset = "x-series", const char* clock = "virtual", const char* seed = "1");
    void TearDown() override;

    TaskHandle NewTask();
    std::string ErrorText(int32 status);

    // Whether an AI channel can be created with this terminal configuration.
    bool CanCreateAI(const std::string& channel, int32 terminal, double low = -10, double high = 10);
    int CountAIChannels(const std::string& device, int32 terminal);
    int CountAOChannels(const std::string& device, double low, double high);

    // An AO stream on Dev1 AO0:1 at `rate`, no regeneration, with `buffer` samples
    // per channel, `scans` written (a ramp), not started.
    TaskHandle MakeOutputStream(double rate, std::uint32_t buffer, int scans);
    // AI channels ai0..ai(n-1) of Dev1 clocked by Dev1's AO sample clock, started.
    TaskHandle MakeClockedInput(int channels, std::uint32_t buffer = 1000000);
    // Everything the input holds, scan-interleaved.
    std::vector<int16> ReadAll(TaskHandle task, int channels);

    std::vector<TaskHandle> tasks;
};
