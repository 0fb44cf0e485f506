// The instrument's optional roles as the engine uses them: a shutter open
// only while a frame's streams run, and a scan that does not start when it
// cannot be opened; an XY stage followed at every tick.
#include "tests/core_session/ScanSessionFixture.h"

namespace {

// Only opening can be refused: closing succeeds even with refuseToOpen set, and a refused call
// leaves isOpen as it was.
struct RecordingShutter : ShutterControl {
    bool SetOpen(bool open, std::string& why) override
    {
        if (open && refuseToOpen) {
            why = "its driver did not answer";
            return false;
        }
        isOpen = open;
        return true;
    }
    bool refuseToOpen = false;
    bool isOpen = false;
};

// Reports the origin, never busy and without a fault, so the stage itself gives a scan no reason
// to wait or stop; polls counts the calls to Poll.
struct CountingXYStage : XYStageDrive {
    bool MoveTo(double, double, std::string&) override { return true; }
    bool Position(double& x, double& y) const override
    {
        x = y = 0;
        return true;
    }
    void Poll() override { ++polls; }
    bool Busy() const override { return false; }
    std::string Fault() const override { return {}; }
    int polls = 0;
};

} // namespace

class ScanInstrumentRolesTest : public ScanSessionTest {
protected:
    // Replaces the fixture's session with one that has both roles, so call it before Start. The
    // parts carry pointers to the members, so a test can still change shutter_ afterwards.
    void UseRoles()
    {
        ScanInstrument parts = instrument_->Parts();
        parts.Shutter = &shutter_;
        parts.XYStage = &stage_;
        session_ = std::make_unique<ScanSession>(parts, RawFile(), observer_);
    }
    RecordingShutter shutter_;
    CountingXYStage stage_;
};

TEST_F(ScanInstrumentRolesTest, TheShutterIsOpenWhileTheFrameRunsAndClosedAtItsEnd)
{
    UseRoles();
    ASSERT_TRUE(Start(Request(imXY)));
    RunTicks(2);
    // Shows that the outputs are running at this tick, so the open shutter is seen during the
    // frame.
    EXPECT_TRUE(instrument_->LabIO.DACActive[Instrument::ScanDevice]);
    EXPECT_TRUE(shutter_.isOpen);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(shutter_.isOpen);
    EXPECT_GT(stage_.polls, 0);
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Completed);
}

TEST_F(ScanInstrumentRolesTest, AShutterThatCannotOpenStopsTheScanBeforeAnythingStreams)
{
    UseRoles();
    shutter_.refuseToOpen = true;
    // Start still accepts the scan; the refusal arrives through the observer as a fault.
    ASSERT_TRUE(Start(Request(imXY)));
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
    // The text SetOpen put in why is embedded after the colon.
    EXPECT_EQ(observer_.ended[0].Reason,
              "The scan did not start: the shutter could not be opened: its driver did not answer.");
    EXPECT_EQ(observer_.ended[0].SectionsKept, 0);
    ExpectStoppedAndParked();
}
