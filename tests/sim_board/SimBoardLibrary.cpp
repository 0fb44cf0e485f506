/*
 * Binds the simulated board's functions by name and gives the board tests their shared steps. The
 * fixture reaches the board through Lib(), one instance for the whole process, so board state
 * lasts from test to test until UseBoard resets it. NewTask records its handles for TearDown to
 * clear, while the channel probes clear their own. In a clocked run the input from
 * MakeClockedInput is already started and waits on the output's clock; the test then starts the
 * output, advances time and drains the input with ReadAll.
 */
#include "SimBoardLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace {

template <class T>
void Bind(void* handle, T& fn, const char* name)
{
    fn = reinterpret_cast<T>(dlsym(handle, name));
    // A missing symbol fails here with its name, not later as a call through a null pointer.
    if (fn == nullptr) throw std::runtime_error(std::string("missing symbol ") + name);
}

} // namespace

SimBoardLibrary::SimBoardLibrary(const std::string& path)
{
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(dlerror());
// #name gives dlsym the member's own spelling, so pointer and symbol cannot drift apart.
#define KESTRAVA_TEST_BIND(name, params) Bind(handle, name, #name);
    KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_TEST_BIND)
#undef KESTRAVA_TEST_BIND
    Bind(handle, Reset, "KestravaSim_Reset");
    Bind(handle, AdvanceTime, "KestravaSim_AdvanceTime");
    Bind(handle, GetAOVoltage, "KestravaSim_GetAOVoltage");
    Bind(handle, GetDigitalPort, "KestravaSim_GetDigitalPort");
    Bind(handle, SetStageZ, "KestravaSim_SetStageZ");
    Bind(handle, GetStageZ, "KestravaSim_GetStageZ");
    Bind(handle, GetFocusZ, "KestravaSim_GetFocusZ");
    Bind(handle, SetStageXY, "KestravaSim_SetStageXY");
    Bind(handle, GetStageXY, "KestravaSim_GetStageXY");
    Bind(handle, FailCall, "KestravaSim_FailCall");
    Bind(handle, StopSamples, "KestravaSim_StopSamples");
    Bind(handle, RenderGroundTruth, "KestravaSim_RenderGroundTruth");
    Bind(handle, TriggerEdge, "KestravaSim_TriggerEdge");
    Bind(handle, GetOutputStartTime, "KestravaSim_GetOutputStartTime");
    Bind(handle, Now, "KestravaSim_Now");
}

SimBoardLibrary::~SimBoardLibrary()
{
    if (handle) dlclose(handle);
}

std::vector<std::string> EntryPointNames()
{
    return {
#define KESTRAVA_TEST_NAME(name, params) #name,
        KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_TEST_NAME)
#undef KESTRAVA_TEST_NAME
    };
}

SimBoardLibrary& SimBoardTest::Lib()
{
    static SimBoardLibrary lib(KESTRAVA_SIMDAQ_PATH);
    return lib;
}

void SimBoardTest::UseBoard(const char* preset, const char* clock, const char* seed)
{
    // The environment goes in before Reset; tests that add a stage file or trigger set the
    // variable and call Reset again.
    setenv("KESTRAVA_SIM_CLOCK", clock, 1);
    setenv("KESTRAVA_SIM_SEED", seed, 1);
    unsetenv("KESTRAVA_SIM_FAIL");
    unsetenv("KESTRAVA_SIM_STOP_AFTER");
    unsetenv("KESTRAVA_SIM_STAGE_FILE");
    unsetenv("KESTRAVA_SIM_PROFILE");
    unsetenv("KESTRAVA_SIM_TRIGGER");
    unsetenv("KESTRAVA_SIM_AUX");
    ASSERT_EQ(Lib().Reset(preset), 0) << ErrorText(-1);
    // Handles from before the reset are dropped without DAQmxClearTask, so TearDown clears only
    // tasks made since.
    tasks.clear();
}

void SimBoardTest::TearDown()
{
    for (TaskHandle t : tasks) Lib().DAQmxClearTask(t);
}

TaskHandle SimBoardTest::NewTask()
{
    TaskHandle t = nullptr;
    // EXPECT_EQ, because ASSERT_EQ needs a void function; after a failure the handle is still
    // recorded and returned.
    EXPECT_EQ(Lib().DAQmxCreateTask("", &t), 0);
    tasks.push_back(t);
    return t;
}

std::string SimBoardTest::ErrorText(int32 status)
{
    char text[2048] = {};
    if (status == -1)
        Lib().DAQmxGetExtendedErrorInfo(text, sizeof text);
    else
        Lib().DAQmxGetErrorString(status, text, sizeof text);
    return text;
}

bool SimBoardTest::CanCreateAI(const std::string& channel, int32 terminal, double low, double high)
{
    TaskHandle t = nullptr;
    Lib().DAQmxCreateTask("", &t);
    const int32 s =
        Lib().DAQmxCreateAIVoltageChan(t, channel.c_str(), "", terminal, low, high, DAQmx_Val_Volts, nullptr);
    Lib().DAQmxClearTask(t);
    return s == 0;
}

int SimBoardTest::CountAIChannels(const std::string& device, int32 terminal)
{
    // Counts up from ai0 to the first refusal, so a gap in the numbering ends the count: with ai0
    // to ai7 accepted and ai8 refused the result is 8. The bound of 1000 ends the loop if nothing
    // is refused.
    int n = 0;
    while (n < 1000 && CanCreateAI(device + "/ai" + std::to_string(n), terminal)) ++n;
    return n;
}

int SimBoardTest::CountAOChannels(const std::string& device, double low, double high)
{
    int n = 0;
    for (;; ++n) {
        TaskHandle t = nullptr;
        Lib().DAQmxCreateTask("", &t);
        const int32 s = Lib().DAQmxCreateAOVoltageChan(t, (device + "/ao" + std::to_string(n)).c_str(), "", low, high,
                                                       DAQmx_Val_Volts, nullptr);
        Lib().DAQmxClearTask(t);
        if (s != 0 || n > 1000) return n;
    }
}

TaskHandle SimBoardTest::MakeOutputStream(double rate, std::uint32_t buffer, int scans)
{
    auto& L = Lib();
    TaskHandle ao = NewTask();
    EXPECT_EQ(L.DAQmxCreateAOVoltageChan(ao, "Dev1/AO0:1", "", -10, 10, DAQmx_Val_Volts, nullptr), 0);
    EXPECT_EQ(L.DAQmxCfgOutputBuffer(ao, buffer), 0);
    EXPECT_EQ(L.DAQmxCfgSampClkTiming(ao, "onboardclock", rate, DAQmx_Val_Falling, DAQmx_Val_ContSamps, buffer), 0);
    EXPECT_EQ(L.DAQmxSetWriteRegenMode(ao, DAQmx_Val_DoNotAllowRegen), 0);
    std::vector<int16> wave(static_cast<std::size_t>(scans) * 2);
    for (int i = 0; i < scans; ++i) {
        // The pair encodes the scan's index: channel 0 ramps from -1000 to 999 and channel 1
        // counts finished ramps. Scan 4500 gives -500 and 2, and 2 * 2000 - 500 + 1000 is 4500
        // again.
        wave[2 * i] = static_cast<int16>(i % 2000 - 1000);
        wave[2 * i + 1] = static_cast<int16>(i / 2000);
    }
    int32 written = 0;
    // Autostart is 0, so a test can still set a start trigger before starting the task.
    EXPECT_EQ(L.DAQmxWriteBinaryI16(ao, scans, 0, 1.0, DAQmx_Val_GroupByScanNumber, wave.data(), &written, nullptr), 0);
    EXPECT_EQ(written, scans);
    return ao;
}

TaskHandle SimBoardTest::MakeClockedInput(int channels, std::uint32_t buffer)
{
    auto& L = Lib();
    TaskHandle ai = NewTask();
    const std::string list = "Dev1/AI0:" + std::to_string(channels - 1);
    EXPECT_EQ(L.DAQmxCreateAIVoltageChan(ai, list.c_str(), "", DAQmx_Val_Diff, -10, 10, DAQmx_Val_Volts, nullptr), 0);
    // The output's sample clock paces the scans; with a clock from elsewhere the rate given is
    // just the highest expected.
    EXPECT_EQ(
        L.DAQmxCfgSampClkTiming(ai, "/Dev1/ao/sampleclock", 1100000, DAQmx_Val_Falling, DAQmx_Val_ContSamps, 10000000),
        0);
    EXPECT_EQ(L.DAQmxCfgInputBuffer(ai, buffer), 0);
    EXPECT_EQ(L.DAQmxSetReadReadAllAvailSamp(ai, 1), 0);
    EXPECT_EQ(L.DAQmxDisableStartTrig(ai), 0);
    EXPECT_EQ(L.DAQmxStartTask(ai), 0);
    return ai;
}

std::vector<int16> SimBoardTest::ReadAll(TaskHandle task, int channels)
{
    std::vector<int16> out(4000000);
    int32 read = 0;
    EXPECT_EQ(Lib().DAQmxReadBinaryI16(task, -1, 0.0, DAQmx_Val_GroupByScanNumber, out.data(),
                                       static_cast<uInt32>(out.size()), &read, nullptr),
              0);
    // The read count is per channel: 4000 scans of 2 channels keep 8000 values. The channels
    // argument must match the task's own count.
    out.resize(static_cast<std::size_t>(read) * static_cast<std::size_t>(channels));
    return out;
}
