/*
 * Puts the simulated board into a known state and drives the layer under test against it. The
 * control functions are looked up in the same library file that the binder is pointed at, so a
 * reset or a clock step acts on the board the layer is using. The choice of board travels through
 * environment variables and the library path, which have to be set before the layer opens.
 */
#include "tests/daq/DaqTestSupport.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "daq/DaqReports.h"
#include "daq/nidaqmxlib.h"

DaqReportSink RecordingSink(RecordedReports& reports)
{
    // The text is stored before whenShown runs, so the callback already finds the new message at
    // the end of the list.
    return {[&reports](const std::string& text) {
                reports.messages.push_back(text);
                if (reports.whenShown) reports.whenShown();
            },
            [&reports](const std::string& text) { reports.logLines.push_back(text); }};
}

void UseSimulatedBoard(const std::string& preset)
{
    // An empty name removes the variable, so a preset chosen by an earlier test cannot carry over.
    if (preset.empty())
        unsetenv("KESTRAVA_SIM_PROFILE");
    else
        setenv("KESTRAVA_SIM_PROFILE", preset.c_str(), 1);
    setenv("KESTRAVA_SIM_CLOCK", "virtual", 1);
    SetNIDAQmxLibraryPath(KESTRAVA_SIM_LIBRARY);
}

namespace {
template <class Fn>
void Resolve(void* library, Fn& fn, const char* name)
{
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    // Failing here names the missing function, where a null pointer would only crash at its first
    // call.
    if (fn == nullptr) throw std::runtime_error(std::string("simulated board lacks ") + name);
}
} // namespace

SimBoardControl::SimBoardControl()
{
    // This handle is never closed. The loader counts references, so the layer's own unload leaves
    // the library and its state in place.
    void* library = dlopen(KESTRAVA_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(dlerror());
    Resolve(library, Reset, "KestravaSim_Reset");
    Resolve(library, AdvanceTime, "KestravaSim_AdvanceTime");
    Resolve(library, GetAOVoltage, "KestravaSim_GetAOVoltage");
    Resolve(library, GetDigitalPort, "KestravaSim_GetDigitalPort");
    Resolve(library, FailCall, "KestravaSim_FailCall");
    Resolve(library, SetPMTGain, "KestravaSim_SetPMTGain");
    Resolve(library, TriggerEdge, "KestravaSim_TriggerEdge");
    Resolve(library, GetOutputStartTime, "KestravaSim_GetOutputStartTime");
}

SimBoardControl& SimBoardControl::Get()
{
    static SimBoardControl control;
    return control;
}

std::string WriteBoardProfile(const std::string& name, const std::string& text)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kestrava-daq-tests";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / (name + ".profile");
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the path is returned.
    std::ofstream(path) << text;
    return path.string();
}

std::string ProfileDevice(const std::string& name, const std::string& product, int aiChannels, int aoChannels,
                          const std::string& aiRanges)
{
    return "device " + name + "\nproduct " + product + "\nai_bits 16\nai_channels " + std::to_string(aiChannels) +
           "\nai_terminals diff se\nai_ranges " + aiRanges + "\nao_channels " + std::to_string(aoChannels) +
           "\nao_bits 16\nao_range -10 10\ndo_lines 8\n";
}

void LabIOTest::OpenBoard(const std::string& preset)
{
    recorded = {};
    UseSimulatedBoard(preset);
    unsetenv("KESTRAVA_SIM_FAIL");
    unsetenv("KESTRAVA_SIM_STOP_AFTER");
    ASSERT_EQ(sim.Reset(preset.c_str()), 0) << "simulated board preset " << preset;
    ASSERT_TRUE(labIO.Open());
}

void LabIOTest::TearDown()
{
    // The layer closes first, so its tasks are cleared before the board beneath them is reset.
    labIO.Close();
    // Later tests in the same program start from the default board.
    unsetenv("KESTRAVA_SIM_PROFILE");
    sim.Reset(nullptr);
}

void LabIOTest::AdvanceUpdates(int updates) { ASSERT_EQ(sim.AdvanceTime(updates * UpdateInterval), 0); }

bool LabIOTest::StartInput(unsigned inputs, std::int32_t numSamples, bool circular)
{
    bool inUse[4];
    std::int32_t ranges[4] = {0, 0, 0, 0};
    // Bit i selects input i: 0b0011 enables inputs 0 and 1.
    for (int i = 0; i < 4; ++i) inUse[i] = (inputs >> i) & 1u;
    return labIO.ADCToMemoryExtScan(1, inUse, ranges, channelList, numChannels, numSamples, circular, 1);
}

bool LabIOTest::StartOutput(std::vector<std::int16_t>& wave, bool circular)
{
    // Two samples make one scan, so a wave of 2000 values plays as 1000 scans.
    const auto scans = static_cast<std::uint32_t>(wave.size() / 2);
    return labIO.MemoryToDAC(1, wave.data(), 2, scans, scans, UpdateInterval, circular, false, 1);
}
