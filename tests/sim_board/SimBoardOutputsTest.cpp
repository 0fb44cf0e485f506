// Single output values and digital port 0: what is written holds after the task is cleared.
#include <cmath>

#include "SimBoardLibrary.h"

class SimBoardOutputs : public SimBoardTest {
protected:
    // One scan written the way the layer parks the mirrors or sets a PMT voltage.
    int32 WriteOnce(const char* channels, double low, double high, std::vector<double> volts)
    {
        // The status of the write is returned for the test to judge, while a failed create or
        // clear is reported here. The task is gone by the time the caller looks at a voltage, so
        // what it reads is the level the board holds by itself.
        auto& L = Lib();
        TaskHandle t = nullptr;
        L.DAQmxCreateTask("", &t);
        EXPECT_EQ(L.DAQmxCreateAOVoltageChan(t, channels, "", low, high, DAQmx_Val_Volts, nullptr), 0);
        int32 written = 0;
        const int32 s =
            L.DAQmxWriteAnalogF64(t, 1, 1, 1.0, DAQmx_Val_GroupByScanNumber, volts.data(), &written, nullptr);
        EXPECT_EQ(L.DAQmxClearTask(t), 0);
        return s;
    }

    // Bit n of the pattern drives line n. The lines form one channel, so a single scalar write
    // sets them together, and the write's status is returned after the task has been cleared.
    int32 WritePort(const char* lines, uInt32 pattern)
    {
        auto& L = Lib();
        TaskHandle t = nullptr;
        L.DAQmxCreateTask("", &t);
        EXPECT_EQ(L.DAQmxCreateDOChan(t, lines, "", DAQmx_Val_ChanForAllLines), 0);
        const int32 s = L.DAQmxWriteDigitalScalarU32(t, 1, 1.0, pattern, nullptr);
        EXPECT_EQ(L.DAQmxClearTask(t), 0);
        return s;
    }
};

TEST_F(SimBoardOutputs, SingleValuesHoldAfterTheTaskIsCleared)
{
    UseBoard("two-device");
    auto& L = Lib();
    EXPECT_EQ(WriteOnce("Dev1/AO0:1", -10, 10, {1.5, -2.25}), 0);
    EXPECT_EQ(WriteOnce("Dev2/AO3", -10, 10, {4.0}), 0);
    EXPECT_EQ(L.GetAOVoltage("Dev1", 0), 1.5);
    EXPECT_EQ(L.GetAOVoltage("Dev1", 1), -2.25);
    EXPECT_EQ(L.GetAOVoltage("Dev2", 3), 4.0);
    // Dev2's AO3 was set to 4 V above; Dev1's AO3 still reads 0, so the devices do not share
    // output state.
    EXPECT_EQ(L.GetAOVoltage("Dev1", 3), 0.0);
    // A value outside the channel's range is refused and changes nothing.
    EXPECT_LT(WriteOnce("Dev1/AO0", -5, 5, {6.0}), 0);
    EXPECT_EQ(L.GetAOVoltage("Dev1", 0), 1.5);
    // A channel or device the board does not have reads as NaN, which cannot be mistaken for an
    // output at 0 V.
    EXPECT_TRUE(std::isnan(L.GetAOVoltage("Dev1", 4)));
    EXPECT_TRUE(std::isnan(L.GetAOVoltage("Dev9", 0)));

    UseBoard("usb-600x");
    EXPECT_EQ(WriteOnce("Dev1/AO1", 0, 5, {3.3}), 0);
    EXPECT_EQ(L.GetAOVoltage("Dev1", 1), 3.3);
    EXPECT_EQ(CountAOChannels("Dev1", -10, 10), 0) << "the unipolar board has no negative span";
}

TEST_F(SimBoardOutputs, StreamedOutputsHoldTheirLastSample)
{
    UseBoard();
    auto& L = Lib();
    TaskHandle ao = MakeOutputStream(100000, 1000, 3); // scans (-1000,0), (-999,0), (-998,0)
    ASSERT_EQ(L.DAQmxStartTask(ao), 0);
    // 30 us at 100 kHz is three updates, exactly the scans written. The stream does not
    // regenerate, so a longer step would run out of samples.
    L.AdvanceTime(0.00003);
    ASSERT_EQ(L.DAQmxClearTask(ao), 0);
    // The ramp is written as raw codes, and code 32767 stands for 10 V, so the last code, -998,
    // comes out near -0.3046 V.
    EXPECT_NEAR(L.GetAOVoltage("Dev1", 0), -998 * 10.0 / 32767, 1e-9);
    EXPECT_EQ(L.GetAOVoltage("Dev1", 1), 0.0);
}

TEST_F(SimBoardOutputs, DigitalPortHoldsThePatternLineByLine)
{
    UseBoard();
    auto& L = Lib();
    EXPECT_EQ(WritePort("Dev1/port0", 8), 0);
    EXPECT_EQ(L.GetDigitalPort("Dev1"), 8);
    EXPECT_EQ(WritePort("Dev1/port0/line0:1", 0xFFFFFFFF), 0); // only lines 0 and 1 change
    EXPECT_EQ(L.GetDigitalPort("Dev1"), 11);
    EXPECT_EQ(WritePort("Dev1/port0", 0x80000001u), 0);
    // Bit 31 must come back as a positive number, because -1 is the answer for an unknown device.
    EXPECT_EQ(L.GetDigitalPort("Dev1"), 0x80000001ll);
    TaskHandle t = NewTask();
    EXPECT_LT(L.DAQmxCreateDOChan(t, "Dev1/port1", "", DAQmx_Val_ChanForAllLines), 0);
    EXPECT_EQ(L.GetDigitalPort("Dev7"), -1);
}

TEST_F(SimBoardOutputs, DigitalPatternsFollowTheOutputClockWhereTheBoardAllowsIt)
{
    UseBoard("m-series-622");
    auto& L = Lib();
    TaskHandle dig = NewTask();
    ASSERT_EQ(L.DAQmxCreateDOChan(dig, "Dev1/port0", "", DAQmx_Val_ChanForAllLines), 0);
    // The pattern has no clock of its own: started here, it waits for the AO task below to supply
    // the updates.
    ASSERT_EQ(L.DAQmxCfgSampClkTiming(dig, "/Dev1/ao/sampleclock", 1e5, DAQmx_Val_Falling, DAQmx_Val_ContSamps, 3), 0);
    ASSERT_EQ(L.DAQmxCfgOutputBuffer(dig, 3), 0);
    const uInt32 pattern[3] = {1, 2, 4};
    int32 written = 0;
    ASSERT_EQ(L.DAQmxWriteDigitalU32(dig, 3, 0, 1.0, DAQmx_Val_GroupByScanNumber, pattern, &written, nullptr), 0);
    ASSERT_EQ(L.DAQmxStartTask(dig), 0);
    TaskHandle ao = MakeOutputStream(100000, 100000, 100000);
    ASSERT_EQ(L.DAQmxStartTask(ao), 0);
    L.AdvanceTime(0.00005); // 5 updates: 1, 2, 4, 1, 2
    EXPECT_EQ(L.GetDigitalPort("Dev1"), 2);
    // Rewriting from the first sample replaces the running pattern.
    const uInt32 replacement[3] = {16, 32, 64};
    // Offset 0 from the first sample puts the new values over the old ones in the three-sample
    // buffer. The position in the pattern carries on: the sixth update has index 5, and 5 mod 3 is
    // 2, hence 64 and not 16.
    ASSERT_EQ(L.DAQmxSetWriteRelativeTo(dig, DAQmx_Val_FirstSample), 0);
    ASSERT_EQ(L.DAQmxSetWriteOffset(dig, 0), 0);
    ASSERT_EQ(L.DAQmxWriteDigitalU32(dig, 3, 0, 1.0, DAQmx_Val_GroupByScanNumber, replacement, &written, nullptr), 0);
    L.AdvanceTime(0.00001); // update 6: index 2
    EXPECT_EQ(L.GetDigitalPort("Dev1"), 64);

    UseBoard("usb-600x");
    TaskHandle plain = NewTask();
    ASSERT_EQ(L.DAQmxCreateDOChan(plain, "Dev1/port0", "", DAQmx_Val_ChanForAllLines), 0);
    // On this board the channel itself can be created; it is the clocked timing that is refused.
    EXPECT_LT(L.DAQmxCfgSampClkTiming(plain, "/Dev1/ao/sampleclock", 1e5, DAQmx_Val_Falling, DAQmx_Val_ContSamps, 3),
              0);
}
