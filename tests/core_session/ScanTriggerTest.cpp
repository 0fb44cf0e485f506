// Scans that start on a digital edge, through the real binding of the
// simulated board: nothing moves until the edge, the first output sample
// follows it within one sample period, a time-out ends a wait for an edge that
// never comes, and a terminal the board lacks is refused with the reason.
#include <cmath>

#include "tests/core_session/ScanSessionFixture.h"
#include "tests/sim_board/SimulatedMicroscope.h"

namespace {

class TriggeredScan : public ScanSessionTest {
protected:
    void TriggerAt(double seconds, bool rising = true)
    {
        ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*, double, int)>(simulator_, "KestravaSim_TriggerEdge")(
                      "PFI0", seconds, rising ? 1 : 0),
                  0);
    }
    double Now() { return SimulatorFunction<double (*)()>(simulator_, "KestravaSim_Now")(); }
    double OutputStart()
    {
        return SimulatorFunction<double (*)(const char*)>(simulator_, "KestravaSim_GetOutputStartTime")("Dev1");
    }
    bool StatusSays(const std::string& text) const
    {
        for (const std::string& line : observer_.status)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Ticks until the engine waits for its edge (at most `ticks`).
    bool TickUntilWaiting(int ticks)
    {
        for (int i = 0; i < ticks && !session_->WaitingForTrigger(); ++i) session_->Tick();
        return session_->WaitingForTrigger();
    }
};

TEST_F(TriggeredScan, NothingMovesUntilTheEdgeAndTheFirstSampleFollowsItWithinOneSamplePeriod)
{
    for (const bool falling : {false, true}) {
        SCOPED_TRACE(falling ? "falling" : "rising");
        OpenInstrument();
        settings_.Trigger.Terminal = "PFI0";
        settings_.Trigger.FallingEdge = falling;
        ASSERT_TRUE(Start(Request()));
        ASSERT_TRUE(TickUntilWaiting(3));
        EXPECT_TRUE(StatusSays(std::string("Waiting for a ") + (falling ? "falling" : "rising") + " edge on PFI0"));
        TriggerAt(-1, falling); // the other edge starts nothing
        RunTicks(10);
        EXPECT_TRUE(session_->WaitingForTrigger());
        EXPECT_TRUE(std::isnan(OutputStart()));
        EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
        EXPECT_DOUBLE_EQ(AOVoltage(1), 0.0);

        const double edge = Now() + 0.05 + 1.7e-7; // between two sample clock ticks
        TriggerAt(edge, !falling);
        ASSERT_TRUE(RunUntilIdle());
        ASSERT_EQ(observer_.ended.size(), 1u);
        EXPECT_EQ(observer_.ended[0].End, ScanEnd::Completed) << observer_.ended[0].Reason;
        EXPECT_GE(OutputStart(), edge);
        EXPECT_LE(OutputStart(), edge + session_->PixelDwellTime());
        ExpectStoppedAndParked();
    }
}

TEST_F(TriggeredScan, EdgeThatNeverComesEndsTheScanAtItsTimeOutWithNothingMovedOrKept)
{
    settings_.Trigger.Terminal = "PFI0";
    settings_.Trigger.TimeoutSeconds = 0.5;
    ASSERT_TRUE(Start(Request(imXYZStack)));
    ASSERT_TRUE(RunUntilIdle(100));
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
    EXPECT_NE(observer_.ended[0].Reason.find("No start trigger: a rising edge on PFI0 did not come within 0.5 s"),
              std::string::npos)
        << observer_.ended[0].Reason;
    EXPECT_TRUE(std::isnan(OutputStart()));
    EXPECT_TRUE(observer_.stored.empty());
    EXPECT_EQ(observer_.ended[0].SectionsKept, 0);
    ExpectStoppedAndParked();
}

TEST_F(TriggeredScan, StopWhileWaitingEndsTheScanWithNothingMoved)
{
    settings_.Trigger.Terminal = "PFI0";
    ASSERT_TRUE(Start(Request()));
    ASSERT_TRUE(TickUntilWaiting(3));
    session_->Stop();
    EXPECT_FALSE(session_->Active());
    EXPECT_FALSE(session_->WaitingForTrigger());
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::StoppedByUser);
    TriggerAt(-1); // an edge after the stop starts nothing
    RunTicks(3);
    EXPECT_TRUE(std::isnan(OutputStart()));
    ExpectStoppedAndParked();
}

TEST_F(TriggeredScan, EachFrameWaitsOnlyWhenChosen)
{
    for (const bool eachFrame : {false, true}) {
        SCOPED_TRACE(eachFrame ? "each frame" : "scan");
        OpenInstrument();
        settings_.Trigger.Terminal = "PFI0";
        settings_.Trigger.EachFrame = eachFrame;
        ScanRequest request = Request();
        request.NumAverages = 2;
        ASSERT_TRUE(Start(request));
        ASSERT_TRUE(TickUntilWaiting(3));
        TriggerAt(-1);
        int waits = 0;
        bool waited = true;
        for (int tick = 0; tick < 2000 && session_->Active(); ++tick) {
            session_->Tick();
            if (session_->WaitingForTrigger() && !waited) ++waits;
            waited = session_->WaitingForTrigger();
            if (waited) TriggerAt(-1);
        }
        EXPECT_FALSE(session_->Active());
        EXPECT_EQ(waits, eachFrame ? 1 : 0); // the second frame's wait
        ASSERT_EQ(observer_.ended.size(), 1u);
        EXPECT_EQ(observer_.ended[0].End, ScanEnd::Completed) << observer_.ended[0].Reason;
    }
}

TEST_F(TriggeredScan, EachSectionsStartInBoardSamplesSinceTheEdgeIsInItsRecord)
{
    settings_.Trigger.Terminal = "PFI0";
    settings_.NumZSections = 3;
    std::vector<AcquisitionRecord> records;
    observer_.whenStored = [&](int, int) { records.push_back(session_->SectionRecord()); };
    ASSERT_TRUE(Start(Request(imXYZStack)));
    ASSERT_TRUE(TickUntilWaiting(3));
    TriggerAt(-1);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(session_->StackInOneStream()); // the piezo on the scanning board: one stream from the edge
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t k = 0; k < records.size(); ++k) {
        EXPECT_EQ(records[k].StartTrigger, "PFI0 rising");
        EXPECT_EQ(records[k].BoardSamplesSinceTrigger, static_cast<double>(k) * session_->WaveformSamples());
    }
    // Frames the program starts after the edge cannot be placed in board samples.
    records.clear();
    settings_.Trigger.Terminal.clear();
    ASSERT_TRUE(Start(Request()));
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].StartTrigger.empty());
    EXPECT_EQ(records[0].BoardSamplesSinceTrigger, -1);
}

TEST_F(TriggeredScan, TerminalTheBoardDoesNotHaveIsRefusedWithTheTerminalsItHas)
{
    const struct {
        const char* profile;
        const char* terminal;
        const char* has;
    } cases[] = {
        {"x-series", "PFI16", "PFI0, PFI1, "},
        {"usb-600x", "PFI1", "(its PFI terminals: PFI0)"},
        {"x-series", "ao/SampleClock", "PFI15)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        OpenInstrument(c.profile);
        settings_.Trigger.Terminal = c.terminal;
        std::string refusal;
        EXPECT_FALSE(session_->Start(settings_, Request(), refusal));
        EXPECT_NE(refusal.find(std::string("terminal ") + c.terminal + " is not a PFI terminal of Dev1"),
                  std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find(c.has), std::string::npos) << refusal;
        EXPECT_FALSE(session_->Active());
        EXPECT_TRUE(std::isnan(OutputStart()));
    }
}

} // namespace

// Averages that each wait for their own edge go out frame by frame: a pause
// between two of them holds the scan, with no samples due and none missed.
TEST_F(TriggeredScan, APauseBetweenAveragesThatEachWaitForAnEdgeHoldsTheScanWithoutAFault)
{
    settings_.Trigger.Terminal = "PFI0";
    settings_.Trigger.EachFrame = true;
    ScanRequest request = Request();
    request.NumAverages = 2;
    ASSERT_TRUE(Start(request));
    ASSERT_TRUE(TickUntilWaiting(3));
    std::string refusal;
    ASSERT_TRUE(session_->Pause(refusal)) << refusal;
    TriggerAt(-1);
    for (int tick = 0; tick < 600 && observer_.stored.empty(); ++tick) session_->Tick();
    ASSERT_EQ(observer_.stored.size(), 1u);
    RunTicks(300); // far longer than a frame without samples is borne
    EXPECT_TRUE(observer_.ended.empty()) << observer_.ended[0].Reason;
    EXPECT_TRUE(session_->Paused());
    EXPECT_FALSE(session_->Scanning());

    session_->Resume();
    ASSERT_TRUE(TickUntilWaiting(3));
    TriggerAt(-1);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Completed) << observer_.ended[0].Reason;
    EXPECT_EQ(observer_.ended[0].SectionsKept, 1);
}
