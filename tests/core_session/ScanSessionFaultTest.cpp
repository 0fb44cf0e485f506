// Faults of the board during a scan: a board that stops delivering samples and
// library calls that fail as a scan starts or while it runs. The engine ends
// the scan as a stop does (mirrors parked, PMTs off), the user hears of it
// once, what was already kept stays kept, and the next scan works.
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

// The calls a running scan makes every tick: the input read and the output
// refill's space query and write.
TEST_F(BoardFaultTest, ACallFailingMidScanIsSaidOnceAndEndsTheScanCleanly)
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
        // The library's own words, once; the engine's reason is the status.
        ExpectOneBoardMessageNaming(c.entryPoint);
        EXPECT_TRUE(observer_.alerts.empty());
        ASSERT_EQ(observer_.ended.size(), 1u);
        EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
        EXPECT_EQ(observer_.ended[0].Reason.rfind("Scan stopped: the board reported an error", 0), 0u);
        EXPECT_EQ(observer_.status, std::vector<std::string>{observer_.ended[0].Reason});
        EXPECT_EQ(observer_.ended[0].SectionsKept, 0); // the broken frame was not kept
        EXPECT_EQ(session_->SectionsAvailable(), 0);
        RunTicks(NoSampleLimit() + 5);
        EXPECT_EQ(MessagesToUser(), 1);

        FailCalls(c.entryPoint, 0);
        ExpectNextScanCompletes();
    }
}

// The first call of each step a scan start cannot do without: the input's
// channels, clock and start, and the mirror output's first scans.
TEST_F(BoardFaultTest, AStartThatTheBoardRefusesIsSaidOnceAndLeavesNothingRunning)
{
    const struct {
        FailingCall call;
        const char* reason;
    } cases[] = {
        {{"DAQmxCreateAIVoltageChan", 1}, "The scan did not start: the board refused the PMT inputs."},
        {{"DAQmxCfgSampClkTiming", 1}, "The scan did not start: the board refused the PMT inputs."},
        {{"DAQmxStartTask", 1}, "The scan did not start: the board refused the PMT inputs."},
        {{"DAQmxWriteBinaryI16", 1}, "The scan did not start: the board refused the mirror output."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call.entryPoint);
        OpenInstrument();
        ASSERT_TRUE(Start(Request(imXY)));
        FailCalls(c.call.entryPoint, c.call.count);
        session_->Tick();
        ExpectStoppedAndParked();
        EXPECT_TRUE(session_->MirrorCodes().empty());
        ExpectOneBoardMessageNaming(c.call.entryPoint);
        EXPECT_TRUE(observer_.alerts.empty());
        ASSERT_EQ(observer_.ended.size(), 1u);
        EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
        EXPECT_EQ(observer_.ended[0].Reason, c.reason);
        EXPECT_EQ(observer_.ended[0].SectionsKept, 0);
        EXPECT_EQ(observer_.status, std::vector<std::string>{c.reason});
        RunTicks(3);
        EXPECT_EQ(MessagesToUser(), 1);

        ExpectNextScanCompletes();
    }
}
