#include <algorithm>

#include "core/RawSectionStore.h"
#include "tests/core_session/ScanSessionFixture.h"

namespace {

bool HasSignal(const std::vector<std::int16_t>& image)
{
    return std::any_of(image.begin(), image.end(), [](std::int16_t value) { return value > 100; });
}

} // namespace

TEST_F(ScanSessionTest, AFrameRunsToItsEndIsStoredAndLeavesTheInstrumentParked)
{
    ASSERT_TRUE(Start({imXY, false, ZoomAction::FullField, {}, 2, false}));
    EXPECT_TRUE(session_->Active());
    ASSERT_TRUE(RunUntilIdle());

    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Completed);
    EXPECT_EQ(observer_.ended[0].SectionsKept, 1);
    EXPECT_TRUE(observer_.alerts.empty());
    ASSERT_EQ(session_->NumChannels(), 2);
    EXPECT_EQ(session_->ChannelName(1), "PMT1");
    EXPECT_EQ(session_->FrameWidth(), 500);
    EXPECT_EQ(session_->FrameHeight(), 100);
    // Both averaged frames were stored over the one section; what the file
    // holds is what the engine shows.
    EXPECT_EQ(observer_.stored, (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}}));
    RawSection stored;
    std::string error;
    ASSERT_TRUE(LoadRawImage(RawFile(), 0, stored, error)) << error;
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_TRUE(HasSignal(session_->Image(ch))) << ch;
        EXPECT_EQ(stored.Images[ch], session_->Image(ch)) << ch;
    }
    EXPECT_NEAR(AOVoltage(0), 0.0, 1e-3);
    EXPECT_NEAR(AOVoltage(1), 0.0, 1e-3);
    EXPECT_NEAR(AOVoltage(3), 0.0, 1e-3); // PMT control voltage off
}

TEST_F(ScanSessionTest, AStackStepsTheFocusAndKeepsEverySection)
{
    settings_.NumZSections = 3;
    settings_.NumPixelsPerZStep = 4; // 8 um at the full field's hi-res pitch
    ASSERT_TRUE(Start({imXYZStack, false, ZoomAction::FullField, {}, 1, true}));
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Completed);
    EXPECT_EQ(session_->SectionsAvailable(), 3);
    EXPECT_NEAR(session_->ZStep(), 8.0, 1e-9);
    EXPECT_NEAR(instrument_->ZStage.ZPosition, 24.0, 1e-9); // one step past the last section
    std::vector<std::vector<std::int16_t>> sections;
    for (int k = 0; k < 3; ++k) {
        std::string error;
        ASSERT_TRUE(session_->LoadSection(k, error)) << error;
        sections.push_back(session_->Image(0));
    }
    EXPECT_NE(sections[0], sections[2]); // different depths of the specimen
}

TEST_F(ScanSessionTest, ZoomingInScansTheSelectedPartOfTheField)
{
    ASSERT_TRUE(Start({imXY, false, ZoomAction::FullField, {}, 1, false}));
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(Start({imXY, false, ZoomAction::ZoomIn, {100, 20, 199, 39}, 1, false}));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(session_->ZoomLevel(), 1);
    EXPECT_NEAR(session_->Area().Left, 400.0, 1e-9);
    EXPECT_NEAR(session_->Area().Width, 396.0, 1e-9);
    ASSERT_TRUE(Start({imXY, false, ZoomAction::ZoomOut, {}, 1, false}));
    EXPECT_EQ(session_->ZoomLevel(), 0);
}

TEST_F(ScanSessionTest, StopEndsTheScanAsTheUserAskedAndKeepsNoHalfFrame)
{
    ASSERT_TRUE(Start({imXY, true, ZoomAction::FullField, {}, 1, false}));
    for (int tick = 0; tick < 5; ++tick) session_->Tick();
    ASSERT_TRUE(session_->Scanning());
    EXPECT_GT(AOVoltage(3), 0.1); // PMT control voltage on while scanning
    session_->Stop();
    EXPECT_FALSE(session_->Active());
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::StoppedByUser);
    EXPECT_EQ(observer_.ended[0].SectionsKept, 0);
    EXPECT_NEAR(AOVoltage(3), 0.0, 1e-3);
    session_->Stop(); // a second Stop is harmless and tells nothing new
    EXPECT_EQ(observer_.ended.size(), 1u);
}

TEST_F(ScanSessionTest, RepeatRunsUntilStopped)
{
    ASSERT_TRUE(Start({imXY, false, ZoomAction::FullField, {}, 1, true}));
    EXPECT_FALSE(RunUntilIdle(300));
    EXPECT_GE(observer_.stored.size(), 3u);
    EXPECT_TRUE(observer_.ended.empty());
    session_->SetRepeat(false);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(observer_.ended.at(0).End, ScanEnd::Completed);
}
