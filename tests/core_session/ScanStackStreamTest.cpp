// A stack with the piezo on the scanning board, scanned as one output stream:
// the same sections as a stack stepped frame by frame, in the time of its
// frames, averaged and stored section by section, and a stop in the middle
// that keeps what was stored. The averages of a frame go out as one stream
// the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/RawSectionStore.h"
#include "tests/core_session/AddressSpaceAllowance.h"
#include "tests/core_session/ScanSessionFixture.h"

namespace {

using Image = std::vector<std::int16_t>;

// Two images of one specimen compared in blocks of 8 x 2 pixels: the shot
// noise moves single pixels, not what a block holds.
double BlockCorrelation(const Image& a, const Image& b, int width, int height)
{
    constexpr int bw = 8, bh = 2;
    std::vector<double> blocksA, blocksB;
    for (int y = 0; y + bh <= height; y += bh) {
        for (int x = bw; x + 2 * bw <= width; x += bw) {
            double sumA = 0, sumB = 0;
            for (int dy = 0; dy < bh; ++dy)
                for (int dx = 0; dx < bw; ++dx) {
                    const std::size_t i = static_cast<std::size_t>(y + dy) * width + x + dx;
                    sumA += a[i], sumB += b[i];
                }
            blocksA.push_back(sumA);
            blocksB.push_back(sumB);
        }
    }
    return Correlation(blocksA, blocksB);
}

} // namespace

class StackStreamTest : public ScanSessionTest {
protected:
    void StartStack(int sections, double startMicrons, double stepMicrons, int averages = 1)
    {
        instrument_->ZStage.MoveTo(startMicrons);
        settings_.NumZSections = sections;
        settings_.ZStepMicrons = stepMicrons;
        ASSERT_TRUE(Start({imXYZStack, false, ZoomAction::SameArea, {}, double(averages), false}));
        ASSERT_TRUE(session_->StackInOneStream());
    }
    // Ticks until the scan ends; the stream never waits for a tick between frames.
    int TicksToEnd()
    {
        int ticks = 0;
        for (; ticks < 5000 && session_->Active(); ++ticks) {
            session_->Tick();
            if (ticks > 0 && session_->Active()) {
                EXPECT_EQ(session_->FramesWaiting(), 0) << "tick " << ticks;
            }
        }
        EXPECT_FALSE(session_->Active());
        return ticks;
    }
    std::vector<Image> StoredSections(int count)
    {
        std::vector<Image> sections;
        for (int k = 0; k < count; ++k) {
            RawSection section;
            std::string error;
            EXPECT_TRUE(LoadRawImage(RawFile(), k, section, error)) << error;
            sections.push_back(section.Images[0]);
        }
        return sections;
    }
};

TEST_F(StackStreamTest, AStackInOneStreamMatchesTheSteppedStackInTheTimeOfItsFrames)
{
    constexpr int sections = 30;
    constexpr double z0 = -30, dz = 2;
    settings_.FastFrameWidth = settings_.FastFrameHeight = 256;
    settings_.ReturnFocusAfterStack = false; // kept at the end, as a stepped stack keeps it
    ASSERT_NO_FATAL_FAILURE(StartStack(sections, z0, dz));
    const int ticks = TicksToEnd();
    ASSERT_EQ(observer_.ended.at(0).End, ScanEnd::Completed) << observer_.ended[0].Reason;
    ASSERT_EQ(session_->FrameWidth(), 256);
    const double frameTime = (session_->FrameHeight() + 2) * session_->LineScanTime();
    const double ratio = ticks * ScanSession::TickIntervalMs / 1000.0 / (sections * frameTime);
    RecordProperty("stack_time_over_frame_times", std::to_string(ratio));
    EXPECT_LE(ratio, 1.1);
    EXPECT_DOUBLE_EQ(instrument_->ZStage.ZPosition, z0 + sections * dz) << "one step beyond, as a stepped stack";

    // The stepped stack: one frame at each depth, the piezo set before it.
    const std::vector<Image> streamed = StoredSections(sections);
    const int width = session_->FrameWidth(), height = session_->FrameHeight();
    double lowest = 1;
    for (int k = 0; k < sections; ++k) {
        instrument_->ZStage.MoveTo(z0 + k * dz);
        ASSERT_TRUE(Start(Request(imXY)));
        ASSERT_TRUE(RunUntilIdle());
        const double correlation = BlockCorrelation(session_->Image(0), streamed[k], width, height);
        EXPECT_GE(correlation, 0.95) << "section " << k;
        lowest = std::min(lowest, correlation);
    }
    RecordProperty("lowest_section_correlation", std::to_string(lowest));
}

// Averages are taken frame after frame in the stream: each section is stored
// after each of its frames, as a stepped stack stores it.
TEST_F(StackStreamTest, EachSectionIsAveragedAndStoredAsItsFramesComplete)
{
    ASSERT_NO_FATAL_FAILURE(StartStack(3, 4.0, 0.5, 2));
    TicksToEnd();
    ASSERT_EQ(observer_.ended.at(0).End, ScanEnd::Completed) << observer_.ended[0].Reason;
    const std::vector<std::pair<int, int>> stored{{0, 1}, {0, 1}, {1, 2}, {1, 2}, {2, 3}, {2, 3}};
    EXPECT_EQ(observer_.stored, stored);
    EXPECT_EQ(observer_.ended[0].SectionsKept, 3);
    ExpectStoppedAndParked();
}

TEST_F(StackStreamTest, AStopInTheMiddleKeepsTheStoredSectionsAndTheFocusOfTheSectionUnderWay)
{
    settings_.ReturnFocusAfterStack = false; // "After a stack: stay at the end"
    ASSERT_NO_FATAL_FAILURE(StartStack(10, 5.0, 1.0));
    for (int tick = 0; tick < 2000 && session_->SectionsAvailable() < 3; ++tick) session_->Tick();
    const int underWay = session_->Section();
    ASSERT_LT(underWay, 9);
    session_->Stop();
    ASSERT_EQ(observer_.ended.at(0).End, ScanEnd::StoppedByUser);
    const int kept = observer_.ended[0].SectionsKept;
    EXPECT_EQ(kept, session_->SectionsAvailable());
    EXPECT_GE(kept, 3);
    ExpectStoppedAndParked();
    RawSection last;
    std::string error;
    ASSERT_TRUE(LoadRawImage(RawFile(), kept - 1, last, error)) << error;
    EXPECT_EQ(last.Header.NumSections, kept);
    EXPECT_FALSE(session_->LoadSection(kept, error));
    EXPECT_DOUBLE_EQ(instrument_->ZStage.ZPosition, 5.0 + underWay * 1.0);
    EXPECT_NEAR(SimulatorFunction<double (*)()>(simulator_, "KestravaSim_GetFocusZ")(), 5.0 + underWay, 1e-3);
}

// The averages of a frame follow one another in one output stream: one start
// of the board's output for all of them, no tick waiting between them, each
// average stored as it completes, and the image the average of the frames
// scanned one by one.
TEST_F(StackStreamTest, TheAveragesOfAFrameGoOutBackToBackIntoTheSameImage)
{
    constexpr int averages = 10;
    settings_.FastFrameWidth = settings_.FastFrameHeight = 128;
    const auto outputStart = SimulatorFunction<double (*)(const char*)>(simulator_, "KestravaSim_GetOutputStartTime");
    ASSERT_TRUE(Start({imXY, false, ZoomAction::SameArea, {}, double(averages), false}));
    std::set<double> streamStarts;
    int ticks = 0;
    for (; ticks < 2000 && session_->Active(); ++ticks) {
        session_->Tick();
        if (const double t = outputStart("Dev1"); !std::isnan(t)) streamStarts.insert(t);
        if (ticks > 0 && session_->Active()) {
            EXPECT_EQ(session_->FramesWaiting(), 0) << "tick " << ticks;
        }
    }
    ASSERT_EQ(observer_.ended.at(0).End, ScanEnd::Completed) << observer_.ended[0].Reason;
    EXPECT_EQ(streamStarts.size(), 1u);
    const std::vector<std::pair<int, int>> eachAverage(averages, {0, 1});
    EXPECT_EQ(observer_.stored, eachAverage);
    // The ticks of the frames' own samples, and the one that starts them.
    const double frameTime = (session_->FrameHeight() + 2) * session_->LineScanTime();
    const int frameTicks =
        static_cast<int>(std::ceil(averages * frameTime / (ScanSession::TickIntervalMs / 1000.0)));
    EXPECT_LE(ticks, frameTicks + 2);
    RecordProperty("averaged_scan_ticks_over_frame_ticks", std::to_string(double(ticks) / frameTicks));

    // The same frame scanned one image at a time, averaged here.
    const Image streamed = session_->Image(0);
    const int width = session_->FrameWidth(), height = session_->FrameHeight();
    std::vector<double> sum(streamed.size(), 0.0);
    for (int k = 0; k < averages; ++k) {
        ASSERT_TRUE(Start(Request(imXY)));
        ASSERT_TRUE(RunUntilIdle());
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += session_->Image(0)[i];
    }
    Image oneByOne(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i) oneByOne[i] = static_cast<std::int16_t>(std::lround(sum[i] / averages));
    const double correlation = BlockCorrelation(streamed, oneByOne, width, height);
    RecordProperty("correlation_with_frames_one_by_one", std::to_string(correlation));
    EXPECT_GE(correlation, 0.98);
}

// The stream's codes are made as the board takes them and its samples land in
// a window of a few frames: a stack far longer than memory could hold as one
// stream still goes out as one, every section stored, with the memory of a
// frame however many sections it has.
TEST_F(StackStreamTest, AStackLongerThanMemoryCouldHoldStillGoesOutAsOneStream)
{
    constexpr int sections = 160;
    constexpr std::int64_t allowance = std::int64_t{64} << 20;
    settings_.FastFrameWidth = settings_.FastFrameHeight = 256;
    instrument_->ZStage.MoveTo(0.0);
    settings_.NumZSections = sections;
    settings_.ZStepMicrons = 0.25;
    {
        AddressSpaceAllowance limit(allowance);
        if (!limit.Active()) GTEST_SKIP() << "the address-space limit cannot be lowered here";
        ASSERT_TRUE(Start({imXYZStack, false, ZoomAction::SameArea, {}, 1, false}));
        // Held whole, the stream's codes and samples would not fit what is left.
        const std::int64_t wholeStreamBytes = std::int64_t{session_->WaveformSamples()} * sections *
                                              (3 + session_->NumChannels()) * std::int64_t{sizeof(std::int16_t)};
        ASSERT_GT(wholeStreamBytes, allowance);
        EXPECT_TRUE(session_->StackInOneStream());
        TicksToEnd();
    }
    ASSERT_EQ(observer_.ended.at(0).End, ScanEnd::Completed) << observer_.ended[0].Reason;
    EXPECT_EQ(observer_.ended[0].SectionsKept, sections);
    EXPECT_EQ(MessagesToUser(), 0);
    // The sections are the specimen at their own depths, in order: the first and
    // the last differ, and each is closest to its neighbour.
    const std::vector<Image> stored = StoredSections(sections);
    const int width = session_->FrameWidth(), height = session_->FrameHeight();
    EXPECT_GT(BlockCorrelation(stored[sections - 2], stored[sections - 1], width, height),
              BlockCorrelation(stored[0], stored[sections - 1], width, height));
}
