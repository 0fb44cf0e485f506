// Shared by the acquisition layer's tests: records what the layer tells the
// user, points the binder at a chosen library, and steers the simulated board
// that the layer binds (its control functions come from the same library).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "daq/LabIOUnit.h"
#include "sim/board/sim_control.h"

#include <functional>

struct RecordedReports {
    std::vector<std::string> messages;
    std::vector<std::string> logLines;
    std::function<void()> whenShown; // runs as each message is shown
};

// A sink for a layer under test that appends to `reports` (which must outlive the layer).
DaqReportSink RecordingSink(RecordedReports& reports);

// Binds the simulated board with the named preset (empty: the default board).
void UseSimulatedBoard(const std::string& preset = "");

// The simulated board's control functions. The library stays loaded for the
// whole test program, so the board keeps its state while the layer closes and
// opens again.
struct SimBoardControl {
    static SimBoardControl& Get();

    decltype(&KestravaSim_Reset) Reset = nullptr;
    decltype(&KestravaSim_AdvanceTime) AdvanceTime = nullptr;
    decltype(&KestravaSim_GetAOVoltage) GetAOVoltage = nullptr;
    decltype(&KestravaSim_GetDigitalPort) GetDigitalPort = nullptr;
    decltype(&KestravaSim_FailCall) FailCall = nullptr;
    decltype(&KestravaSim_SetPMTGain) SetPMTGain = nullptr;
    decltype(&KestravaSim_TriggerEdge) TriggerEdge = nullptr;
    decltype(&KestravaSim_GetOutputStartTime) GetOutputStartTime = nullptr;

private:
    SimBoardControl();
};

// Writes a board profile for one test into the build's temporary folder and
// returns its path (the board loads any path ending in ".profile").
std::string WriteBoardProfile(const std::string& name, const std::string& text);

// A device of the simulated board in profile form, for tests that need boards
// the presets do not offer.
std::string ProfileDevice(const std::string& name, const std::string& product, int aiChannels, int aoChannels,
                          const std::string& aiRanges = "10 5 1 0.2");

// A layer opened on a freshly reset simulated board with a virtual clock, so
// sample clocks tick only when a test moves time on.
class LabIOTest : public ::testing::Test {
protected:
    static constexpr double UpdateInterval = 10e-6; // 100 kHz: 1000 timebase ticks per update

    void TearDown() override;

    // Resets the board to `preset` (a preset name or a profile path) and opens the layer.
    void OpenBoard(const std::string& preset = "x-series");
    // Moves the virtual clock on by whole output updates at UpdateInterval.
    void AdvanceUpdates(int updates);
    // Held output of an analogue output, in volts.
    double HeldVolts(const char* device, int channel) { return sim.GetAOVoltage(device, channel); }
    // Volts that the device plays for a DAC code (bipolar 16-bit outputs).
    static double CodeVolts(int code) { return code * 10.0 / 32767.0; }

    // Input stream of the enabled inputs (bit i of `inputs` enables input i) on
    // device 1, clocked by device 1's output, all at the widest range.
    bool StartInput(unsigned inputs, std::int32_t numSamples, bool circular);
    // Output stream of `wave` (two channels, scan-interleaved) on device 1 at UpdateInterval.
    bool StartOutput(std::vector<std::int16_t>& wave, bool circular);

    RecordedReports recorded;
    RecordedReports* reports = &recorded;
    TLabIO labIO{RecordingSink(recorded)};
    SimBoardControl& sim = SimBoardControl::Get();
    std::int32_t channelList[4] = {};
    std::int32_t numChannels = 0;
};
