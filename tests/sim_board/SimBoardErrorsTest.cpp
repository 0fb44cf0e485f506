// Error statuses and their texts, stale handles, injected failures.
#include "SimBoardLibrary.h"

class SimBoardErrors : public SimBoardTest {};

TEST_F(SimBoardErrors, EveryStatusHasAText)
{
    UseBoard();
    auto& L = Lib();
    char text[511] = {};
    ASSERT_EQ(L.DAQmxGetErrorString(0, text, sizeof text), 0);
    EXPECT_GT(std::string(text).size(), 0u);
    for (int32 status : {-209001, -209009, -1, -200000, 12345}) {
        ASSERT_EQ(L.DAQmxGetErrorString(status, text, sizeof text), 0) << status;
        EXPECT_GT(std::string(text).size(), 10u) << status;
    }
    EXPECT_GT(L.DAQmxGetErrorString(-209001, nullptr, 0), 1) << "size 0 asks for the size needed";
    // Eight bytes hold 7 characters and the terminator. The call reports that the text did not fit
    // but still fills the buffer with a terminated start of it.
    char tiny[8] = {};
    EXPECT_NE(L.DAQmxGetErrorString(-209001, tiny, sizeof tiny), 0);
    EXPECT_EQ(std::string(tiny).size(), 7u);
}

TEST_F(SimBoardErrors, InvalidAndStaleHandlesFailWithoutHarm)
{
    UseBoard();
    auto& L = Lib();
    TaskHandle t = nullptr;
    ASSERT_EQ(L.DAQmxCreateTask("", &t), 0);
    ASSERT_EQ(L.DAQmxClearTask(t), 0);
    uInt32 space = 0;
    double rate = 0;
    // A handle already cleared, a null one and one that was never handed out. The library has to
    // recognise each as bad without following the pointer.
    for (TaskHandle bad : {t, static_cast<TaskHandle>(nullptr), reinterpret_cast<TaskHandle>(0x1234)}) {
        EXPECT_LT(L.DAQmxClearTask(bad), 0);
        EXPECT_LT(L.DAQmxStartTask(bad), 0);
        EXPECT_LT(L.DAQmxGetWriteSpaceAvail(bad, &space), 0);
        EXPECT_LT(L.DAQmxGetSampClkRate(bad, &rate), 0);
        EXPECT_LT(L.DAQmxCreateAIVoltageChan(bad, "Dev1/ai0", "", DAQmx_Val_Diff, -10, 10, DAQmx_Val_Volts, nullptr),
                  0);
    }
    EXPECT_LT(L.DAQmxCreateTask("", nullptr), 0);
    // Handles from before a reset are stale too.
    ASSERT_EQ(L.DAQmxCreateTask("", &t), 0);
    // UseBoard resets the board, which ends t. It was not made with NewTask, so TearDown does not
    // clear it.
    UseBoard();
    EXPECT_LT(L.DAQmxClearTask(t), 0);
}

TEST_F(SimBoardErrors, InjectedFailuresHitTheNamedCallsOnly)
{
    // Reset is called directly because UseBoard removes this variable first. A bare name fails
    // until it is switched off, and ":1" fails once. The failures stay armed after unsetenv, so
    // the variable matters only up to the reset.
    setenv("KESTRAVA_SIM_FAIL", "DAQmxStartTask,DAQmxGetSampClkRate:1", 1);
    ASSERT_EQ(Lib().Reset("x-series"), 0);
    unsetenv("KESTRAVA_SIM_FAIL");
    auto& L = Lib();
    TaskHandle t = NewTask();
    ASSERT_EQ(L.DAQmxCreateAOVoltageChan(t, "Dev1/ao0", "", -10, 10, DAQmx_Val_Volts, nullptr), 0);
    ASSERT_EQ(L.DAQmxCfgSampClkTiming(t, "", 1000, DAQmx_Val_Falling, DAQmx_Val_ContSamps, 10), 0);
    double rate = 0;
    const int32 injected = L.DAQmxGetSampClkRate(t, &rate);
    EXPECT_LT(injected, 0);
    // -1 asks for the details of the latest failure, so they are read before another call can
    // fail.
    EXPECT_NE(ErrorText(-1).find("DAQmxGetSampClkRate"), std::string::npos) << ErrorText(-1);
    EXPECT_EQ(L.DAQmxGetSampClkRate(t, &rate), 0) << "failed once only";
    int16 codes[10] = {};
    int32 written = 0;
    // The output gets its samples before the start, so the last start below has data to play.
    ASSERT_EQ(L.DAQmxWriteBinaryI16(t, 10, 0, 1, DAQmx_Val_GroupByScanNumber, codes, &written, nullptr), 0);
    EXPECT_LT(L.DAQmxStartTask(t), 0);
    EXPECT_LT(L.DAQmxStartTask(t), 0);
    // A count of 0 switches the failure off.
    EXPECT_EQ(L.FailCall("DAQmxStartTask", 0), 0);
    EXPECT_EQ(L.DAQmxStartTask(t), 0);
    EXPECT_LT(L.FailCall("NotAnEntryPoint", 1), 0);
}
