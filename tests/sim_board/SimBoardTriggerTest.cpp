// Start triggers on the simulated board's PFI terminals: an armed output and
// the input on its clock wait for the edge, then start on it.
#include <cmath>
#include <cstdlib>
#include <string>

#include "SimBoardLibrary.h"

namespace {

constexpr double kRate = 100000.0; // 10 us per sample

class SimBoardTriggers : public SimBoardTest {
protected:
    std::string Terminals(const char* device)
    {
        const int32 size = Lib().DAQmxGetDevTerminals(device, nullptr, 0);
        if (size <= 0) return "status " + std::to_string(size);
        std::string text(static_cast<std::size_t>(size), '\0');
        EXPECT_EQ(Lib().DAQmxGetDevTerminals(device, text.data(), static_cast<uInt32>(size)), 0);
        return text.c_str();
    }
    std::string Detail()
    {
        char text[2048] = {};
        Lib().DAQmxGetExtendedErrorInfo(text, sizeof text);
        return text;
    }
    int32 Read(TaskHandle ai)
    {
        std::vector<int16> out(400000);
        int32 read = 0;
        EXPECT_EQ(Lib().DAQmxReadBinaryI16(ai, -1, 0.0, DAQmx_Val_GroupByScanNumber, out.data(),
                                           static_cast<uInt32>(out.size()), &read, nullptr),
                  0);
        return read;
    }
};

TEST_F(SimBoardTriggers, EachBoardFamilyListsItsOwnTerminals)
{
    UseBoard("x-series");
    const std::string xSeries = Terminals("Dev1");
    EXPECT_NE(xSeries.find("/Dev1/PFI0, /Dev1/PFI1"), std::string::npos) << xSeries;
    EXPECT_NE(xSeries.find("/Dev1/PFI15"), std::string::npos) << xSeries;
    EXPECT_EQ(xSeries.find("/Dev1/PFI16"), std::string::npos) << xSeries;
    UseBoard("usb-600x");
    const std::string usb = Terminals("Dev1");
    EXPECT_NE(usb.find("/Dev1/PFI0"), std::string::npos) << usb;
    EXPECT_EQ(usb.find("/Dev1/PFI1"), std::string::npos) << usb;
    EXPECT_LT(Lib().DAQmxGetDevTerminals("Dev9", nullptr, 0), 0);
}

TEST_F(SimBoardTriggers, TerminalTheBoardLacksIsRefusedWithItsName)
{
    UseBoard();
    TaskHandle ao = MakeOutputStream(1000, 1000, 1000);
    const int32 status = Lib().DAQmxCfgDigEdgeStartTrig(ao, "/Dev1/PFI16", DAQmx_Val_Rising);
    EXPECT_LT(status, 0);
    EXPECT_NE(Detail().find("/Dev1/PFI16"), std::string::npos) << Detail();
    EXPECT_LT(Lib().DAQmxCfgDigEdgeStartTrig(ao, "/Dev1/PFI0", 12345), 0); // neither rising nor falling
    EXPECT_EQ(Lib().DAQmxCfgDigEdgeStartTrig(ao, "/Dev1/PFI0", DAQmx_Val_Falling), 0);
}

TEST_F(SimBoardTriggers, ArmedStreamsWaitForTheEdgeAndStartWithinOneSamplePeriod)
{
    for (const bool rising : {true, false}) {
        SCOPED_TRACE(rising ? "rising" : "falling");
        UseBoard();
        auto& L = Lib();
        TaskHandle ai = MakeClockedInput(2);
        TaskHandle ao = MakeOutputStream(kRate, 100000, 100000);
        ASSERT_EQ(L.DAQmxCfgDigEdgeStartTrig(ao, "/Dev1/PFI0", rising ? DAQmx_Val_Rising : DAQmx_Val_Falling), 0);
        ASSERT_EQ(L.DAQmxStartTask(ao), 0);
        ASSERT_EQ(L.AdvanceTime(0.2), 0);
        // The wrong edge, and an edge on another terminal, start nothing.
        ASSERT_EQ(L.TriggerEdge("PFI0", -1, rising ? 0 : 1), 0);
        ASSERT_EQ(L.TriggerEdge("Dev1/PFI1", -1, rising ? 1 : 0), 0);
        ASSERT_EQ(L.AdvanceTime(0.2), 0);
        EXPECT_EQ(Read(ai), 0);
        EXPECT_TRUE(std::isnan(L.GetOutputStartTime("Dev1")));
        EXPECT_EQ(L.GetAOVoltage("Dev1", 0), 0.0);

        const double edge = 0.5 + 3.3e-6; // between two ticks of the sample clock
        ASSERT_EQ(L.TriggerEdge("/Dev1/PFI0", edge, rising ? 1 : 0), 0);
        ASSERT_EQ(L.AdvanceTime(0.2), 0);
        const double started = L.GetOutputStartTime("Dev1");
        EXPECT_GE(started, edge);
        EXPECT_LE(started, edge + 1.0 / kRate);
        // The input on the output's clock started with it: one scan per output sample since the edge.
        const double now = L.Now();
        EXPECT_NEAR(Read(ai), (now - edge) * kRate, 1.0);
    }
}

TEST_F(SimBoardTriggers, ScheduledEdgeFromTheEnvironmentStartsTheStream)
{
    UseBoard();
    auto& L = Lib();
    setenv("KESTRAVA_SIM_TRIGGER", "PFI2:0.25", 1);
    ASSERT_EQ(L.Reset("x-series"), 0);
    unsetenv("KESTRAVA_SIM_TRIGGER");
    TaskHandle ao = MakeOutputStream(kRate, 100000, 100000);
    ASSERT_EQ(L.DAQmxCfgDigEdgeStartTrig(ao, "/Dev1/PFI2", DAQmx_Val_Rising), 0);
    ASSERT_EQ(L.DAQmxStartTask(ao), 0);
    ASSERT_EQ(L.AdvanceTime(0.2), 0);
    EXPECT_TRUE(std::isnan(L.GetOutputStartTime("Dev1")));
    ASSERT_EQ(L.AdvanceTime(0.2), 0);
    EXPECT_NEAR(L.GetOutputStartTime("Dev1"), 0.25 + 1.0 / kRate, 1e-9);

    // A schedule the board cannot follow leaves it without devices, saying why.
    setenv("KESTRAVA_SIM_TRIGGER", "PFI40:1", 1);
    EXPECT_LT(L.Reset("x-series"), 0);
    unsetenv("KESTRAVA_SIM_TRIGGER");
    char names[200] = {};
    EXPECT_LT(L.DAQmxGetSysDevNames(names, sizeof names), 0);
    EXPECT_NE(Detail().find("PFI40:1"), std::string::npos) << Detail();
}

// A clocked digital input on the output's clock sees a line the environment
// drives at its level of each sample's tick: low, then high from its edge on.
TEST_F(SimBoardTriggers, AuxiliaryPatternFromTheEnvironmentReachesAClockedDigitalInput)
{
    UseBoard();
    auto& L = Lib();
    setenv("KESTRAVA_SIM_AUX", "3:0.001055", 1);
    ASSERT_EQ(L.Reset("x-series"), 0);
    unsetenv("KESTRAVA_SIM_AUX");
    TaskHandle ao = MakeOutputStream(kRate, 100000, 100000);
    TaskHandle di = NewTask();
    ASSERT_EQ(L.DAQmxCreateDIChan(di, "Dev1/port0/line3", "", DAQmx_Val_ChanForAllLines), 0);
    ASSERT_EQ(L.DAQmxCfgSampClkTiming(di, "/Dev1/ao/SampleClock", kRate, DAQmx_Val_Rising, DAQmx_Val_ContSamps, 1000),
              0);
    ASSERT_EQ(L.DAQmxStartTask(di), 0);
    ASSERT_EQ(L.DAQmxStartTask(ao), 0);
    ASSERT_EQ(L.AdvanceTime(0.002), 0);
    std::vector<uInt32> values(1000);
    int32 read = 0;
    ASSERT_EQ(L.DAQmxReadDigitalU32(di, -1, 0.0, DAQmx_Val_GroupByScanNumber, values.data(),
                                    static_cast<uInt32>(values.size()), &read, nullptr),
              0);
    ASSERT_GT(read, 150);
    // Sample k is taken one sample period after the output's k-th: at (k + 1) x 10 us.
    for (int k = 0; k < read; ++k) ASSERT_EQ(values[k], k >= 105 ? 8u : 0u) << k;

    setenv("KESTRAVA_SIM_AUX", "3:soon", 1);
    EXPECT_LT(L.Reset("x-series"), 0);
    unsetenv("KESTRAVA_SIM_AUX");
    EXPECT_NE(Detail().find("3:soon"), std::string::npos) << Detail();
}

} // namespace
