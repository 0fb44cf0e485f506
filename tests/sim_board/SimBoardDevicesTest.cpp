// Device discovery and channel probing as the acquisition layer does them.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

#include "SimBoardLibrary.h"

namespace {

// The rows at the end of the suite fill this by position, so reordering fields of the same type
// would change their meaning without a compile error.
struct PresetCase {
    const char* preset;
    const char* devices;    // device list text
    const char* productHas; // substring the product type of Dev1 must contain
    int diffChannels, pseudoDiffChannels;
    double aoLow, aoHigh; // the span the probe asks for, and the DAC limits it reads back
    int aoChannels;
    std::vector<double> probedRanges; // what the layer's range probe keeps
};

// The range probe of the acquisition layer: candidate spans at 90 %, kept when
// the board's chosen range is within 10 % of the candidate.
std::vector<double> ProbeRanges(SimBoardLibrary& L, const char* channel, int32 terminal)
{
    // Keeps the order of the candidates, largest first, and the expected lists are compared in
    // that order. A 2 V range is never found: 2.5 asks for 2.25 V and gets the next range up, such
    // as 5, while 1.25 asks for 1.125 V and gets 2, which is 60 % off.
    std::vector<double> kept;
    for (double t : {10.0, 5.0, 2.5, 1.25, 1.0, 0.5, 0.25, 0.2, 0.1}) {
        TaskHandle task = nullptr;
        L.DAQmxCreateTask("", &task);
        double max = 0;
        // A refused span is no failure here: the candidate is just dropped, and `max` is read only
        // once the channel exists. What is kept is the board's own figure, not the candidate.
        if (L.DAQmxCreateAIVoltageChan(task, channel, "", terminal, -0.9 * t, 0.9 * t, DAQmx_Val_Volts, nullptr) == 0 &&
            L.DAQmxGetAIMax(task, channel, &max) == 0 && std::fabs(max - t) / t < 0.1)
            kept.push_back(max);
        // Cleared whether or not the candidate was kept, so each span is tried on a task without
        // channels.
        L.DAQmxClearTask(task);
    }
    return kept;
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.preset; }

} // namespace

class SimBoardDevices : public SimBoardTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(SimBoardDevices, PresetIsDiscoveredAndProbedAsTheLayerExpects)
{
    const PresetCase& c = GetParam();
    UseBoard(c.preset);
    auto& L = Lib();
    char text[500] = {};
    ASSERT_EQ(L.DAQmxGetSysDevNames(text, sizeof text), 0);
    EXPECT_STREQ(text, c.devices);
    ASSERT_EQ(L.DAQmxGetDevProductType("Dev1", text, sizeof text), 0);
    EXPECT_NE(std::string(text).find(c.productHas), std::string::npos) << text;

    EXPECT_EQ(CountAIChannels("Dev1", DAQmx_Val_Diff), c.diffChannels);
    EXPECT_EQ(CountAIChannels("Dev1", DAQmx_Val_PseudoDiff), c.pseudoDiffChannels);
    // The probe needs an input mode the board has: s-series-61 counts 0 differential and 4
    // pseudo-differential channels, so it is probed as pseudo-differential.
    const int32 terminal = c.diffChannels > 0 ? DAQmx_Val_Diff : DAQmx_Val_PseudoDiff;
    EXPECT_EQ(ProbeRanges(L, "Dev1/AI0", terminal), c.probedRanges);

    EXPECT_EQ(CountAOChannels("Dev1", c.aoLow, c.aoHigh), c.aoChannels);
    TaskHandle ao = NewTask();
    ASSERT_EQ(L.DAQmxCreateAOVoltageChan(ao, "Dev1/ao0", "", c.aoLow, c.aoHigh, DAQmx_Val_Volts, nullptr), 0);
    // Starting values no preset expects, so a getter that returns 0 without writing is caught; a
    // `low` starting at 0 would pass unnoticed on usb-600x.
    double high = 0, low = 1, bits = 0;
    EXPECT_EQ(L.DAQmxGetAODACRngHigh(ao, "Dev1/ao0", &high), 0);
    EXPECT_EQ(L.DAQmxGetAODACRngLow(ao, "Dev1/ao0", &low), 0);
    EXPECT_EQ(L.DAQmxGetAOResolution(ao, "Dev1/ao0", &bits), 0);
    EXPECT_EQ(high, c.aoHigh);
    EXPECT_EQ(low, c.aoLow); // exactly 0 on the unipolar board
    EXPECT_GE(bits, 12);
}

// The second column is the whole device list, but the counts and ranges after it are those of Dev1
// alone, also for two-device.
INSTANTIATE_TEST_SUITE_P(
    SimBoardPresets, SimBoardDevices,
    ::testing::Values(PresetCase{"x-series", "Dev1", "X-", 8, 0, -10, 10, 8, {10, 5, 1, 0.5, 0.2, 0.1}},
                      PresetCase{"usb-600x", "Dev1", "600", 4, 0, 0, 5, 2, {10, 5, 1}},
                      PresetCase{"s-series-61", "Dev1", "61", 0, 4, -10, 10, 2, {10, 5, 1, 0.5, 0.2}},
                      PresetCase{"m-series-622", "Dev1", "622", 16, 0, -10, 10, 4, {10, 5, 1, 0.2}},
                      PresetCase{"two-device", "Dev1, Dev2", "X-", 8, 0, -10, 10, 4, {10, 5, 1, 0.5, 0.2, 0.1}}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so "x-series"
        // becomes "x_series".
        std::string n = info.param.preset;
        for (auto& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

class SimBoardChannels : public SimBoardTest {};

TEST_F(SimBoardChannels, AIMaxReportsTheSmallestRangeCoveringTheSpan)
{
    UseBoard();
    auto& L = Lib();
    // The larger magnitude of the two limits decides: -6 to 1 needs 6 V, which 5 does not cover,
    // so the range is 10.
    struct Case {
        double low, high, expected;
    } cases[] = {{-10, 10, 10},  {-9, 9, 10},        {-4.5, 4.5, 5},   {-1.8, 1.8, 2},
                 {0, 0.45, 0.5}, {-0.09, 0.05, 0.1}, {-0.2, 0.2, 0.2}, {-6, 1, 10}};
    for (const auto& c : cases) {
        TaskHandle t = NewTask();
        ASSERT_EQ(
            L.DAQmxCreateAIVoltageChan(t, "Dev1/ai0", "", DAQmx_Val_Diff, c.low, c.high, DAQmx_Val_Volts, nullptr), 0);
        double max = 0, coeff[4] = {};
        EXPECT_EQ(L.DAQmxGetAIMax(t, "Dev1/ai0", &max), 0);
        EXPECT_DOUBLE_EQ(max, c.expected) << c.low << " .. " << c.high;
        // volts = c0 + c1 x raw: the full code range spans the chosen range.
        EXPECT_EQ(L.DAQmxGetAIDevScalingCoeff(t, "Dev1/ai0", coeff, 4), 0);
        // Raw codes are signed 16-bit, so on the 10 V range one code is about 10 / 32768 =
        // 0.000305 V.
        EXPECT_NEAR(coeff[1] * 32768, c.expected, c.expected * 1e-3);
        // The offset has to be there but stay below 0.1 % of the range, 10 mV at 10 V: raw 0 is
        // not exactly 0 V, and code that leaves out c0 is slightly wrong.
        EXPECT_NE(coeff[0], 0.0);
        EXPECT_LT(std::fabs(coeff[0]), c.expected * 1e-3);
    }
    TaskHandle t = NewTask();
    // A span beyond the largest range is refused when the channel is created, not clamped to 10 V.
    EXPECT_LT(L.DAQmxCreateAIVoltageChan(t, "Dev1/ai0", "", DAQmx_Val_Diff, -10.5, 10.5, DAQmx_Val_Volts, nullptr), 0);
}

TEST_F(SimBoardChannels, PerChannelRangesFollowTheLimitsSetOnEachChannel)
{
    UseBoard();
    auto& L = Lib();
    TaskHandle t = NewTask();
    ASSERT_EQ(L.DAQmxCreateAIVoltageChan(t, "Dev1/AI1,Dev1/AI3", "", DAQmx_Val_Diff, -10, 10, DAQmx_Val_Volts, nullptr),
              0);
    // High and low are set by separate calls, so the lopsided span in between, -10 to 2, must be
    // accepted too.
    EXPECT_EQ(L.DAQmxSetAIRngHigh(t, "Dev1/AI1", 2), 0);
    EXPECT_EQ(L.DAQmxSetAIRngLow(t, "Dev1/AI1", -2), 0);
    EXPECT_EQ(L.DAQmxSetAIRngHigh(t, "Dev1/AI3", 0.5), 0);
    EXPECT_EQ(L.DAQmxSetAIRngLow(t, "Dev1/AI3", -0.5), 0);
    double r1 = 0, r3 = 0;
    // Set as AI1 and read as ai1: channel names match whatever their case.
    EXPECT_EQ(L.DAQmxGetAIRngHigh(t, "Dev1/ai1", &r1), 0);
    EXPECT_EQ(L.DAQmxGetAIRngHigh(t, "Dev1/ai3", &r3), 0);
    EXPECT_EQ(r1, 2);
    EXPECT_EQ(r3, 0.5);
    EXPECT_LT(L.DAQmxSetAIRngHigh(t, "Dev1/AI2", 1), 0); // not in the task
    char name[64] = {};
    // Channels are counted from 1, so 2 is the second in the list, and its name comes back in
    // lower case.
    EXPECT_EQ(L.DAQmxGetNthTaskChannel(t, 2, name, sizeof name), 0);
    EXPECT_STREQ(name, "Dev1/ai3");
}

TEST_F(SimBoardChannels, SampleClockRatesAreCoercedAndLimited)
{
    UseBoard();
    auto& L = Lib();
    // The rate is 100 MHz over a whole divisor, the nearest in these rows: 1.1e6 gives 90.9, so 91
    // and about 1098901 Hz, while 110000.1 gives 909.09, so 909 and a rate slightly above the
    // request. The limit is shared by the channels: four at 312500 make 1.25e6 and pass, four at
    // 400000 make 1.6e6 and fail.
    struct Case {
        int channels;
        double requested, expected; // 0: the read-back fails
    } cases[] = {{1, 1e6, 1e6}, {1, 1.1e6, 1e8 / 91}, {1, 333333, 1e8 / 300}, {1, 1.25e6, 1.25e6},
                 {1, 2e6, 0},   {4, 312500, 312500},  {4, 400000, 0},         {1, 110000.1, 1e8 / 909}};
    for (const auto& c : cases) {
        TaskHandle t = NewTask();
        const std::string list = "Dev1/ai0:" + std::to_string(c.channels - 1);
        ASSERT_EQ(L.DAQmxCreateAIVoltageChan(t, list.c_str(), "", DAQmx_Val_Diff, -10, 10, DAQmx_Val_Volts, nullptr),
                  0);
        // Succeeds even for a rate the board cannot run; only the read-back below reports it, so a
        // caller has to read the rate to know.
        EXPECT_EQ(L.DAQmxCfgSampClkTiming(t, "", c.requested, DAQmx_Val_Falling, DAQmx_Val_FiniteSamps, 2), 0);
        double rate = 0;
        const int32 s = L.DAQmxGetSampClkRate(t, &rate);
        if (c.expected == 0) {
            EXPECT_LT(s, 0) << c.requested;
            EXPECT_NE(ErrorText(s).find("maximum"), std::string::npos) << ErrorText(s);
        } else {
            EXPECT_EQ(s, 0) << c.requested;
            EXPECT_NEAR(rate, c.expected, 1e-6) << c.requested;
        }
    }
    // The layer's retry loop: lower the rate by 5 % until the read-back succeeds.
    TaskHandle t = NewTask();
    ASSERT_EQ(L.DAQmxCreateAIVoltageChan(t, "Dev1/ai0", "", DAQmx_Val_Diff, -10, 10, DAQmx_Val_Volts, nullptr), 0);
    double rate = 1e7, readBack = 0;
    int tries = 0;
    // From 1e7 it takes 41 cuts to get under 1.25e6, at about 1.22e6. The bound on `tries` ends
    // the test if the read-back never succeeds.
    for (;; ++tries) {
        L.DAQmxCfgSampClkTiming(t, "", rate, DAQmx_Val_Falling, DAQmx_Val_FiniteSamps, 2);
        if (L.DAQmxGetSampClkRate(t, &readBack) == 0) break;
        rate *= 0.95;
        ASSERT_LT(tries, 200);
    }
    EXPECT_LE(readBack, 1.25e6);
    // One 5 % cut from above the limit cannot land below 0.95 of it; 0.94 leaves room for the
    // rounding to a whole divisor.
    EXPECT_GT(readBack, 1.25e6 * 0.94);
}

TEST_F(SimBoardChannels, ClockTerminalsAreCheckedByName)
{
    // Two devices, so that a Dev1 task can be clocked from Dev2 while Dev3 stays unknown.
    UseBoard("two-device");
    auto& L = Lib();
    for (const char* good :
         {"onboardclock", "", "/Dev1/ao/sampleclock", "/Dev2/ao/sampleclock", "/dev1/AO/SampleClock"}) {
        TaskHandle t = NewTask();
        ASSERT_EQ(L.DAQmxCreateAOVoltageChan(t, "Dev1/ao0:1", "", -10, 10, DAQmx_Val_Volts, nullptr), 0);
        EXPECT_EQ(L.DAQmxCfgSampClkTiming(t, good, 1e5, DAQmx_Val_Falling, DAQmx_Val_ContSamps, 1000), 0) << good;
    }
    for (const char* bad : {"/Dev3/ao/sampleclock", "/Dev1/ao/startrigger", "PFI0"}) {
        TaskHandle t = NewTask();
        ASSERT_EQ(L.DAQmxCreateAOVoltageChan(t, "Dev1/ao0:1", "", -10, 10, DAQmx_Val_Volts, nullptr), 0);
        // Unlike a rate that is too high, a wrong terminal is refused by the timing call itself.
        EXPECT_LT(L.DAQmxCfgSampClkTiming(t, bad, 1e5, DAQmx_Val_Falling, DAQmx_Val_ContSamps, 1000), 0) << bad;
    }
}

TEST_F(SimBoardChannels, ProfileFilesDefineDevicesAndBadOnesSayWhy)
{
    const std::string path = ::testing::TempDir() + "simboard_test.profile";
    {
        // The inner scope closes the file, so its text is on disk before the board reads it.
        std::ofstream f(path);
        f << "# a board with two inputs\n"
             "device Lab7\nproduct Home-Made 2\nai_channels 2\nai_ranges 10 1\nao_channels 1\n"
             "beam Lab7 0 0\npiezo none\n";
    }
    UseBoard(path.c_str());
    auto& L = Lib();
    char text[500] = {};
    ASSERT_EQ(L.DAQmxGetSysDevNames(text, sizeof text), 0);
    EXPECT_STREQ(text, "Lab7");
    EXPECT_EQ(CountAIChannels("Lab7", DAQmx_Val_Diff), 2);
    EXPECT_EQ(CountAOChannels("Lab7", -10, 10), 1);

    {
        std::ofstream f(path);
        f << "device Dev1\nai_bits lots\n";
    }
    // Reset is called directly because its failing status is what is checked. The value that is
    // not a number stands on the second line of the profile, which the error detail must name.
    EXPECT_LT(Lib().Reset(path.c_str()), 0);
    // After a failed reset there is no board to list: the query fails too and blanks `text`, which
    // still held "Lab7".
    const int32 s = L.DAQmxGetSysDevNames(text, sizeof text);
    EXPECT_LT(s, 0);
    EXPECT_STREQ(text, "");
    char detail[1000] = {};
    // Read before the next Reset, which fails for another reason.
    L.DAQmxGetExtendedErrorInfo(detail, sizeof detail);
    EXPECT_NE(std::string(detail).find("line 2"), std::string::npos) << detail;
    EXPECT_LT(Lib().Reset("no-such-preset"), 0);
    std::remove(path.c_str());
}

TEST(SimBoardVariants, OldLibraryLacksExactlyOneEntryPoint)
{
    for (const auto& [path, missing] : {std::pair<std::string, std::set<std::string>>{KESTRAVA_SIMDAQ_PATH, {}},
                                        {KESTRAVA_SIMDAQ_OLD_PATH, {"DAQmxGetWriteCurrWritePos"}}}) {
        // RTLD_LOCAL keeps the two builds, which export the same names, from resolving each
        // other's symbols; RTLD_NOW makes an unresolved function fail here, not at its first call.
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        std::set<std::string> absent;
        for (const auto& name : EntryPointNames())
            if (dlsym(lib, name.c_str()) == nullptr) absent.insert(name);
        EXPECT_EQ(absent, missing) << path;
        // Pins the length of the list itself, since a name dropped from it would no longer be
        // looked up and its absence would go unseen.
        EXPECT_EQ(EntryPointNames().size(), 119u);
        dlclose(lib);
    }
}
