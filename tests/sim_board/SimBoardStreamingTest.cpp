// Output and input streams: the output's sample clock drives one input scan
// per update; buffers are finite and falling behind is an error.
#include "SimBoardLibrary.h"

class SimBoardStreaming : public SimBoardTest {
protected:
    // Counts samples per channel, so the result is the number of output updates and compares
    // directly with a number of input scans.
    uInt64 Generated(TaskHandle ao)
    {
        uInt64 n = 0;
        EXPECT_EQ(Lib().DAQmxGetWriteTotalSampPerChanGenerated(ao, &n), 0);
        return n;
    }
};

TEST_F(SimBoardStreaming, EveryOutputUpdateClocksExactlyOneInputScan)
{
    UseBoard();
    auto& L = Lib();
    // The input is started before the output so that it is already waiting when the first update
    // comes; started later, it would miss scans and the counts would differ.
    TaskHandle ai = MakeClockedInput(3);
    L.AdvanceTime(0.05);
    EXPECT_TRUE(ReadAll(ai, 3).empty()) << "no output clock yet, no samples";

    TaskHandle ao = MakeOutputStream(100000, 1000000, 100000);
    ASSERT_EQ(L.DAQmxStartTask(ao), 0);
    std::size_t scans = 0;
    // The steps give 1000, 330, 1 and 20000 updates, 21331 in all. Their uneven sizes, down to a
    // single sample period, would show a scan lost or doubled at the edge of a step.
    for (double step : {0.01, 0.0033, 0.00001, 0.2}) {
        L.AdvanceTime(step);
        scans += ReadAll(ai, 3).size() / 3;
        EXPECT_EQ(scans, Generated(ao)) << "after " << step;
    }
    EXPECT_EQ(scans, 21331u); // 0.21331 s at 100 kHz, from the first update after the start
    ASSERT_EQ(L.DAQmxClearTask(ao), 0);
    L.AdvanceTime(0.1);
    EXPECT_TRUE(ReadAll(ai, 3).empty()) << "the clock stopped with its task";
}

TEST_F(SimBoardStreaming, WriteSpaceShrinksWithWritesAndGrowsWithGeneration)
{
    UseBoard();
    auto& L = Lib();
    TaskHandle ao = MakeOutputStream(100000, 1000, 600);
    uInt32 space = 0;
    ASSERT_EQ(L.DAQmxGetWriteSpaceAvail(ao, &space), 0);
    // 1000 samples per channel of buffer less the 600 written.
    EXPECT_EQ(space, 400u);
    std::vector<int16> more(2 * 1000, 7);
    int32 written = 0;
    // Only the free space is taken; the rest is refused with an error.
    EXPECT_LT(L.DAQmxWriteBinaryI16(ao, 1000, 0, 0.0, DAQmx_Val_GroupByScanNumber, more.data(), &written, nullptr), 0);
    EXPECT_EQ(written, 400);
    ASSERT_EQ(L.DAQmxStartTask(ao), 0);
    L.AdvanceTime(0.0025);
    ASSERT_EQ(L.DAQmxGetWriteSpaceAvail(ao, &space), 0);
    // The buffer was full at the start, so the free space equals the 250 updates generated in 2.5
    // ms.
    EXPECT_EQ(space, 250u);
    EXPECT_EQ(L.DAQmxWriteBinaryI16(ao, 250, 0, 0.0, DAQmx_Val_GroupByScanNumber, more.data(), &written, nullptr), 0);
    EXPECT_EQ(written, 250);
    uInt64 position = 0;
    EXPECT_EQ(L.DAQmxGetWriteCurrWritePos(ao, &position), 0);
    // The position counts every sample per channel written since the beginning (600 + 400 + 250)
    // and does not wrap at the buffer size of 1000.
    EXPECT_EQ(position, 1250u);
}

TEST_F(SimBoardStreaming, FallingBehindUnderflowsAndStopsTheClock)
{
    UseBoard();
    auto& L = Lib();
    TaskHandle ai = MakeClockedInput(2);
    TaskHandle ao = MakeOutputStream(100000, 1000, 1000);
    ASSERT_EQ(L.DAQmxStartTask(ao), 0);
    L.AdvanceTime(0.01); // exactly the 1000 samples written: not yet behind
    uInt32 space = 0;
    EXPECT_EQ(L.DAQmxGetWriteSpaceAvail(ao, &space), 0);
    EXPECT_EQ(space, 1000u);
    // Another 1 ms calls for 100 more samples, and none are left.
    L.AdvanceTime(0.001);
    const int32 s = L.DAQmxGetWriteSpaceAvail(ao, &space);
    EXPECT_LT(s, 0);
    EXPECT_NE(ErrorText(s).find("underflow"), std::string::npos) << ErrorText(s);
    int32 written = 0;
    int16 scan[2] = {0, 0};
    // The underflow sticks to the task: writing and stopping report the same status as the query
    // that found it, and new data does not revive the stream. Clearing the task still succeeds.
    EXPECT_EQ(L.DAQmxWriteBinaryI16(ao, 1, 0, 0.0, DAQmx_Val_GroupByScanNumber, scan, &written, nullptr), s);
    EXPECT_EQ(L.DAQmxStopTask(ao), s);
    EXPECT_EQ(ReadAll(ai, 2).size(), 2000u) << "inputs got the 1000 updates that happened";
    EXPECT_EQ(L.DAQmxClearTask(ao), 0);
}

TEST_F(SimBoardStreaming, UnreadInputOverflowsItsBuffer)
{
    UseBoard();
    auto& L = Lib();
    // The buffer holds 1000 scans. The first 5 ms bring 500, which fit and are read; the 20 ms
    // after that bring 2000 with no read between, twice what fits.
    TaskHandle ai = MakeClockedInput(2, 1000);
    TaskHandle ao = MakeOutputStream(100000, 100000, 100000);
    ASSERT_EQ(L.DAQmxStartTask(ao), 0);
    L.AdvanceTime(0.005);
    EXPECT_EQ(ReadAll(ai, 2).size(), 1000u);
    L.AdvanceTime(0.02);
    std::vector<int16> buf(10000);
    int32 read = 0;
    const int32 s = L.DAQmxReadBinaryI16(ai, -1, 0, DAQmx_Val_GroupByScanNumber, buf.data(), 10000, &read, nullptr);
    EXPECT_LT(s, 0);
    EXPECT_NE(ErrorText(s).find("overflow"), std::string::npos) << ErrorText(s);
}

TEST_F(SimBoardStreaming, ReadsTakeAllAvailableUpToTheArrayAndKeepTheRest)
{
    UseBoard();
    auto& L = Lib();
    TaskHandle ai = MakeClockedInput(4);
    TaskHandle ao = MakeOutputStream(100000, 100000, 100000);
    ASSERT_EQ(L.DAQmxStartTask(ao), 0);
    L.AdvanceTime(0.001); // 100 scans
    // Room for 30 whole scans of 4 channels and 3 values over. A read delivers whole scans only,
    // so the 3 spare places do not count and 70 of the 100 scans stay for the next read.
    std::vector<int16> small(4 * 30 + 3);
    int32 read = 0;
    EXPECT_EQ(L.DAQmxReadBinaryI16(ai, -1, 0, DAQmx_Val_GroupByScanNumber, small.data(),
                                   static_cast<uInt32>(small.size()), &read, nullptr),
              0);
    EXPECT_EQ(read, 30);
    EXPECT_EQ(ReadAll(ai, 4).size(), 70u * 4);
    // Asking for more than has arrived, with no time to wait, reads what there is and says so.
    L.AdvanceTime(0.0001);
    std::vector<int16> enough(4 * 50);
    EXPECT_LT(L.DAQmxReadBinaryI16(ai, 50, 0, DAQmx_Val_GroupByScanNumber, enough.data(),
                                   static_cast<uInt32>(enough.size()), &read, nullptr),
              0);
    // 0.1 ms at 100 kHz is 10 scans; they are delivered although the call returns an error.
    EXPECT_EQ(read, 10);
}

TEST_F(SimBoardStreaming, SameSeedSameSamplesOtherSeedOtherSamples)
{
    // Each run resets the board, so time and the noise start afresh and the seed is the only thing
    // that differs between runs.
    auto acquire = [&](const char* seed) {
        UseBoard("x-series", "virtual:0.01", seed);
        auto& L = Lib();
        TaskHandle ai = MakeClockedInput(4);
        TaskHandle ao = MakeOutputStream(200000, 1000000, 600000);
        EXPECT_EQ(L.DAQmxStartTask(ao), 0);
        std::vector<int16> all;
        for (int i = 0; i < 5; ++i) {
            const auto part = ReadAll(ai, 4); // each read moves the clock 10 ms
            // 10 ms at 200 kHz is 2000 scans of 4 channels.
            EXPECT_EQ(part.size(), 2000u * 4);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    const auto a = acquire("7"), b = acquire("7"), c = acquire("8");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// Noise is drawn in whole generator words inside a call: reads of other
// lengths (splitting words and blocks elsewhere) still give the same samples.
TEST_F(SimBoardStreaming, SamplesDoNotDependOnHowReadsSplitTheStream)
{
    // The clock setting fixes how much time passes per read, so it decides the length of the reads
    // while rate and seed stay the same.
    auto acquire = [&](const char* clock, int reads, int channels) {
        UseBoard("x-series", clock, "7");
        TaskHandle ai = MakeClockedInput(channels);
        TaskHandle ao = MakeOutputStream(200000, 1000000, 600000);
        EXPECT_EQ(Lib().DAQmxStartTask(ao), 0);
        std::vector<int16> all;
        for (int i = 0; i < reads; ++i) {
            const auto part = ReadAll(ai, channels);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    // A read of 202 scans holds 202, 606 or 808 values for these channel counts, so the reads end
    // at different places in the noise sequence.
    for (int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        const auto whole = acquire("virtual:0.03", 1, channels);
        EXPECT_EQ(whole.size(), 6000u * channels);
        auto split = acquire("virtual:0.00101", 30, channels); // 30.3 ms in reads of 202 scans
        // The 30 short reads give 6060 scans against 6000. The check must come before the resize,
        // which would pad a shorter result with zeros.
        ASSERT_GE(split.size(), whole.size());
        split.resize(whole.size());
        EXPECT_EQ(split, whole);
    }
}

TEST_F(SimBoardStreaming, SamplesStopAfterTheSetTime)
{
    setenv("KESTRAVA_SIM_STOP_AFTER", "0.004", 1);
    setenv("KESTRAVA_SIM_CLOCK", "virtual", 1);
    ASSERT_EQ(Lib().Reset("x-series"), 0);
    auto& L = Lib();
    TaskHandle ai = MakeClockedInput(1);
    TaskHandle ao = MakeOutputStream(100000, 100000, 100000);
    ASSERT_EQ(L.DAQmxStartTask(ao), 0);
    L.AdvanceTime(0.01);
    // 10 ms would bring 1000 scans, but samples end at 4 ms, which is 400.
    EXPECT_EQ(ReadAll(ai, 1).size(), 400u);
    // A negative time lifts the limit. Only the 100 scans of the next 1 ms arrive; the 600 held
    // back before are not made up.
    L.StopSamples(-1);
    L.AdvanceTime(0.001);
    EXPECT_EQ(ReadAll(ai, 1).size(), 100u);
    // Zero stops the samples at once, though the output goes on running.
    L.StopSamples(0);
    L.AdvanceTime(0.001);
    EXPECT_TRUE(ReadAll(ai, 1).empty());
    unsetenv("KESTRAVA_SIM_STOP_AFTER");
}
