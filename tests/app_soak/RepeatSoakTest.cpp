// A repeated scan left running for thousands of frames: resident memory must
// stay where the first frames left it, the picture must stay registered, and
// Stop must leave the mirrors parked with nothing pending.
#include <QCheckBox>
#include <QPushButton>
#include <cstdio>

#include "gui/MainUnit.h"
#include "daq/LabIOUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "tests/app_soak/ProcessMemory.h"
#include "tests/app_soak/SoakSupport.h"

namespace {

// 24 lines + 2 at the default 100 Hz line rate take 130 ms: two ticks. On
// the virtual clock a frame shorter than a tick is all played by the first
// read after the stream starts, before the first refill, which real time
// never does; the simulated output then underflows.
constexpr int kLines = 24;
constexpr int kSettleFrames = 100;
constexpr int kSoakFrames = 2000;
// Allowance for growth that is not a leak: glibc keeps freed heap chunks
// for reuse rather than returning every page, and Qt's text and paint caches
// fill on first use. A leak of any per-frame buffer (the smallest, one
// channel image of this frame, is 4.8 kB) over the 1,900 frames after the
// first 100 would pass 9 MB, so it cannot hide in this.
constexpr long kSlackKiB = 4 * 1024;

class RepeatSoakTest : public MainWindowTest {
protected:
    // Runs ticks until `frames` frames have ended in all; false if the scan stalls.
    bool RunUntilFramesEnded(int frames)
    {
        TMainFrm& main = Main();
        for (int idle = 0; framesEnded_ < frames && idle < 50; ++idle) {
            framesStarted_ += main.Session().FramesWaiting() == 1; // this tick's countdown reaches 0
            main.TimerTimer();
            // In a repeated scan a pending start after the tick can only have
            // been set by this tick's end of frame.
            if (main.Session().FramesWaiting() == 1) {
                ++framesEnded_;
                idle = 0;
            }
        }
        return framesEnded_ >= frames;
    }

    int framesStarted_ = 0;
    int framesEnded_ = 0;
};

} // namespace

TEST_F(RepeatSoakTest, TwoThousandRepeatedFramesKeepMemoryFlatAndStopParksEverything)
{
    StartProgram(true);
    TMainFrm& main = Main();
    UseSmallFastFrames(main, kLines);
    main.ckRepeat->setChecked(true);
    Click("bScanImage");
    ASSERT_EQ(main.FrameWidth, 100);
    ASSERT_EQ(main.FrameHeight, kLines);

    ASSERT_TRUE(RunUntilFramesEnded(kSettleFrames)) << "stalled after " << framesEnded_ << " frames";
    const ProcessMemory settled = ReadProcessMemory();
    std::vector<std::vector<std::int16_t>> settledImages(main.pImageBuf.begin(),
                                                         main.pImageBuf.begin() + main.NumPMTChannels);

    ASSERT_TRUE(RunUntilFramesEnded(kSoakFrames)) << "stalled after " << framesEnded_ << " frames";
    const ProcessMemory soaked = ReadProcessMemory();
    EXPECT_EQ(framesStarted_, kSoakFrames);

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

    // The last frame is what the window holds and what the raw file keeps, and
    // it still shows the specimen as the 100th frame did: a stream that slipped
    // by a sample or a map that drifted would decorrelate the two.
    RawFileHeader header;
    ASSERT_TRUE(ReadRawFileHeader(main.Session().RawFileName(), header));
    EXPECT_EQ(header.numSections, 1);
    EXPECT_EQ(header.frameWidth, 100);
    EXPECT_EQ(header.frameHeight, kLines);
    EXPECT_EQ(main.NumZSectionsAvailable, 1);
    for (int ch = 0; ch < main.NumPMTChannels; ++ch) {
        EXPECT_EQ(FirstDifference(main.pImageBuf[ch], ReadRawFileBlock(main.Session().RawFileName(), 0, ch)), -1)
            << "channel " << ch;
        const std::vector<double> first(settledImages[ch].begin(), settledImages[ch].end());
        const std::vector<double> last(main.pImageBuf[ch].begin(), main.pImageBuf[ch].end());
        EXPECT_GT(Correlation(first, last), 0.9) << "channel " << ch;
    }

    Click("bStopScan");
    RunTicks(5);
    EXPECT_FALSE(main.Session().Scanning());
    EXPECT_EQ(main.Session().FramesWaiting(), 0);
    EXPECT_FALSE(program_->LabIO().ADCActive[main.DeviceNum]);
    EXPECT_FALSE(program_->LabIO().DACActive[main.DeviceNum]);
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(1), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(3), 0.0); // PMT control voltage off
    EXPECT_TRUE(main.Session().MirrorCodes().empty());
    EXPECT_TRUE(!main.Session().HoldsSums());
    EXPECT_TRUE(main.bScanImage->isEnabled());
    EXPECT_FALSE(main.bStopScan->isEnabled());
}
