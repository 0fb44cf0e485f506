// Outputs on the simulated board: the mirror waveform stream and its refill,
// which device clocks whom, single output voltages, the lines of port 0 and
// clocked digital patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "daq/nidaqmxlib.h"
#include "tests/daq/DaqTestSupport.h"

namespace {

using Outputs = LabIOTest;

// Compared as a whole, closing bracket included, so the text must match the layer's message to the
// letter.
const char* const TimingMessage = "ERROR! Timing device must be last device number started.)";

bool TaskRunning(TaskHandle task)
{
    // Starts as done, and the status must be 0 as well, so a handle the library rejects counts as
    // not running.
    bool32 done = 1;
    return daqmx::DAQmxIsTaskDone(task, &done) == 0 && done == 0;
}

// One output code for each of the two mirrors, in the order in which they lie in the waveform.
struct Scan {
    std::int16_t x, y;
};

struct RefillCase {
    const char* name;
    bool circular;
    std::vector<char> played; // the scans the mirrors take, update by update
};

// A three-scan waveform a, b, c: the first write fills the board's whole
// buffer from it, and the refill carries on from where that write ended. The
// count of handed-over scans is set five short of a multiple of ten million,
// so the refill hands over exactly five.
TEST_F(Outputs, RefillContinuesTheWaveformOrHoldsItsLastScan)
{
    // The three scans differ in both channels, and x and y have opposite signs, so a skipped scan
    // or swapped channels would show up as a wrong label.
    const Scan a{1000, -1000}, b{2000, -2000}, c{3000, -3000};
    // The scan that the mirrors hold now, by name ('?' for none of the three).
    auto PlayedScan = [&] {
        // Reads the voltages held on both outputs and looks for the scan whose codes convert to
        // them. Both channels must agree within a microvolt.
        const double x = HeldVolts("Dev1", 0), y = HeldVolts("Dev1", 1);
        for (const auto& [scan, label] : {std::pair{a, 'a'}, std::pair{b, 'b'}, std::pair{c, 'c'}})
            if (std::abs(x - CodeVolts(scan.x)) < 1e-6 && std::abs(y - CodeVolts(scan.y)) < 1e-6) return label;
        return '?';
    };
    const RefillCase cases[] = {
        {"circular", true, {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b'}},
        {"single", false, {'a', 'b', 'c', 'c', 'c', 'c', 'c', 'c'}},
    };
    // At 10 us per update this is 200,000 scans. As 200,000 % 3 is 2, the first write of the
    // circular case ends after a 'b', and the next scan to hand over is 'c'.
    const std::uint32_t bufferScans = TLabIO::OutputBufferScans(UpdateInterval);
    // The waveform scan at stream position p.
    auto expected = [](bool circular, std::uint64_t p) { return circular ? "abc"[p % 3] : p < 3 ? "abc"[p] : 'c'; };
    for (const RefillCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        OpenBoard("x-series");
        std::vector<std::int16_t> wave{a.x, a.y, b.x, b.y, c.x, c.y};
        ASSERT_TRUE(StartInput(0b0001, 100, false));
        ASSERT_TRUE(labIO.MemoryToDAC(1, wave.data(), 2, 3, 3, UpdateInterval, rc.circular, false, 1));
        // The circular count is a place within the waveform, here 2. The single one stops at 3,
        // the waveform's end, although the rest of the buffer was filled with repeats of the last
        // scan.
        EXPECT_EQ(labIO.DACNumSamplesWRitten, rc.circular ? bufferScans % 3 : 3u);
        EXPECT_EQ(labIO.DACPointer, 0u);
        // Starts at 1 so that a query which leaves it untouched cannot pass for a full buffer.
        uInt32 space = 1;
        ASSERT_EQ(daqmx::DAQmxGetWriteSpaceAvail(labIO.DACTask[1], &space), 0);
        EXPECT_EQ(space, 0u) << "the first write leaves no place of the board's buffer empty";

        std::int16_t samples[200];
        std::int64_t first = 0, last = 0;
        // GetADCSamples also refills the output, but only once input has arrived. This call must
        // therefore leave the counts as the first write set them.
        EXPECT_FALSE(labIO.GetADCSamples(1, samples, first, last)); // no input yet: no refill either
        std::vector<char> played;
        for (std::size_t update = 0; update < rc.played.size(); ++update) {
            AdvanceUpdates(1);
            played.push_back(PlayedScan());
        }
        EXPECT_EQ(played, rc.played);

        // The eight updates played so far have freed eight places, so there is room for the five
        // scans that remain up to the multiple.
        labIO.DACPointer = TLabIO::MaxScansPerTransfer - 5;
        const std::uint32_t before = labIO.DACNumSamplesWRitten;
        ASSERT_TRUE(labIO.GetADCSamples(1, samples, first, last));
        // In the circular case the place moves from 2 to (2 + 5) % 3 = 1: the refill hands over c,
        // a, b, c, a and the next scan would be 'b'.
        EXPECT_EQ(labIO.DACNumSamplesWRitten, rc.circular ? (before + 5) % 3 : 3u);
        EXPECT_EQ(labIO.DACPointer, 0u);
        // The five refilled scans follow the first write's last one.
        AdvanceUpdates(static_cast<int>(bufferScans - rc.played.size()));
        // The board has now played positions 0 to bufferScans - 1, all from the first write.
        // Position 200,000 is the first refilled scan, which is 'c' in both cases.
        for (std::uint64_t p = bufferScans; p < bufferScans + 5; ++p) {
            AdvanceUpdates(1);
            EXPECT_EQ(PlayedScan(), expected(rc.circular, p)) << p;
        }
        EXPECT_TRUE(reports->messages.empty());
        // Closes the board by hand so that the next case starts from a fresh one.
        TearDown();
    }
}

// The board holds two seconds of scans ahead of the stream, however long the
// waveform: the first write fills that much, each refill the places freed.
TEST_F(Outputs, LongWaveformIsHandedOverAsTheBoardBufferMakesRoom)
{
    OpenBoard("x-series");
    const std::uint32_t bufferScans = TLabIO::OutputBufferScans(UpdateInterval);
    EXPECT_EQ(bufferScans, 200'000u); // two seconds at 100 kHz
    // 600,007 scans: more than three full board buffers, so the first write can take only part of
    // the waveform.
    const std::uint32_t scans = 3 * bufferScans + 7;
    std::vector<std::int16_t> wave(2 * std::size_t{scans});
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::int16_t>(i % 20000);
    ASSERT_TRUE(StartInput(0b0001, 100, false));
    ASSERT_TRUE(labIO.MemoryToDAC(1, wave.data(), 2, scans, scans, UpdateInterval, false, false, 1));
    EXPECT_EQ(labIO.DACNumSamplesToWrite, scans);
    EXPECT_EQ(labIO.DACNumSamplesWRitten, bufferScans);

    AdvanceUpdates(2);
    std::int16_t samples[200];
    std::int64_t first = 0, last = 0;
    ASSERT_TRUE(labIO.GetADCSamples(1, samples, first, last));
    // Two updates freed two places, so the count goes from 200,000 to 200,002. The refill must not
    // start over at the beginning of the waveform.
    EXPECT_EQ(labIO.DACNumSamplesWRitten, bufferScans + 2); // the two freed places, from the next scan on
    EXPECT_EQ(labIO.DACPointer, 2u);
    EXPECT_TRUE(reports->messages.empty());
}

// Slow streams keep a floor of scans ahead; fast ones stop at the largest
// transfer the layer ever hands over.
TEST_F(Outputs, BoardBufferFollowsTheUpdateRateWithinItsLimits)
{
    // Two seconds divided by the interval, then limited. 1 ms gives 2,000 scans, raised to 65,536;
    // 0.5 us gives 4,000,000 as it is; 10 ns gives 200,000,000, cut to 10,000,000. An interval of
    // zero gets the lower limit.
    const struct {
        double interval;
        std::uint32_t scans;
    } cases[] = {{1e-3, 65'536}, {10e-6, 200'000}, {0.5e-6, 4'000'000}, {1e-8, 10'000'000}, {0.0, 65'536}};
    for (const auto& c : cases) EXPECT_EQ(TLabIO::OutputBufferScans(c.interval), c.scans) << c.interval;
}

TEST_F(Outputs, StreamsTakeOneToFourChannels)
{
    OpenBoard("x-series"); // four outputs
    // Large enough for the five-channel request too, so the channel count alone decides which
    // cases are refused.
    std::vector<std::int16_t> wave(5 * 100, 0);
    const struct {
        std::int16_t channels;
        bool runs;
    } cases[] = {{0, false}, {1, true}, {4, true}, {5, false}, {-2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        reports->messages.clear();
        EXPECT_EQ(labIO.MemoryToDAC(1, wave.data(), c.channels, 100, 100, UpdateInterval, true, false, 1), c.runs);
        EXPECT_EQ(labIO.DACActive[1], c.runs);
        EXPECT_EQ(reports->messages.size(), c.runs ? 0u : 1u);
        // StopDAC returns false whether or not a stream was running, so it may follow a refused
        // start.
        EXPECT_FALSE(labIO.StopDAC(1));
        EXPECT_FALSE(labIO.DACActive[1]);
    }
    // A null waveform, a length of zero and an interval of zero are each refused on a device that
    // would otherwise run.
    EXPECT_FALSE(labIO.MemoryToDAC(1, nullptr, 2, 100, 100, UpdateInterval, true, false, 1));
    EXPECT_FALSE(labIO.MemoryToDAC(1, wave.data(), 2, 0, 0, UpdateInterval, true, false, 1));
    EXPECT_FALSE(labIO.MemoryToDAC(1, wave.data(), 2, 100, 100, 0.0, true, false, 1));
    EXPECT_FALSE(labIO.MemoryToDAC(2, wave.data(), 2, 100, 100, UpdateInterval, true, false, 2)); // no device 2
}

TEST_F(Outputs, TimingDeviceMustBeStartedLast)
{
    OpenBoard("two-device");
    std::vector<std::int16_t> wave(2000, 0);
    ASSERT_TRUE(labIO.MemoryToDAC(2, wave.data(), 2, 1000, 1000, UpdateInterval, true, false, 2));
    const TaskHandle running = labIO.DACTask[2];

    // Device 2 would take its clock from device 1, a lower number, which is refused. The refusal
    // must come before the running stream is touched: the checks below find the same task still
    // running.
    EXPECT_FALSE(labIO.MemoryToDAC(2, wave.data(), 2, 1000, 1000, UpdateInterval, true, false, 1));
    const std::int32_t pattern[4] = {1, 2, 4, 8};
    EXPECT_FALSE(labIO.MemoryToDIG(2, pattern, 4, UpdateInterval, true, false, 1));
    EXPECT_EQ(reports->messages, (std::vector<std::string>{TimingMessage, TimingMessage}));
    EXPECT_TRUE(labIO.DACActive[2]);
    EXPECT_EQ(labIO.DACTask[2], running);
    EXPECT_TRUE(TaskRunning(running));
    EXPECT_FALSE(labIO.DIGActive[2]);
}

TEST_F(Outputs, DeviceClockedByAHigherNumberedDevicePlaysInStepWithIt)
{
    OpenBoard("two-device");
    std::vector<std::int16_t> first(2000), second(2000, 0);
    // Both entries of scan n, counted from one, hold the code 100 * n, so the voltage tells how
    // many updates have been played: the third gives 300.
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::int16_t>(100 * (i / 2 + 1));
    // Device 1 may wait for device 2 because the timing device has the higher number and is
    // started after it.
    ASSERT_TRUE(labIO.MemoryToDAC(1, first.data(), 2, 1000, 1000, UpdateInterval, true, false, 2));
    AdvanceUpdates(5);
    EXPECT_EQ(HeldVolts("Dev1", 0), 0.0); // its clock, device 2's output, has not started
    // Starting device 2 starts the shared clock. Device 1 then plays from its first scan, as the
    // five updates before this did not count.
    ASSERT_TRUE(labIO.MemoryToDAC(2, second.data(), 2, 1000, 1000, UpdateInterval, true, false, 2));
    AdvanceUpdates(3);
    EXPECT_NEAR(HeldVolts("Dev1", 0), CodeVolts(300), 1e-6);
    EXPECT_TRUE(TaskRunning(labIO.DACTask[1]));
    EXPECT_TRUE(reports->messages.empty());
}

TEST_F(Outputs, SingleValueIsLimitedToTheSpanButRecordedAsAsked)
{
    const struct {
        const char* preset;
        std::int32_t device, channel;
        float requested;
        // The 600x cases show a span of 0 to 5 V: -1 V is held as 0 V and 7.5 V as 5 V.
        double held; // NaN: nothing written
    } cases[] = {
        {"x-series", 1, 0, 3.25f, 3.25},
        {"x-series", 1, 1, 12.5f, 10.0},
        {"x-series", 1, 3, -11.0f, -10.0},
        {"usb-600x", 1, 0, -1.0f, 0.0},
        {"usb-600x", 1, 1, 7.5f, 5.0},
        {"usb-600x", 1, 2, 4.0f, std::numeric_limits<double>::quiet_NaN()}, // no third output
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " AO" + std::to_string(c.channel));
        OpenBoard(c.preset);
        labIO.WriteDAC(c.device, c.requested, c.channel);
        // The record keeps the requested value, not the limited one, and keeps it even for an
        // output the board lacks.
        EXPECT_EQ(labIO.DACOutState[c.device][c.channel], c.requested);
        // NaN compares equal to nothing, itself included, so this case needs a test of its own.
        if (std::isnan(c.held))
            EXPECT_TRUE(std::isnan(HeldVolts("Dev1", c.channel)));
        else
            EXPECT_NEAR(HeldVolts("Dev1", c.channel), c.held, 1e-9);
        EXPECT_TRUE(reports->messages.empty());
        TearDown();
    }
}

TEST_F(Outputs, SingleValueOutsideTheDevicesIsOnlyRecordedWhereThereIsRoom)
{
    OpenBoard("x-series");
    labIO.WriteDAC(3, 1.5f, 2);  // no device 3: recorded only
    // 15 is the last output with a place in the record, so 16 is the first that must be dropped
    // rather than stored.
    labIO.WriteDAC(1, 2.5f, 15); // no output 15: recorded only
    labIO.WriteDAC(1, 2.5f, 16); // beyond the record
    labIO.WriteDAC(11, 2.5f, 0); // beyond the devices
    EXPECT_EQ(labIO.DACOutState[3][2], 1.5f);
    EXPECT_EQ(labIO.DACOutState[1][15], 2.5f);
    EXPECT_EQ(HeldVolts("Dev1", 0), 0.0);
    EXPECT_TRUE(reports->messages.empty());
}

TEST_F(Outputs, SingleWritesEndTheWaveformOnTheirDevice)
{
    OpenBoard("x-series");
    std::vector<std::int16_t> wave(2000, 500);
    ASSERT_TRUE(StartOutput(wave, true));
    // Kept because the handle is needed after the stream has ended: clearing it a second time must
    // fail, which proves that WriteDAC cleared the task.
    const TaskHandle stream = labIO.DACTask[1];
    labIO.WriteDAC(1, 1.0f, 2);
    EXPECT_FALSE(labIO.DACActive[1]);
    EXPECT_NE(daqmx::DAQmxClearTask(stream), 0);
    EXPECT_NEAR(HeldVolts("Dev1", 2), 1.0, 1e-9);

    ASSERT_TRUE(StartOutput(wave, true));
    const float zero[2] = {0.0f, 0.0f};
    labIO.WriteDACs(1, zero, 2);
    EXPECT_FALSE(labIO.DACActive[1]);
    EXPECT_TRUE(reports->messages.empty());
}

TEST_F(Outputs, SeveralValuesAreWrittenTogetherUpToSixteen)
{
    OpenBoard("x-series");
    // Both outputs are first raised to 3 V, so that the 0 V read later must come from WriteDACs
    // and not from the board's initial state.
    labIO.WriteDAC(1, 3.0f, 0);
    labIO.WriteDAC(1, 3.0f, 1);
    const float zero[2] = {0.0f, 0.0f};
    labIO.WriteDACs(1, zero, 2);
    EXPECT_EQ(HeldVolts("Dev1", 0), 0.0);
    EXPECT_EQ(HeldVolts("Dev1", 1), 0.0);
    EXPECT_EQ(labIO.DACOutState[1][0], 0.0f);
    EXPECT_EQ(labIO.DACOutState[1][1], 0.0f);

    // Each value is limited on its own: 12 V and -12 V are held as 10 V and -10 V, while 1 V
    // passes unchanged.
    const float three[3] = {12.0f, -12.0f, 1.0f};
    labIO.WriteDACs(1, three, 3);
    EXPECT_NEAR(HeldVolts("Dev1", 0), 10.0, 1e-9);
    EXPECT_NEAR(HeldVolts("Dev1", 1), -10.0, 1e-9);
    EXPECT_NEAR(HeldVolts("Dev1", 2), 1.0, 1e-9);
    EXPECT_EQ(labIO.DACOutState[1][0], 12.0f);
    EXPECT_EQ(labIO.DACOutState[1][1], -12.0f);
    EXPECT_TRUE(reports->messages.empty());

    // One more than the sixteen that a call accepts. The value 4 V differs from all that is held
    // or recorded, so a partial write would be noticed.
    std::vector<float> seventeen(17, 4.0f);
    labIO.WriteDACs(1, seventeen.data(), 17);
    ASSERT_EQ(reports->messages.size(), 1u);
    EXPECT_EQ(labIO.DACOutState[1][0], 12.0f); // refused whole: nothing recorded, nothing written
    EXPECT_NEAR(HeldVolts("Dev1", 0), 10.0, 1e-9);
}

TEST_F(Outputs, LinesOfPortZeroKeepTheirRememberedState)
{
    OpenBoard("x-series"); // 32 lines
    const struct {
        bool on;
        std::int32_t bit;
        long long port;
    } steps[] = {
        {true, 3, 8}, {true, 0, 9}, {false, 3, 1}, {true, 35, 9}, {false, -29, 1}, {true, 31, 0x80000001LL},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.bit);
        labIO.WriteBit(1, s.on, s.bit);
        EXPECT_EQ(sim.GetDigitalPort("Dev1"), s.port);
        EXPECT_EQ(static_cast<std::uint32_t>(labIO.DigOutState[1]), static_cast<std::uint32_t>(s.port));
    }
    labIO.WriteToDigitalOutPutPort(1, 0x5A);
    EXPECT_EQ(sim.GetDigitalPort("Dev1"), 0x5A);
    EXPECT_EQ(labIO.DigOutState[1], 0x5A);
    labIO.WriteToDigitalOutPutPort(2, 0x7); // no device 2: remembered only
    EXPECT_EQ(labIO.DigOutState[2], 0x7);
    // A device number out of range is ignored without a message.
    labIO.WriteBit(11, true, 1);
    EXPECT_TRUE(reports->messages.empty());
}

TEST_F(Outputs, PatternFollowsTheOutputClockUntilReplacedOrOverruled)
{
    const struct {
        const char* name;
        bool circular;
        std::vector<long long> ports; // port 0 after each of six updates
    } cases[] = {
        {"repeating", true, {1, 2, 4, 8, 1, 2}},
        {"once", false, {1, 2, 4, 8, 8, 8}},
    };
    const std::int32_t pattern[4] = {1, 2, 4, 8};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenBoard("x-series");
        std::vector<std::int16_t> wave(2000, 0);
        // The pattern is clocked by the output stream of the device, so without this stream the
        // updates would not move it on.
        ASSERT_TRUE(StartOutput(wave, true));
        ASSERT_TRUE(labIO.MemoryToDIG(1, pattern, 4, UpdateInterval, c.circular, false, 1));
        EXPECT_TRUE(labIO.DIGActive[1]);
        std::vector<long long> ports;
        for (int i = 0; i < 6; ++i) {
            AdvanceUpdates(1);
            ports.push_back(sim.GetDigitalPort("Dev1"));
        }
        EXPECT_EQ(ports, c.ports);
        EXPECT_TRUE(reports->messages.empty());
        TearDown();
    }

    OpenBoard("x-series");
    std::vector<std::int16_t> wave(2000, 0);
    ASSERT_TRUE(StartOutput(wave, true));
    ASSERT_TRUE(labIO.MemoryToDIG(1, pattern, 4, UpdateInterval, true, false, 1));
    AdvanceUpdates(2);
    const std::int32_t replacement[4] = {16, 32, 64, 128};
    // Replaces the values but keeps the place: two updates have been played, so the next one takes
    // the third value. Two more give 128 and then, after the wrap, 16.
    labIO.UpdateDIGBuffer(1, replacement, 4);
    AdvanceUpdates(1);
    EXPECT_EQ(sim.GetDigitalPort("Dev1"), 64); // the third place of the new pattern
    AdvanceUpdates(2);
    EXPECT_EQ(sim.GetDigitalPort("Dev1"), 16);

    // A static write ends the pattern: the port then keeps the written state.
    const TaskHandle patternTask = labIO.DIGTask[1];
    // The write builds on the remembered line state and not on what the pattern left on the port.
    // The result is 1; with the pattern's 16 carried over it would be 17.
    labIO.WriteBit(1, true, 0);
    EXPECT_FALSE(labIO.DIGActive[1]);
    EXPECT_NE(daqmx::DAQmxClearTask(patternTask), 0);
    EXPECT_EQ(sim.GetDigitalPort("Dev1"), 1);
    // The output stream still runs here, so a pattern left alive would change the port during
    // these updates.
    AdvanceUpdates(3);
    EXPECT_EQ(sim.GetDigitalPort("Dev1"), 1);

    ASSERT_TRUE(labIO.MemoryToDIG(1, pattern, 4, UpdateInterval, true, false, 1));
    EXPECT_FALSE(labIO.StopDIG(1));
    EXPECT_FALSE(labIO.DIGActive[1]);
    // Stopping a pattern that has already ended does nothing and reports nothing.
    EXPECT_FALSE(labIO.StopDIG(1));
    EXPECT_TRUE(reports->messages.empty());
}

} // namespace
