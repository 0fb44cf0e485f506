// Library calls that fail while a scan runs or as it starts: the user hears of
// it once, the scan ends as a normal stop does, no broken frame is kept, and
// the next scan works.
#include <QPushButton>

#include "gui/MainUnit.h"
#include "core/SampleWatchdog.h"
#include "daq/LabIOUnit.h"
#include "tests/app_faults_scan/ScanFaultFixture.h"

namespace {
struct FailingCall {
    const char* entryPoint;
    int count; // calls that fail; -1: every call until the test lifts it
};

const QString InjectedFaultText = "Simulated failure: this call was told to fail by fault injection.";
} // namespace

// The calls a running scan makes every tick: the input read and the output
// refill's space query and write.
TEST_F(ScanFaultTest, CallFailingMidScanIsSaidOnceAndEndsTheScanCleanly)
{
    const FailingCall cases[] = {
        {"DAQmxReadBinaryI16", 1},
        {"DAQmxReadBinaryI16", -1},
        {"DAQmxWriteBinaryI16", 1},
        {"DAQmxGetWriteSpaceAvail", -1},
    };
    for (const FailingCall& c : cases) {
        SCOPED_TRACE(std::string(c.entryPoint) + " x " + std::to_string(c.count));
        prompts_.ClearRecords();
        StartHiResFrame();
        TMainFrm& main = Main();
        FailCalls(c.entryPoint, c.count);
        main.TimerTimer();
        ExpectStoppedAndParked();
        ASSERT_EQ(Messages(), 1);
        EXPECT_EQ(prompts_.Messages()[0], InjectedFaultText); // the library's own words
        EXPECT_TRUE(Status().startsWith("Scan stopped: the board reported an error"));
        EXPECT_EQ(main.NumZSectionsAvailable, 0); // the broken frame was not kept
        RunTicks(NoSampleTickLimit(main.Session().LineScanTime(), TMainFrm::TimerIntervalMs) + 5);
        EXPECT_EQ(Messages(), 1);

        FailCalls(c.entryPoint, 0);
        ExpectNextScanCompletes();
        program_.reset();
    }
}

// The first call of each step a scan start cannot do without: the input's
// channels, clock and start, and the mirror output's first scans.
TEST_F(ScanFaultTest, StartThatTheBoardRefusesIsSaidOnceAndLeavesNothingRunning)
{
    const struct {
        FailingCall call;
        const char* status;
    } cases[] = {
        {{"DAQmxCreateAIVoltageChan", 1}, "The scan did not start: the board refused the PMT inputs."},
        {{"DAQmxCfgSampClkTiming", 1}, "The scan did not start: the board refused the PMT inputs."},
        {{"DAQmxStartTask", 1}, "The scan did not start: the board refused the PMT inputs."},
        {{"DAQmxWriteBinaryI16", 1}, "The scan did not start: the board refused the mirror output."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call.entryPoint);
        prompts_.ClearRecords();
        StartProgram(true);
        TMainFrm& main = Main();
        Click("bScanImage");
        FailCalls(c.call.entryPoint, c.call.count);
        main.TimerTimer();
        ExpectStoppedAndParked();
        EXPECT_TRUE(main.Session().MirrorCodes().empty());
        ASSERT_EQ(Messages(), 1);
        EXPECT_EQ(prompts_.Messages()[0], InjectedFaultText);
        EXPECT_EQ(Status(), c.status);
        RunTicks(3);
        EXPECT_EQ(Messages(), 1);

        ExpectNextScanCompletes();
        program_.reset();
    }
}
