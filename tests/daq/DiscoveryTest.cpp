// Device discovery through the simulated board: channels, resolutions and
// ranges per kind of board, the resource table and its port lists, renaming
// kept across a reset, device lists the board cannot hold, and closing.
#include <gtest/gtest.h>

#include <cstring>

#include "daq/nidaqmxlib.h"
#include "tests/daq/DaqTestSupport.h"

namespace {

using Discovery = LabIOTest;

std::vector<float> Ranges(const TLabIO& labIO, int device)
{
    return {labIO.ADCVoltageRanges[device].begin(),
            labIO.ADCVoltageRanges[device].begin() + labIO.NumADCVoltageRanges[device]};
}

std::vector<std::string> Names(const TPortList& list)
{
    std::vector<std::string> names;
    for (const TPortEntry& entry : list) names.push_back(entry.Name);
    return names;
}

// The coefficients the library gives for AI0 of a device at +-10 V.
void LibraryScaling(const std::string& device, int32 terminal, double& c0, double& c1)
{
    TaskHandle task = nullptr;
    ASSERT_EQ(daqmx::DAQmxCreateTask("", &task), 0);
    const std::string channel = device + "/ai0";
    ASSERT_EQ(daqmx::DAQmxCreateAIVoltageChan(task, channel.c_str(), "", terminal, -10, 10, DAQmx_Val_Volts, nullptr),
              0);
    double c[4] = {};
    ASSERT_EQ(daqmx::DAQmxGetAIDevScalingCoeff(task, channel.c_str(), c, 4), 0);
    daqmx::DAQmxClearTask(task);
    c0 = c[0];
    c1 = c[1];
}

TEST_F(Discovery, OneDeviceGivesItsChannelsRangesAndElevenResources)
{
    OpenBoard(WriteBoardProfile("one-device", ProfileDevice("Dev1", "KSim T-1", 8, 2, "10 5 1 0.2")));
    EXPECT_EQ(labIO.NumDevices, 1);
    EXPECT_EQ(labIO.DeviceName[1], "Dev1");
    EXPECT_EQ(labIO.DeviceBoardName[1], "KSim T-1");
    EXPECT_EQ(labIO.NumADCs[1], 8);
    EXPECT_EQ(labIO.NumDACs[1], 2);
    EXPECT_EQ(Ranges(labIO, 1), (std::vector<float>{10.0f, 5.0f, 1.0f, 0.2f}));

    struct Expected {
        const char* name;
        TResourceType type;
        int first, last;
    };
    const Expected expected[] = {
        {"Dev1:AI0", TResourceType::ADCIn, 0, 7},   {"Dev1:AO0", TResourceType::DACOut, 0, 0},
        {"Dev1:AO1", TResourceType::DACOut, 1, 1},  {"Dev1:PO.0", TResourceType::DigOut, 0, 0},
        {"Dev1:PO.1", TResourceType::DigOut, 1, 1}, {"Dev1:PO.2", TResourceType::DigOut, 2, 2},
        {"Dev1:PO.3", TResourceType::DigOut, 3, 3}, {"Dev1:PO.4", TResourceType::DigOut, 4, 4},
        {"Dev1:PO.5", TResourceType::DigOut, 5, 5}, {"Dev1:PO.6", TResourceType::DigOut, 6, 6},
        {"Dev1:PO.7", TResourceType::DigOut, 7, 7},
    };
    ASSERT_EQ(labIO.NumResources, 11);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(labIO.Resource[i].Name, expected[i].name);
        EXPECT_EQ(labIO.Resource[i].Device, 1);
        EXPECT_EQ(labIO.Resource[i].ResourceType, expected[i].type);
        EXPECT_EQ(labIO.Resource[i].StartChannel, expected[i].first);
        EXPECT_EQ(labIO.Resource[i].EndChannel, expected[i].last);
    }
    EXPECT_TRUE(reports->messages.empty());
}

struct BoardCase {
    const char* preset;
    int numADCs, numDACs;
    std::vector<float> ranges;
    int adcMaxValue;
    int dacMinValue, dacMaxValue;
    float dacMinVolts, dacMaxVolts;
    bool waveformCapable;
    int32 probeTerminal; // the terminal configuration the board accepts for AI0
};

class BoardProbe : public LabIOTest, public ::testing::WithParamInterface<BoardCase> {};

// Each kind of board is measured as it is: paired inputs counted, unipolar
// outputs of the "600" family probed at 0 to 5 V, pseudo-differential inputs of
// the "61" family used for the range probe.
TEST_P(BoardProbe, MeasuresChannelsCodesAndRanges)
{
    const BoardCase& c = GetParam();
    OpenBoard(c.preset);
    EXPECT_EQ(labIO.NumADCs[1], c.numADCs);
    EXPECT_EQ(labIO.NumDACs[1], c.numDACs);
    EXPECT_EQ(Ranges(labIO, 1), c.ranges);
    EXPECT_EQ(labIO.ADCMaxValue[1], c.adcMaxValue);
    EXPECT_EQ(labIO.ADCMinValue[1], -1 - c.adcMaxValue);
    EXPECT_EQ(labIO.DACMinValue[1], c.dacMinValue);
    EXPECT_EQ(labIO.DACMaxValue[1], c.dacMaxValue);
    EXPECT_EQ(labIO.DACMinVolts[1], c.dacMinVolts);
    EXPECT_EQ(labIO.DACMaxVolts[1], c.dacMaxVolts);
    EXPECT_FLOAT_EQ(labIO.DACScale[1], (c.dacMaxValue - c.dacMinValue) / (c.dacMaxVolts - c.dacMinVolts));
    EXPECT_EQ(labIO.DigitalWaveformCapable[1], c.waveformCapable);
    double c0 = 0, c1 = 0;
    LibraryScaling("Dev1", c.probeTerminal, c0, c1);
    EXPECT_EQ(labIO.ADCVOffset[1], static_cast<float>(c0));
    EXPECT_EQ(labIO.ADCVScale[1], static_cast<float>(c1));
    EXPECT_TRUE(reports->messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Presets, BoardProbe,
    ::testing::Values(
        BoardCase{"x-series", 8, 8, {10, 5, 1, 0.5f, 0.2f, 0.1f}, 32767, -32768, 32767, -10, 10, false, DAQmx_Val_Diff},
        BoardCase{"usb-600x", 4, 2, {10, 5, 1}, 8191, 0, 4095, 0, 5, false, DAQmx_Val_Diff},
        BoardCase{
            "s-series-61", 4, 2, {10, 5, 1, 0.5f, 0.2f}, 8191, -32768, 32767, -10, 10, false, DAQmx_Val_PseudoDiff},
        BoardCase{"m-series-622", 16, 4, {10, 5, 1, 0.2f}, 32767, -32768, 32767, -10, 10, true, DAQmx_Val_Diff}),
    [](const ::testing::TestParamInfo<BoardCase>& info) {
        std::string name = info.param.preset;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

TEST_F(Discovery, TwoDevicesNumberTheirResourcesInOneTable)
{
    OpenBoard("two-device");
    ASSERT_EQ(labIO.NumDevices, 2);
    EXPECT_EQ(labIO.DeviceName[2], "Dev2");
    EXPECT_EQ(labIO.NumResources, 26);

    TPortList ports;
    labIO.GetAOPorts(ports);
    EXPECT_EQ(Names(ports), (std::vector<std::string>{"None", "Dev1:AO0", "Dev1:AO1", "Dev1:AO2", "Dev1:AO3",
                                                      "Dev2:AO0", "Dev2:AO1", "Dev2:AO2", "Dev2:AO3"}));
    EXPECT_EQ(ports[0].Value, TLabIO::NoResource);
    EXPECT_EQ(ports[4].Value, 4);
    EXPECT_EQ(ports[5].Value, 14); // after Dev1's inputs, outputs and eight lines, and Dev2's inputs
    for (std::size_t i = 1; i < ports.size(); ++i) {
        EXPECT_EQ(labIO.Resource[ports[i].Value].Name, ports[i].Name);
    }
    labIO.GetPOPorts(ports);
    ASSERT_EQ(ports.size(), 17u);
    EXPECT_EQ(ports[9].Name, "Dev2:PO.0");
    EXPECT_EQ(ports[9].Value, 18);
}

TEST_F(Discovery, ResetKeepsResourceNamesAndInitialiseRestoresThem)
{
    OpenBoard("x-series");
    labIO.Resource[0].Name = "PMT inputs";
    labIO.Resource[1].Name = "Mirror X";
    ASSERT_TRUE(StartInput(0b0001, 100, false));

    ASSERT_TRUE(labIO.ResetNIBoards());
    EXPECT_EQ(labIO.Resource[0].Name, "PMT inputs");
    EXPECT_EQ(labIO.Resource[1].Name, "Mirror X");
    EXPECT_EQ(labIO.Resource[1].ResourceType, TResourceType::DACOut);
    EXPECT_EQ(labIO.NumResources, 17);
    EXPECT_FALSE(labIO.ADCActive[1]); // the flag is cleared; the task itself is left alone

    ASSERT_TRUE(labIO.InitialiseNIBoards());
    EXPECT_EQ(labIO.Resource[0].Name, "Dev1:AI0");
    EXPECT_EQ(labIO.Resource[1].Name, "Dev1:AO0");
}

TEST_F(Discovery, FullResourceTableTakesNoMoreEntries)
{
    // Three devices of 64 outputs each would need 3 x (1 + 64 + 8) = 219 entries.
    OpenBoard(WriteBoardProfile("many-outputs", ProfileDevice("Dev1", "KSim W-1", 1, 64) +
                                                    ProfileDevice("Dev2", "KSim W-2", 1, 64) +
                                                    ProfileDevice("Dev3", "KSim W-3", 1, 64)));
    EXPECT_EQ(labIO.NumDevices, 3);
    EXPECT_EQ(labIO.NumDACs[3], 64);
    EXPECT_EQ(labIO.NumResources, TLabIO::MaxResources);
    EXPECT_EQ(labIO.Resource[199].Name, "Dev3:AO52");
    TPortList ports;
    labIO.GetPOPorts(ports);
    EXPECT_EQ(ports.size(), 17u); // Dev3's lines did not fit
    EXPECT_EQ(ports.back().Name, "Dev2:PO.7");
}

int32 ElevenDeviceNames(char* data, uInt32 bufferSize)
{
    const char list[] = "Dev1, Dev2, Dev3, Dev4, Dev5, Dev6, Dev7, Dev8, Dev9, Dev10, Dev11";
    if (bufferSize < sizeof list) return -1;
    std::memcpy(data, list, sizeof list);
    return 0;
}

// The board holds at most ten devices, so the eleventh name comes from a device
// list query that the test puts in place of the library's after binding.
TEST_F(Discovery, NamesBeyondTheTenthDeviceAreIgnored)
{
    std::string profile;
    for (int i = 1; i <= 10; ++i) profile += ProfileDevice("Dev" + std::to_string(i), "KSim D", 1, 1);
    OpenBoard(WriteBoardProfile("ten-devices", profile));
    ASSERT_EQ(labIO.NumDevices, 10);

    const auto libraryList = daqmx::DAQmxGetSysDevNames;
    daqmx::DAQmxGetSysDevNames = &ElevenDeviceNames;
    const bool found = labIO.InitialiseNIBoards();
    daqmx::DAQmxGetSysDevNames = libraryList;

    EXPECT_TRUE(found);
    EXPECT_EQ(labIO.NumDevices, 10);
    EXPECT_EQ(labIO.DeviceName[10], "Dev10");
    EXPECT_EQ(labIO.NumResources, 10 * (1 + 1 + 8));
    EXPECT_EQ(labIO.Resource[labIO.NumResources - 1].Name, "Dev10:PO.7");
    EXPECT_TRUE(reports->messages.empty());
}

// A board whose device list cannot be read leaves the list empty: that counts
// as one device without a name, which still gets its eight line resources.
// A device list the library cannot give is no device (it used to count as one
// device without a name, whose every property then failed to read).
TEST_F(Discovery, AFailedDeviceListIsNoDeviceAndSaysWhy)
{
    recorded = {};
    UseSimulatedBoard("/nonexistent/board.profile");
    ASSERT_NE(sim.Reset("/nonexistent/board.profile"), 0);

    labIO.Open();
    EXPECT_EQ(labIO.NumDevices, 0);
    EXPECT_EQ(labIO.NumResources, 0);
    // The failed device-list query, in the library's extended words: the profile it could not load.
    ASSERT_EQ(reports->messages.size(), 1u);
    EXPECT_NE(reports->messages[0].find("/nonexistent/board.profile"), std::string::npos) << reports->messages[0];
}

TEST_F(Discovery, InterfaceSetterStoresOneForAnyNonZeroValueAndReopens)
{
    OpenBoard("x-series");
    const struct {
        std::int32_t value, stored;
    } cases[] = {{1, 1}, {7, 1}, {-3, 1}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(StartInput(0b0001, 100, false));
        const TaskHandle input = labIO.ADCTask[1];
        labIO.SetNIDAQAPI(c.value);
        EXPECT_EQ(labIO.NIDAQAPI(), c.stored);
        EXPECT_NE(daqmx::DAQmxClearTask(input), 0); // the old layer was closed, its stream cleared
        EXPECT_TRUE(labIO.BoardsInitialised);
        EXPECT_TRUE(labIO.LibraryLoaded);
        EXPECT_EQ(labIO.NumDevices, 1);
        EXPECT_NE(labIO.InBuf, nullptr);
    }
}

TEST_F(Discovery, CloseClearsStreamsFreesTheBufferAndUnloads)
{
    OpenBoard("x-series");
    std::vector<std::int16_t> wave(2000, 0);
    ASSERT_TRUE(StartInput(0b0011, 100, false));
    ASSERT_TRUE(StartOutput(wave, true));
    const TaskHandle input = labIO.ADCTask[1];
    const TaskHandle output = labIO.DACTask[1];

    labIO.Close();
    EXPECT_FALSE(labIO.ADCActive[1]);
    EXPECT_FALSE(labIO.DACActive[1]);
    EXPECT_FALSE(labIO.BoardsInitialised);
    EXPECT_FALSE(labIO.LibraryLoaded);
    EXPECT_EQ(labIO.InBuf, nullptr);
    EXPECT_EQ(labIO.NumDevices, 0);
    // The tests keep the board loaded: both tasks are gone from it.
    EXPECT_NE(daqmx::DAQmxClearTask(input), 0);
    EXPECT_NE(daqmx::DAQmxClearTask(output), 0);
    EXPECT_TRUE(reports->messages.empty());
}

TEST(InputModes, TerminalCodePerModeAndBoardFamily)
{
    TLabIO labIO;
    labIO.DeviceBoardName[1] = "KSim X-6390";
    labIO.DeviceBoardName[2] = "KSim S-6118";
    const struct {
        int mode;
        int32 plain, family61;
    } cases[] = {
        {0, DAQmx_Val_NRSE, DAQmx_Val_NRSE},       {1, DAQmx_Val_Diff, DAQmx_Val_PseudoDiff},
        {2, DAQmx_Val_Diff, DAQmx_Val_PseudoDiff}, {3, DAQmx_Val_NRSE, DAQmx_Val_NRSE},
        {4, DAQmx_Val_NRSE, DAQmx_Val_NRSE},       {5, DAQmx_Val_NRSE, DAQmx_Val_NRSE},
        {-1, DAQmx_Val_NRSE, DAQmx_Val_NRSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(labIO.ADCInputModeCode(1, c.mode), c.plain);
        EXPECT_EQ(labIO.ADCInputModeCode(2, c.mode), c.family61);
    }
}

} // namespace
