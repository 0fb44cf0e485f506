// A repeated scan left running for thousands of frames: resident memory must
// stay where the first frames left it, the picture must stay registered, and
// Stop must leave the mirrors parked with nothing pending.
#include <cstdio>

#include "tests/core_session/ScanSessionFixture.h"
#include "tests/core_soak/ProcessMemory.h"
#include "tests/core_soak/SoakSupport.h"

namespace {

// 24 lines + 2 at the default 100 Hz line rate take 130 ms: two ticks. On
// the virtual clock a frame shorter than a tick is all played by the first
// read after the stream starts, before the first refill, which real time
// never does; the simulated output then underflows.
constexpr int kLines = 24;
constexpr int kSettleFrames = 100;
constexpr int kSoakFrames = 2000;
// Allowance for growth that is not a leak: glibc keeps freed heap chunks
// for reuse rather than returning every page. A leak of any per-frame buffer
// (the smallest, one channel image of this frame, is 4.8 kB) over the 1,900
// frames after the first 100 would pass 9 MB, so it cannot hide in this.
constexpr long kSlackKiB = 4 * 1024;

class RepeatSoakTest : public ScanSessionTest {
protected:
    // Runs ticks until `frames` frames have been stored in all; false if the
    // scan stalls. The frames follow one another in one stream: none waits
    // for a tick to start.
    bool RunUntilFramesEnded(int frames)
    {
        for (int idle = 0; FramesEnded() < frames && idle < 50; ++idle) {
            const std::size_t before = observer_.stored.size();
            session_->Tick();
            framesWaited_ += session_->FramesWaiting() > 0;
            if (observer_.stored.size() > before) idle = 0;
        }
        return FramesEnded() >= frames;
    }
    int FramesEnded() const { return static_cast<int>(observer_.stored.size()); }

    int framesWaited_ = 0;
};

} // namespace

TEST_F(RepeatSoakTest, TwoThousandRepeatedFramesKeepMemoryFlatAndStopParksEverything)
{
    UseSmallFastFrames(settings_, kLines);
    ASSERT_TRUE(Start({imXY, false, ZoomAction::SameArea, {}, 1, true}));
    ASSERT_EQ(session_->FrameWidth(), 100);
    ASSERT_EQ(session_->FrameHeight(), kLines);
    const int channels = session_->NumChannels();
    ASSERT_EQ(channels, 2);

    ASSERT_TRUE(RunUntilFramesEnded(kSettleFrames)) << "stalled after " << FramesEnded() << " frames";
    const ProcessMemory settled = ReadProcessMemory();
    std::vector<std::vector<std::int16_t>> settledImages;
    for (int ch = 0; ch < channels; ++ch) settledImages.push_back(session_->Image(ch));

    ASSERT_TRUE(RunUntilFramesEnded(kSoakFrames)) << "stalled after " << FramesEnded() << " frames";
    const ProcessMemory soaked = ReadProcessMemory();
    EXPECT_EQ(framesWaited_, 0) << "a repeated scan's frames follow one another in one stream";
    EXPECT_TRUE(observer_.ended.empty()) << "a repeated scan runs until stopped";
    EXPECT_EQ(MessagesToUser(), 0);

    RecordProperty("VmHWM_kB_frame100", std::to_string(settled.peakKiB));
    RecordProperty("VmRSS_kB_frame100", std::to_string(settled.residentKiB));
    RecordProperty("VmHWM_kB_frame2000", std::to_string(soaked.peakKiB));
    RecordProperty("VmRSS_kB_frame2000", std::to_string(soaked.residentKiB));
    std::printf("repeat soak: after frame %d: %s; after frame %d: %s\n", kSettleFrames, Describe(settled).c_str(),
                kSoakFrames, Describe(soaked).c_str());
    if (kMemoryFiguresMeaningful) {
        ASSERT_GT(settled.peakKiB, 0);
        EXPECT_LE(soaked.peakKiB, settled.peakKiB + kSlackKiB) << "peak memory grew over the soak";
        EXPECT_LE(soaked.residentKiB, settled.residentKiB + kSlackKiB) << "resident memory grew over the soak";
    }

    // The last frame is what the engine holds and what the raw file keeps, and
    // it still shows the specimen as the 100th frame did: a stream that slipped
    // by a sample or a map that drifted would decorrelate the two.
    RawFileHeader header;
    ASSERT_TRUE(ReadRawFileHeader(RawFile(), header));
    EXPECT_EQ(header.numSections, 1);
    EXPECT_EQ(header.frameWidth, 100);
    EXPECT_EQ(header.frameHeight, kLines);
    EXPECT_EQ(session_->SectionsAvailable(), 1);
    for (int ch = 0; ch < channels; ++ch) {
        EXPECT_EQ(FirstDifference(session_->Image(ch), ReadRawFileBlock(RawFile(), 0, ch)), -1) << "channel " << ch;
        const std::vector<double> first(settledImages[ch].begin(), settledImages[ch].end());
        const std::vector<double> last(session_->Image(ch).begin(), session_->Image(ch).end());
        EXPECT_GT(Correlation(first, last), 0.9) << "channel " << ch;
    }

    session_->Stop();
    RunTicks(5);
    ExpectStoppedAndParked();
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::StoppedByUser);
    EXPECT_TRUE(session_->MirrorCodes().empty());
    EXPECT_FALSE(session_->HoldsSums());
}
