#include <algorithm>
#include <cstdio>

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

TEST_F(ScanSessionTest, AStackStepsThePiezoKeepsEverySectionAndStopsOneStepBeyondTheLast)
{
    settings_.ReturnFocusAfterStack = false; // "After a stack: stay at the end"
    settings_.NumZSections = 3;
    settings_.NumPixelsPerZStep = 5; // 5 hi-res pixels of 2 um: 10 um per section
    instrument_->ZStage.ZStepTime = 0.25;
    ASSERT_TRUE(Start({imXYZStack, false, ZoomAction::FullField, {}, 1, true})); // a stack never repeats
    EXPECT_DOUBLE_EQ(session_->ZStep(), 10.0);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Completed);
    EXPECT_EQ(observer_.ended[0].SectionsKept, 3);
    EXPECT_EQ(session_->SectionsAvailable(), 3);
    EXPECT_DOUBLE_EQ(instrument_->ZStage.ZPosition, 30.0);
    EXPECT_NEAR(AOVoltage(2), 0.3, 1e-6); // the piezo output: 30 um x 0.01 V/um

    RawSection last;
    std::string error;
    ASSERT_TRUE(LoadRawImage(RawFile(), 2, last, error)) << error;
    EXPECT_EQ(last.Header.NumSections, 3);
    EXPECT_EQ(last.Header.FrameWidth, session_->FrameWidth());
    EXPECT_DOUBLE_EQ(last.Header.ZStep, 10.0);
    std::vector<std::vector<std::int16_t>> sections;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(session_->LoadSection(k, error)) << error;
        sections.push_back(session_->Image(0));
    }
    EXPECT_NE(sections[0], sections[2]); // different depths of the specimen
}

// The piezo on the scanning board gets the stage step time between sections
// inside the stack's one stream (its lead-out and lead-in lines, then scans
// with the mirrors at rest), so the next section is not a tick's wait away.
TEST_F(ScanSessionTest, TheNextSectionWaitsForTheStageStepTimeWithinTheStream)
{
    settings_.NumZSections = 2;
    instrument_->ZStage.ZStepTime = 0.25;
    ASSERT_TRUE(Start(Request(imXYZStack)));
    ASSERT_TRUE(session_->StackInOneStream());
    const double frameTime = (session_->FrameHeight() + 2) * session_->LineScanTime();
    const double settleTime = session_->WaveformSamples() * session_->PixelDwellTime() - frameTime;
    EXPECT_NEAR(settleTime, 0.25, 2 * session_->LineScanTime());
    for (int tick = 0; tick < 2000 && session_->Section() == 0; ++tick) session_->Tick();
    EXPECT_TRUE(session_->Scanning()); // the stream runs on into the next section
    EXPECT_EQ(session_->FramesWaiting(), 0);
    session_->Stop();
    RunTicks(5);
    EXPECT_FALSE(session_->Scanning());
    EXPECT_EQ(session_->SectionsAvailable(), 1);
    EXPECT_EQ(observer_.ended.at(0).End, ScanEnd::StoppedByUser);
    EXPECT_EQ(observer_.ended[0].SectionsKept, 1);
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
}

TEST_F(ScanSessionTest, ALineScanImageHasTheRequestedLinesAlongTheCentreLine)
{
    settings_.LineScanFrameHeight = 50;
    ASSERT_TRUE(Start(Request(imXTLineScan)));
    EXPECT_EQ(session_->FrameHeight(), 50);
    EXPECT_DOUBLE_EQ(session_->YLineSpacingMicrons(), 0.0); // every line runs along the centre line
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(session_->SectionsAvailable(), 1);
}

TEST_F(ScanSessionTest, AnXZImageStepsTheStageAveragesEachStepAndReturnsTheStageToTheStart)
{
    // A stage output on the scanning board would end the mirror stream when it
    // steps, so the piezo sits on the second board here.
    OpenInstrument("two-device");
    ASSERT_EQ(instrument_->LabIO.NumDevices, 2);
    instrument_->ZStage.SetControlPort(5); // Dev2:AO0
    instrument_->ZStage.MoveTo(5.0);
    settings_.NumZSections = 5;
    settings_.NumPixelsPerZStep = 1;
    // Stepped at the program's ticks, apart from the waveform: each section
    // gives it time to arrive before its lines are kept.
    instrument_->ZStage.ZStepTime = 0.3;
    ASSERT_TRUE(Start({imXZ, false, ZoomAction::SameArea, {}, 2, false}));
    EXPECT_EQ(session_->FrameHeight(), 5);
    EXPECT_GE(session_->LinesPerZStep(), 3);
    double deepest = instrument_->ZStage.ZPosition;
    for (int tick = 0; tick < 2000 && session_->Active(); ++tick) {
        session_->Tick();
        deepest = std::max(deepest, instrument_->ZStage.ZPosition);
    }
    EXPECT_FALSE(session_->Active());
    EXPECT_GT(deepest, 5.0);
    EXPECT_DOUBLE_EQ(instrument_->ZStage.ZPosition, 5.0);
    // Every section row holds the average of its step's last lines.
    for (int row = 0; row < 5; ++row) {
        long sum = 0;
        for (int x = 1; x < session_->FrameWidth(); ++x)
            sum += session_->Image(0)[static_cast<size_t>(row) * session_->FrameWidth() + x];
        EXPECT_GT(sum, 0) << "row " << row;
    }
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

TEST_F(ScanSessionTest, StopEndsTheScanAsTheUserAskedParksAndKeepsNoHalfFrame)
{
    ASSERT_TRUE(Start({imXY, true, ZoomAction::FullField, {}, 1, false}));
    RunTicks(5);
    ASSERT_TRUE(session_->Scanning());
    EXPECT_GT(AOVoltage(3), 0.1); // PMT control voltage on while scanning
    session_->Stop();
    EXPECT_FALSE(session_->Active());
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::StoppedByUser);
    EXPECT_EQ(observer_.ended[0].SectionsKept, 0);
    ExpectStoppedAndParked();
    EXPECT_TRUE(session_->MirrorCodes().empty());
    RunTicks(3); // nothing starts again
    EXPECT_FALSE(session_->Active());
    session_->Stop(); // a second Stop is harmless and tells nothing new
    EXPECT_EQ(observer_.ended.size(), 1u);
}

// Going on from one image's last rows into the next image's first, a tick
// tells the display those two bands, never the rows between them.
TEST_F(ScanSessionTest, ATickAcrossImagesOfAStreamChangesTheLastRowsAndTheFirstOnly)
{
    settings_.FastFrameWidth = settings_.FastFrameHeight = 64;
    ASSERT_TRUE(Start({imXY, false, ZoomAction::FullField, {}, 1, true}));
    session_->Tick();
    session_->TakeChangedRows(); // the new images: every row
    int across = 0;
    for (int tick = 0; tick < 300 && observer_.stored.size() < 4; ++tick) {
        const std::size_t before = observer_.stored.size();
        session_->Tick();
        const RowBands changed = session_->TakeChangedRows();
        // A tick that stored an image and began the next one.
        if (observer_.stored.size() == before || !changed.Meets(0, 1)) continue;
        ++across;
        EXPECT_TRUE(changed.Meets(session_->FrameHeight() - 1, session_->FrameHeight()));
        EXPECT_FALSE(changed.Meets(session_->FrameHeight() / 2, session_->FrameHeight() / 2 + 1));
    }
    EXPECT_GT(across, 0);
    session_->Stop();
}

// Pausing a repeated scan's stream holds it after the image under way: the
// streams stop, the image is stored, nothing starts until Resume, which
// starts a new stream.
TEST_F(ScanSessionTest, PausingARepeatedScanHoldsItAfterTheImageUnderWay)
{
    ASSERT_TRUE(Start({imXY, false, ZoomAction::FullField, {}, 1, true}));
    for (int tick = 0; tick < 300 && observer_.stored.empty(); ++tick) session_->Tick();
    ASSERT_FALSE(observer_.stored.empty());
    std::string refusal;
    ASSERT_TRUE(session_->Pause(refusal)) << refusal;
    const std::size_t storedAtPause = observer_.stored.size();
    for (int tick = 0; tick < 300 && session_->Scanning(); ++tick) session_->Tick();
    EXPECT_FALSE(session_->Scanning());
    EXPECT_TRUE(session_->Paused());
    EXPECT_EQ(observer_.stored.size(), storedAtPause + 1) << "the image under way is finished and stored";
    RunTicks(20);
    EXPECT_FALSE(session_->Scanning());
    EXPECT_EQ(observer_.stored.size(), storedAtPause + 1);
    session_->Resume();
    for (int tick = 0; tick < 300 && observer_.stored.size() < storedAtPause + 3; ++tick) session_->Tick();
    EXPECT_EQ(observer_.stored.size(), storedAtPause + 3);
    EXPECT_TRUE(observer_.ended.empty());
    session_->Stop();
    ExpectStoppedAndParked();
}

// A repeated scan goes out as one stream, image after image, with no restart
// and no tick lost between them; each image starts from cleared sums.
TEST_F(ScanSessionTest, RepeatStreamsImageAfterImageUntilStoppedOrUnticked)
{
    const auto outputStart = SimulatorFunction<double (*)(const char*)>(simulator_, "KestravaSim_GetOutputStartTime");
    ASSERT_TRUE(Start({imXY, false, ZoomAction::FullField, {}, 1, true}));
    std::set<double> streamStarts;
    observer_.whenStored = [&](int, int) { EXPECT_EQ(session_->AveragesDone(), 2) << "one frame in each image"; };
    for (int tick = 0; tick < 300 && observer_.stored.size() < 3; ++tick) {
        session_->Tick();
        if (const double t = outputStart("Dev1"); !std::isnan(t)) streamStarts.insert(t);
        if (tick > 0) {
            EXPECT_TRUE(session_->Scanning()) << "tick " << tick;
        }
    }
    EXPECT_GE(observer_.stored.size(), 3u);
    EXPECT_EQ(streamStarts.size(), 1u);
    EXPECT_TRUE(observer_.ended.empty());
    session_->SetRepeat(false); // the window's Repeat box unticked: the image running is the last
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(observer_.ended.at(0).End, ScanEnd::Completed);
    ExpectStoppedAndParked();

    ASSERT_TRUE(Start({imXY, false, ZoomAction::FullField, {}, 1, true}));
    RunTicks(50);
    session_->Stop();
    RunTicks(5);
    EXPECT_FALSE(session_->Active());
    EXPECT_EQ(observer_.ended.at(1).End, ScanEnd::StoppedByUser);
}

TEST_F(ScanSessionTest, ARepeatedScanNamesItsFrameAndNeverCountsPastItsTotals)
{
    ASSERT_TRUE(Start({imXY, false, ZoomAction::FullField, {}, 1, true}));
    bool secondFrameNamed = false;
    for (int tick = 0; tick < 200 && !secondFrameNamed; ++tick) {
        session_->Tick();
        for (const std::string& line : observer_.status) {
            int done = 0, total = 0;
            if (std::sscanf(line.c_str(), "Line %d/%d", &done, &total) == 2 ||
                std::sscanf(line.c_str(), "Average %d/%d", &done, &total) == 2) {
                EXPECT_LE(done, total) << line;
            }
            secondFrameNamed = secondFrameNamed || line == "Frame 2";
        }
    }
    EXPECT_TRUE(secondFrameNamed);
    session_->Stop();
}
