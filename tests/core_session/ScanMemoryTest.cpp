// The memory of a scan: a frame larger than the computer can hold is refused
// with what it needs before anything moves, and memory that runs out while a
// scan runs ends the scan as a fault, never the program.
#include <new>

#include "core/ScanMemory.h"
#include "tests/core_session/AddressSpaceAllowance.h"
#include "tests/core_session/ScanSessionFixture.h"


TEST(ScanMemory, EveryBufferOfTheScanIsCountedAndTheRefusalNamesThem)
{
    ScanBufferSizes sizes;
    sizes.OutputScans = 30'100 * 30'002; // a 30000-pixel frame with its field edges and turn lines
    sizes.OutputChannels = 2;
    sizes.FrameSamples = sizes.OutputScans;
    sizes.InputChannels = 2;
    sizes.ImagePixels = 30'000 * 30'000;
    sizes.StagingBytes = 10 << 20;
    const ScanMemoryNeed need = ScanMemoryNeeded(sizes);
    // Per scan: X and Y codes (4 bytes), its map entry (4), two samples (4)
    // and their sums (8); per pixel two 16-bit images; and the staging.
    EXPECT_EQ(need.Total(), sizes.OutputScans * 20 + sizes.ImagePixels * 4 + (10 << 20));
    const std::string refusal = ScanMemoryRefusal(30'000, 30'000, need, std::int64_t{4} << 30);
    EXPECT_NE(refusal.find("30000 x 30000 frame needs " + std::to_string(MiBRoundedUp(need.Total())) + " MiB"),
              std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find("only 4096 MiB can be had"), std::string::npos) << refusal;
    EXPECT_EQ(MiBRoundedUp(1), 1);
    EXPECT_EQ(MiBRoundedUp(std::int64_t{3} << 20), 3);
}

// A hi-res frame of 6000 pixels (about 1 GiB of buffers with two channels) on
// a computer with 400 MiB to spare, enough for its waveform but not for the
// rest: refused, with the memory it needs, and nothing moved.
TEST_F(ScanSessionTest, AFrameLargerThanTheMemoryLeftIsRefusedBeforeAnythingMoves)
{
    settings_.HRFrameWidth = 6'000;
    std::string refusal;
    bool started = true;
    {
        AddressSpaceAllowance allowance(std::int64_t{400} << 20);
        if (!allowance.Active()) GTEST_SKIP() << "the address-space limit cannot be lowered here";
        started = session_->Start(settings_, Request(imXY, true), refusal);
    }
    EXPECT_FALSE(started);
    EXPECT_NE(refusal.find("6000 x 6000 frame needs"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(" MiB of memory"), std::string::npos) << refusal;
    EXPECT_FALSE(session_->Active());
    EXPECT_FALSE(session_->HoldsSums());
    RunTicks(3);
    ExpectStoppedAndParked();
    EXPECT_TRUE(observer_.ended.empty());
    // The refusal left nothing behind: a frame that fits scans as before.
    settings_.HRFrameWidth = 1000;
    ExpectNextScanCompletes();
}

// Memory that runs out in the middle of a stack (here while the face takes in
// a stored section) ends the scan as a fault: outputs safe, the section stored
// before it kept, and the next scan runs.
TEST_F(ScanSessionTest, MemoryRunningOutWhileScanningEndsTheScanAsAFault)
{
    settings_.NumZSections = 3;
    observer_.whenStored = [](int section, int) {
        if (section == 0) throw std::bad_alloc();
    };
    ASSERT_TRUE(Start(Request(imXYZStack)));
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
    EXPECT_NE(observer_.ended[0].Reason.find("ran out of memory"), std::string::npos) << observer_.ended[0].Reason;
    EXPECT_EQ(observer_.ended[0].SectionsKept, 1);
    ExpectStoppedAndParked();
    observer_.whenStored = nullptr;
    ExpectNextScanCompletes();
}
