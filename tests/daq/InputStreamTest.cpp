// The PMT input stream on the simulated board: channel lists and ranges, the
// drain into linear and circular sample buffers, the re-entry guard, fitting a
// sampling interval to the device, single readings.
#include <gtest/gtest.h>

#include <strings.h>

#include "daq/nidaqmxlib.h"
#include "tests/daq/DaqTestSupport.h"

namespace {

using InputStream = LabIOTest;

std::string TaskChannel(TaskHandle task, unsigned index)
{
    char name[256] = {};
    daqmx::DAQmxGetNthTaskChannel(task, index, name, sizeof name);
    return name;
}

double RangeHigh(TaskHandle task, const std::string& channel)
{
    double high = 0;
    EXPECT_EQ(daqmx::DAQmxGetAIRngHigh(task, channel.c_str(), &high), 0) << channel;
    return high;
}

TEST_F(InputStream, BuildsTheChannelListAndSetsEachInputsRange)
{
    OpenBoard("m-series-622"); // ranges 10, 5, 1, 0.2 V
    const struct {
        unsigned inputs;
        std::int32_t ranges[4];
        std::vector<std::int32_t> list;
        std::vector<double> highs;
    } cases[] = {
        {0b1010, {0, 2, 1, 3}, {1, 3}, {1.0, 0.2}},
        {0b1111, {3, 2, 1, 0}, {0, 1, 2, 3}, {0.2, 1.0, 5.0, 10.0}},
        {0b0001, {1, 0, 0, 0}, {0}, {5.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputs);
        bool inUse[4];
        for (int i = 0; i < 4; ++i) inUse[i] = (c.inputs >> i) & 1u;
        std::int32_t list[4] = {-1, -1, -1, -1};
        std::int32_t count = -1;
        ASSERT_TRUE(labIO.ADCToMemoryExtScan(1, inUse, c.ranges, list, count, 100, false, 1));
        ASSERT_EQ(count, static_cast<std::int32_t>(c.list.size()));
        EXPECT_EQ(std::vector<std::int32_t>(list, list + count), c.list);
        EXPECT_EQ(labIO.FADCPointerMax, 100 * count - 1);
        for (int k = 0; k < count; ++k) {
            const std::string name = "Dev1/AI" + std::to_string(c.list[k]);
            EXPECT_EQ(strcasecmp(TaskChannel(labIO.ADCTask[1], k + 1).c_str(), name.c_str()), 0) << name;
            EXPECT_DOUBLE_EQ(RangeHigh(labIO.ADCTask[1], name), c.highs[k]);
        }
    }
    EXPECT_TRUE(reports->messages.empty());
}

TEST_F(InputStream, WithoutInputsTheLibraryErrorIsShownAndNothingArrives)
{
    OpenBoard("x-series");
    std::vector<std::int16_t> wave(2000, 0);
    ASSERT_TRUE(StartInput(0, 100, false));
    EXPECT_EQ(numChannels, 0);
    EXPECT_FALSE(reports->messages.empty());
    ASSERT_TRUE(StartOutput(wave, true));
    AdvanceUpdates(10);
    std::int16_t buffer[4];
    std::int64_t first = -1, last = -1;
    EXPECT_FALSE(labIO.GetADCSamples(1, buffer, first, last));
}

TEST_F(InputStream, InvalidDeviceStartsNothing)
{
    OpenBoard("x-series");
    bool inUse[4] = {true, false, false, false};
    std::int32_t ranges[4] = {};
    for (std::int16_t device : {0, 2, 11, -1}) {
        EXPECT_FALSE(labIO.ADCToMemoryExtScan(device, inUse, ranges, channelList, numChannels, 10, false, device));
    }
    EXPECT_TRUE(reports->messages.empty());
}

struct Drain {
    bool read;
    std::int64_t first, last;
    bool operator==(const Drain&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Drain& d)
{
    return out << "{" << d.read << ", " << d.first << ", " << d.last << "}";
}

class SampleBuffer : public LabIOTest {
protected:
    static constexpr std::int16_t Untouched = 32767; // above every code the drain makes

    // Runs a fresh two-input scan from a reset board: `arrivals[i]` scans arrive
    // before drain i. The board's samples depend only on time, so two runs with
    // the same arrivals see the same values.
    std::vector<Drain> Run(std::int64_t bufferScans, bool circular, const std::vector<int>& arrivals,
                           std::vector<std::int16_t>& buffer, double input0Gain = 1.0)
    {
        labIO.StopDAC(1);
        labIO.StopADC(1);
        EXPECT_EQ(sim.Reset("x-series"), 0);
        sim.SetPMTGain(0, input0Gain);
        buffer.assign(static_cast<std::size_t>(bufferScans * 2), Untouched);
        EXPECT_TRUE(StartInput(0b0011, static_cast<std::int32_t>(bufferScans), circular));
        EXPECT_TRUE(StartOutput(wave, true));
        std::vector<Drain> drains;
        for (int scans : arrivals) {
            AdvanceUpdates(scans);
            Drain d{false, -9, -9};
            d.read = labIO.GetADCSamples(1, buffer.data(), d.first, d.last);
            drains.push_back(d);
        }
        return drains;
    }

    std::vector<std::int16_t> wave = std::vector<std::int16_t>(2000, 1000);
};

struct BufferCase {
    const char* name;
    std::int64_t bufferScans;
    bool circular;
    std::vector<int> arrivals;
    std::vector<Drain> drains;
    std::vector<int> fromValue; // per buffer entry, the index of the value of the whole stream it holds
};

TEST_F(SampleBuffer, LinearAndCircularBuffersPlaceEveryScan)
{
    OpenBoard("x-series");
    const BufferCase cases[] = {
        {"linear buffer full after three scans",
         2,
         false,
         {3, 1, 0},
         {{true, 0, 3}, {true, 4, 3}, {false, 4, 4}},
         {0, 1, 2, 3}},
        {"circular buffer wraps", 2, true, {1, 2}, {{true, 0, 1}, {true, 2, 1}}, {4, 5, 2, 3}},
        {"circular buffer filled exactly", 2, true, {2}, {{true, 0, 3}}, {0, 1, 2, 3}},
        // What one drain cannot hold waits on the board for the next: none overwrites another.
        {"circular buffer never lapped by one drain", 2, true, {3, 0}, {{true, 0, 3}, {true, 0, 1}}, {4, 5, 2, 3}},
        {"nothing arrived", 2, false, {0}, {{false, 0, 0}}, {-1, -1, -1, -1}},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> buffer, whole;
        EXPECT_EQ(Run(c.bufferScans, c.circular, c.arrivals, buffer), c.drains);
        int total = 0;
        for (int scans : c.arrivals) total += scans;
        Run(std::max(total, 1), false, c.arrivals, whole);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            const std::int16_t expected = c.fromValue[i] < 0 ? Untouched : whole[c.fromValue[i]];
            EXPECT_EQ(buffer[i], expected) << "entry " << i;
        }
    }
    EXPECT_TRUE(reports->messages.empty());
}

TEST_F(SampleBuffer, CodesStayWithinTheDeviceLimits)
{
    OpenBoard("x-series");
    std::vector<std::int16_t> buffer;
    Run(500, false, {500}, buffer, 1e6); // input 0 clips at the bottom of its range
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        ASSERT_GE(buffer[i], -32767) << i;
        ASSERT_LE(buffer[i], 32766) << i;
    }
    EXPECT_EQ(buffer[0], -32767);
}

TEST_F(InputStream, NestedDrainIsRefusedAndLosesNothing)
{
    OpenBoard("x-series");
    std::vector<std::int16_t> wave(2000, 0);
    ASSERT_TRUE(StartInput(0b0011, 100, false));
    ASSERT_TRUE(StartOutput(wave, true));
    AdvanceUpdates(5);

    std::vector<std::int16_t> buffer(200, 7);
    std::int64_t first = -5, last = -5;
    labIO.GetADCSamplesInUse = true; // as while an outer drain waits on a message box
    EXPECT_FALSE(labIO.GetADCSamples(1, buffer.data(), first, last));
    EXPECT_EQ(first, -5);
    EXPECT_EQ(last, -5);
    EXPECT_EQ(buffer, std::vector<std::int16_t>(200, 7));

    labIO.GetADCSamplesInUse = false;
    ASSERT_TRUE(labIO.GetADCSamples(1, buffer.data(), first, last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 9); // the five scans were kept by the library
    EXPECT_FALSE(labIO.GetADCSamplesInUse);

    labIO.GetADCSamplesInUse = true;
    ASSERT_TRUE(StartOutput(wave, true)); // a new scan frees a guard left behind
    EXPECT_FALSE(labIO.GetADCSamplesInUse);
}

struct IntervalCase {
    const char* name;
    double requested;
    int failedReadBacks; // of the rate; -1: every one fails
    bool inputRunning;
    double expected;
};

TEST_F(InputStream, SamplingIntervalBecomesOneTheDeviceCanClock)
{
    OpenBoard("x-series"); // 1.25 MS/s for one input, 100 MHz timebase
    const IntervalCase cases[] = {
        {"accepted as asked", 10e-6, 0, false, 10e-6},
        {"nearest timebase divisor", 3.333e-6, 0, false, 3.33e-6},
        // 2 MS/s lowered by 5 % ten times gives 1.197 MS/s, clocked as 100 MHz / 84.
        {"too fast, lowered until accepted", 0.5e-6, 0, false, 0.84e-6},
        // 100 kS/s x 0.95^3 = 85.7 kS/s, clocked as 100 MHz / 1166.
        {"read-back failing three times", 10e-6, 3, false, 11.66e-6},
        {"read-back never succeeding", 10e-6, -1, false, 10e-6},
        {"input stream running", 0.5e-6, 0, true, 0.5e-6},
    };
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inputRunning) {
            ASSERT_TRUE(StartInput(0b0001, 10, false));
        }
        if (c.failedReadBacks != 0) sim.FailCall("DAQmxGetSampClkRate", c.failedReadBacks);
        double interval = c.requested;
        labIO.CheckSamplingInterval(1, interval, 1);
        sim.FailCall("DAQmxGetSampClkRate", 0);
        EXPECT_NEAR(interval, c.expected, 1e-15);
        labIO.StopADC(1);
    }
    EXPECT_TRUE(reports->messages.empty());
}

TEST_F(InputStream, SamplingIntervalOnAClosedLayerOpensTheBoardsFirst)
{
    OpenBoard("x-series");
    labIO.Close();
    double interval = 0.5e-6;
    labIO.CheckSamplingInterval(1, interval, 1);
    EXPECT_TRUE(labIO.BoardsInitialised);
    EXPECT_NEAR(interval, 0.84e-6, 1e-15);
}

TEST_F(InputStream, StopEndsTheStreamAndClearsItsTask)
{
    OpenBoard("x-series");
    ASSERT_TRUE(StartInput(0b0001, 10, false));
    const TaskHandle task = labIO.ADCTask[1];
    EXPECT_FALSE(labIO.StopADC(1));
    EXPECT_FALSE(labIO.ADCActive[1]);
    EXPECT_NE(daqmx::DAQmxClearTask(task), 0);
    EXPECT_FALSE(labIO.StopADC(1)); // stopping again does nothing
    EXPECT_FALSE(labIO.StopADC(0));
    EXPECT_TRUE(reports->messages.empty());
}

TEST_F(InputStream, SingleReadingGivesCodesOfTheChosenRange)
{
    OpenBoard("x-series");
    const struct {
        double gain;
        float range;
        std::int32_t code;
        std::int32_t tolerance;
    } cases[] = {
        {0.0, 10.0f, 0, 1}, // dark: the input stage's zero
        // The PMT drives the input to the bottom of its range, less the board's
        // offset of a few hundredths of a percent.
        {1e6, 10.0f, -32767, 40},
        {1e6, 1.0f, -32767, 40},
        {1e6, 0.1f, -32767, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        sim.SetPMTGain(0, c.gain);
        EXPECT_NEAR(labIO.ReadADC(1, 0, c.range), c.code, c.tolerance);
    }
    EXPECT_TRUE(reports->messages.empty());

    ASSERT_TRUE(StartInput(0b0001, 10, false));
    labIO.ReadADC(1, 0, 10.0f);
    EXPECT_FALSE(labIO.ADCActive[1]); // a reading ends the stream on its device
    EXPECT_EQ(labIO.ReadADC(0, 0, 10.0f), 0);
    EXPECT_EQ(labIO.ReadADC(2, 0, 10.0f), 0);
    EXPECT_EQ(labIO.ReadADC(1, 0, 0.0f), 0);
}

} // namespace

// The input stream runs on the mirror output's clock: over many timer ticks
// every output update brings exactly one scan of every input, none lost and
// none counted twice, whatever the drains' timing.
TEST_F(InputStream, EveryOutputUpdateBringsOneScanOverManyTicks)
{
    OpenBoard();
    std::vector<std::int16_t> wave(2 * 50'000, 0); // the first write covers the first tick
    const std::int64_t frameScans = 400'000;
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(frameScans * 3), 0);
    ASSERT_TRUE(StartInput(0b0111, static_cast<std::int32_t>(frameScans), true));
    ASSERT_TRUE(StartOutput(wave, true));
    std::int64_t received = 0;
    std::int64_t expectedFirst = 0;
    const int updatesPerTick[] = {10'000, 1, 0, 9'999, 33'333, 7};
    std::int64_t updates = 0;
    for (int tick = 0; tick < 60; ++tick) {
        const int step = updatesPerTick[tick % 6];
        AdvanceUpdates(step);
        updates += step;
        std::int64_t first = -1, last = -1;
        if (!labIO.GetADCSamples(1, buffer.data(), first, last)) {
            EXPECT_EQ(step, 0) << "tick " << tick;
            continue;
        }
        EXPECT_EQ(first, expectedFirst) << "tick " << tick;
        const std::int64_t values = last >= first ? last - first + 1 : (3 * frameScans - first) + last + 1;
        received += values;
        expectedFirst = (last + 1) % (3 * frameScans);
    }
    EXPECT_EQ(received, updates * 3);
}
