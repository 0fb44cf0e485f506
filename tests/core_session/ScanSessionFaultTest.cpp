// Faults of the board during a scan: a board that stops delivering samples and
// library calls that fail as a scan starts or while it runs. The engine ends
// the scan as a stop does (mirrors parked, PMTs off), the user hears of it
// once, what was already kept stays kept, and the next scan works.
#include <algorithm>

#include "core/RawSectionStore.h"
#include "core/SampleWatchdog.h"
#include "tests/core_session/ScanSessionFixture.h"

namespace {

const std::string InjectedFaultText = "Simulated failure: this call was told to fail by fault injection.";

// A hi-res frame on the default simulated microscope, a few ticks in: long
// enough that a fault lands in its middle.
class BoardFaultTest : public ScanSessionTest {
protected:
    void StartHiResFrame()
    {
        ASSERT_TRUE(Start(Request(imXY, true)));
        RunTicks(3);
        ASSERT_TRUE(session_->Scanning());
        ASSERT_GT(AOVoltage(3), 0.0); // the PMT control voltage is on while scanning
    }
    int NoSampleLimit() const { return NoSampleTickLimit(session_->LineScanTime(), ScanSession::TickIntervalMs); }
    // The library's own words, once, naming the call that failed.
    void ExpectOneBoardMessageNaming(const std::string& entryPoint) const
    {
        ASSERT_EQ(boardMessages_.size(), 1u);
        EXPECT_EQ(boardMessages_[0].rfind(InjectedFaultText, 0), 0u) << boardMessages_[0];
        EXPECT_NE(boardMessages_[0].find(entryPoint), std::string::npos) << boardMessages_[0];
    }
};

struct FailingCall {
    const char* entryPoint;
    int count; // calls that fail; -1: every call until the test lifts it
};

} // namespace

TEST(NoSampleTickLimit, WaitsAtLeastTwoSecondsAndLongerForSlowLines)
{
    const struct {
        double lineSeconds;
        int intervalMs, ticks;
    } cases[] = {
        {0.001, 100, 20}, // a fast scan: the 2 s floor
        {0.5, 100, 55},   // slow lines: 10 lines and 5 ticks
        {0.3, 50, 65},    // the count follows the timer interval
        {-1.0, 100, 20},  // nonsense line times fall back to the floor
        {1e300, 100, 864000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NoSampleTickLimit(c.lineSeconds, c.intervalMs), c.ticks) << c.lineSeconds << " s per line";
    }
}

TEST_F(BoardFaultTest, ASilentBoardEndsTheScanAfterTheBoundParkedAndOnceSaid)
{
    ASSERT_NO_FATAL_FAILURE(StartHiResFrame());
    StopSamplesAfter(0.0); // every sample up to now has been taken in
    const int limit = NoSampleLimit();
    // A quiet stretch just short of the bound is no fault: a slow board is never cut off.
    RunTicks(limit - 1);
    EXPECT_TRUE(session_->Scanning());
    EXPECT_EQ(MessagesToUser(), 0);
    session_->Tick();
    ExpectStoppedAndParked();
    ASSERT_EQ(observer_.ended.size(), 1u);
    const ScanOutcome& outcome = observer_.ended[0];
    EXPECT_EQ(outcome.End, ScanEnd::Fault);
    EXPECT_EQ(outcome.Reason.rfind("No samples from the board for 2.0 s", 0), 0u) << outcome.Reason;
    EXPECT_EQ(outcome.SectionsKept, 0); // the unfinished frame was not kept
    EXPECT_EQ(observer_.alerts, std::vector<std::string>{outcome.Reason});
    EXPECT_EQ(observer_.status, std::vector<std::string>{outcome.Reason});
    EXPECT_TRUE(boardMessages_.empty());
    RunTicks(limit + 5);
    EXPECT_EQ(MessagesToUser(), 1);

    StopSamplesAfter(-1.0);
    ExpectNextScanCompletes();
}

TEST_F(BoardFaultTest, SectionsKeptBeforeTheBoardFellSilentStayReadable)
{
    settings_.NumZSections = 3;
    ASSERT_TRUE(Start({imXYZStack, false, ZoomAction::FullField, {}, 1, false}));
    StopSamplesAfter(1.5); // two of the three sections, then nothing
    ASSERT_TRUE(RunUntilIdle());
    ExpectStoppedAndParked();
    ASSERT_EQ(observer_.ended.size(), 1u);
    const ScanOutcome& outcome = observer_.ended[0];
    EXPECT_EQ(outcome.End, ScanEnd::Fault);
    EXPECT_EQ(outcome.Reason.rfind("No samples from the board", 0), 0u) << outcome.Reason;
    EXPECT_EQ(outcome.SectionsKept, 2);
    EXPECT_EQ(observer_.alerts, std::vector<std::string>{outcome.Reason});
    EXPECT_EQ(MessagesToUser(), 1);
    for (int section = 0; section < 2; ++section) {
        RawSection stored;
        std::string error;
        EXPECT_TRUE(LoadRawImage(RawFile(), section, stored, error)) << error;
        EXPECT_EQ(stored.Header.NumSections, 2);
    }
}

TEST_F(BoardFaultTest, StopWhileTheBoardIsSilentEndsAtOnceWithoutAWord)
{
    ASSERT_NO_FATAL_FAILURE(StartHiResFrame());
    StopSamplesAfter(0.0);
    RunTicks(5);
    ASSERT_TRUE(session_->Scanning());
    session_->Stop();
    ExpectStoppedAndParked();
    RunTicks(NoSampleLimit() + 5);
    EXPECT_EQ(MessagesToUser(), 0);
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::StoppedByUser);
    StopSamplesAfter(-1.0);
    ExpectNextScanCompletes();
}

// The engine's one message for a board call that failed: what it meant for
// the scan, then the call, its status and the library's own text.
void ExpectReasonNaming(const std::string& reason, const std::string& prefix, const std::string& entryPoint)
{
    EXPECT_EQ(reason.rfind(prefix, 0), 0u) << reason;
    EXPECT_NE(reason.find("(" + entryPoint + " returned status -209014: " + InjectedFaultText), std::string::npos)
        << reason;
}

// The calls a running scan makes every tick: the input read and the output
// refill's space query and write.
TEST_F(BoardFaultTest, ACallFailingMidScanIsSaidOnceWithItsCauseAndEndsTheScanCleanly)
{
    const FailingCall cases[] = {
        {"DAQmxReadBinaryI16", 1},
        {"DAQmxReadBinaryI16", -1},
        {"DAQmxWriteBinaryI16", 1},
        {"DAQmxGetWriteSpaceAvail", -1},
    };
    for (const FailingCall& c : cases) {
        SCOPED_TRACE(std::string(c.entryPoint) + " x " + std::to_string(c.count));
        OpenInstrument();
        ASSERT_NO_FATAL_FAILURE(StartHiResFrame());
        FailCalls(c.entryPoint, c.count);
        session_->Tick();
        ExpectStoppedAndParked();
        ASSERT_EQ(observer_.ended.size(), 1u);
        const ScanOutcome& outcome = observer_.ended[0];
        EXPECT_EQ(outcome.End, ScanEnd::Fault);
        ExpectReasonNaming(outcome.Reason, "Scan stopped: the board reported an error while scanning", c.entryPoint);
        EXPECT_EQ(outcome.Fault.Call, c.entryPoint);
        EXPECT_EQ(outcome.Fault.Status, -209014);
        // Told once, by the engine: the board adds no message of its own.
        EXPECT_EQ(observer_.alerts, std::vector<std::string>{outcome.Reason});
        EXPECT_TRUE(boardMessages_.empty());
        EXPECT_EQ(observer_.status, std::vector<std::string>{outcome.Reason});
        EXPECT_EQ(outcome.SectionsKept, 0); // the broken frame was not kept
        EXPECT_EQ(session_->SectionsAvailable(), 0);
        RunTicks(NoSampleLimit() + 5);
        EXPECT_EQ(MessagesToUser(), 1);

        FailCalls(c.entryPoint, 0);
        ExpectNextScanCompletes();
    }
}

// Every call of a frame's start whose refusal would leave no stream, or one
// that gives other data than asked (another input range, buffer or clock, a
// regenerated output): the PMT control voltages, the input's channels,
// ranges, clock, buffer, read mode and start, the output's channels, buffer,
// clock, regeneration mode, first scans and start.
TEST_F(BoardFaultTest, AStartCallTheBoardRefusesEndsTheScanWithItsCauseAndLeavesNothingRunning)
{
    const std::string pmts = "The scan did not start: the PMT control voltages could not be set";
    const std::string inputs = "The scan did not start: the board refused the PMT inputs";
    const std::string output = "The scan did not start: the board refused the mirror output";
    // Each PMT control voltage is one task, channel and write of its own.
    const int pmtWrites = static_cast<int>(std::count_if(
        settings_.PMT.begin(), settings_.PMT.end(), [](const PMTChannelSettings& pmt) { return pmt.Control >= 0; }));
    ASSERT_GT(pmtWrites, 0);
    const struct {
        const char* entryPoint;
        bool afterPMTs; // the PMT control writes' calls of it succeed first
        int skipped;    // and then this many more (the earlier steps of the start)
        const std::string& reason;
    } cases[] = {
        {"DAQmxCreateTask", false, 0, pmts},
        {"DAQmxCreateAOVoltageChan", false, 0, pmts},
        {"DAQmxWriteAnalogF64", false, 0, pmts},
        {"DAQmxCreateTask", true, 0, inputs},
        {"DAQmxCreateAIVoltageChan", false, 0, inputs},
        {"DAQmxSetAIRngHigh", false, 0, inputs},
        {"DAQmxSetAIRngLow", false, 0, inputs},
        {"DAQmxCfgSampClkTiming", false, 0, inputs},
        {"DAQmxCfgInputBuffer", false, 0, inputs},
        {"DAQmxSetReadReadAllAvailSamp", false, 0, inputs},
        {"DAQmxStartTask", false, 0, inputs},
        {"DAQmxCreateTask", true, 1, output},
        {"DAQmxCreateAOVoltageChan", true, 0, output},
        {"DAQmxCfgOutputBuffer", false, 0, output},
        {"DAQmxCfgSampClkTiming", false, 1, output},
        {"DAQmxSetWriteRegenMode", false, 0, output},
        {"DAQmxWriteBinaryI16", false, 0, output},
        {"DAQmxStartTask", false, 1, output},
    };
    for (const auto& c : cases) {
        const int skipped = (c.afterPMTs ? pmtWrites : 0) + c.skipped;
        SCOPED_TRACE(std::string(c.entryPoint) + " after " + std::to_string(skipped));
        OpenInstrument();
        ASSERT_TRUE(Start(Request(imXY)));
        FailCallsAfter(c.entryPoint, skipped, 1);
        session_->Tick();
        ExpectStoppedAndParked();
        EXPECT_TRUE(session_->MirrorCodes().empty());
        ASSERT_EQ(observer_.ended.size(), 1u);
        const ScanOutcome& outcome = observer_.ended[0];
        EXPECT_EQ(outcome.End, ScanEnd::Fault);
        ExpectReasonNaming(outcome.Reason, c.reason, c.entryPoint);
        EXPECT_EQ(outcome.Fault.Call, c.entryPoint);
        EXPECT_EQ(outcome.SectionsKept, 0);
        EXPECT_EQ(observer_.status, std::vector<std::string>{outcome.Reason});
        EXPECT_EQ(observer_.alerts, std::vector<std::string>{outcome.Reason});
        EXPECT_TRUE(boardMessages_.empty());
        EXPECT_TRUE(session_->SafetyFault().empty()) << session_->SafetyFault();
        RunTicks(3);
        EXPECT_EQ(MessagesToUser(), 1);

        ExpectNextScanCompletes();
    }
}

// A refusal that changes nothing the scan gives (the rate read back, which
// the output's clock overrules; a start trigger that a new task lacks anyway)
// is one line in the log, however many frames meet it, and the scan goes on.
TEST_F(BoardFaultTest, AStartCallWhoseRefusalChangesNothingIsLoggedOnceAndTheScanGoesOn)
{
    for (const char* entryPoint : {"DAQmxGetSampClkRate", "DAQmxDisableStartTrig"}) {
        SCOPED_TRACE(entryPoint);
        OpenInstrument();
        ASSERT_TRUE(Start(Request(imXY)));
        FailCalls(entryPoint, -1);
        ASSERT_TRUE(RunUntilIdle());
        ASSERT_EQ(observer_.ended.size(), 1u);
        EXPECT_EQ(observer_.ended[0].End, ScanEnd::Completed) << observer_.ended[0].Reason;
        ASSERT_TRUE(Start(Request(imXY)));
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(MessagesToUser(), 0);
        ASSERT_EQ(boardLog_.size(), 1u);
        EXPECT_EQ(boardLog_[0].rfind(std::string(entryPoint) + " returned -209014 (" + InjectedFaultText, 0), 0u)
            << boardLog_[0];
        FailCalls(entryPoint, 0);
    }
}

// Where a scan ends: a mirror park and PMT switch-off the board refuses are
// said with the call that failed, in the warning that asks the user to act.
TEST_F(BoardFaultTest, OutputsTheBoardCannotMakeSafeAtTheEndAreToldWithTheCause)
{
    ASSERT_NO_FATAL_FAILURE(StartHiResFrame());
    FailCalls("DAQmxWriteAnalogF64", -1);
    session_->Stop();
    FailCalls("DAQmxWriteAnalogF64", 0);
    const std::string& warning = session_->SafetyFault();
    EXPECT_EQ(
        warning.rfind("Warning: the PMT control voltages could not be set to 0 and the mirrors could not be "
                      "parked: the board refused the output write (DAQmxWriteAnalogF64 returned status -209014: " +
                          InjectedFaultText,
                      0),
        0u)
        << warning;
    EXPECT_EQ(observer_.alerts, std::vector<std::string>{warning});
    EXPECT_TRUE(boardMessages_.empty());
}
