#include "tests/core_session/ScanSessionFixture.h"

TEST_F(ScanSessionTest, ABoardThatFallsSilentEndsTheScanWithAFaultToldOnce)
{
    settings_.NumZSections = 3;
    ASSERT_TRUE(Start({imXYZStack, false, ZoomAction::FullField, {}, 1, false}));
    StopSamplesAfter(1.5); // two of the three sections, then nothing
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(observer_.ended.size(), 1u);
    const ScanOutcome& outcome = observer_.ended[0];
    EXPECT_EQ(outcome.End, ScanEnd::Fault);
    EXPECT_EQ(outcome.Reason.rfind("No samples from the board", 0), 0u) << outcome.Reason;
    EXPECT_EQ(outcome.SectionsKept, 2);
    EXPECT_EQ(observer_.alerts, std::vector<std::string>{outcome.Reason});
    EXPECT_NEAR(AOVoltage(0), 0.0, 1e-3);
    EXPECT_NEAR(AOVoltage(3), 0.0, 1e-3);
}

TEST_F(ScanSessionTest, AMirrorOutputTheBoardRefusesEndsTheScanAtItsStart)
{
    FailCalls("DAQmxWriteBinaryI16", 1);
    ASSERT_TRUE(Start({imXY, false, ZoomAction::FullField, {}, 1, false}));
    ASSERT_TRUE(RunUntilIdle(5));
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
    EXPECT_EQ(observer_.ended[0].Reason, "The scan did not start: the board refused the mirror output.");
    EXPECT_EQ(observer_.ended[0].SectionsKept, 0);
}

TEST_F(ScanSessionTest, ScansTheFocusCannotFollowAreRefusedBeforeAnythingMoves)
{
    // The first-start piezo is on AO2 of the scanning device: it cannot step
    // while the mirrors stream.
    std::string refusal;
    EXPECT_FALSE(session_->Start(settings_, {imXZ, false, ZoomAction::FullField, {}, 1, false}, refusal));
    EXPECT_NE(refusal.find("XZ Image not possible"), std::string::npos) << refusal;
    EXPECT_FALSE(session_->Active());
    EXPECT_TRUE(observer_.ended.empty());
}
