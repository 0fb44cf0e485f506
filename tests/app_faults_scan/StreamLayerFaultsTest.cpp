// The acquisition layer under failing calls: a stream that cannot be set up is
// refused with one report and leaves nothing running; a refill the board
// refuses is sent again, so the mirrors skip no part of the waveform, and the
// failure is kept for the scan to act on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/daq/DaqTestSupport.h"

namespace {
using StreamFaults = LabIOTest;

struct Scan {
    std::int16_t x, y;
};
} // namespace

TEST_F(StreamFaults, StreamStartThatFailsIsReportedOnceAndLeavesNothingRunning)
{
    std::vector<std::int16_t> wave{1000, -1000, 2000, -2000, 3000, -3000};
    const struct {
        const char* entryPoint;
        bool output; // the failure hits the output start (the input runs already)
    } cases[] = {
        {"DAQmxCreateTask", false},      {"DAQmxCreateAIVoltageChan", false}, {"DAQmxCfgSampClkTiming", false},
        {"DAQmxStartTask", false},       {"DAQmxCreateTask", true},           {"DAQmxCreateAOVoltageChan", true},
        {"DAQmxCfgSampClkTiming", true}, {"DAQmxWriteBinaryI16", true},       {"DAQmxStartTask", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entryPoint) + (c.output ? " (output)" : " (input)"));
        OpenBoard("x-series");
        if (c.output) {
            ASSERT_TRUE(StartInput(0b0001, 100, false));
        }
        sim.FailCall(c.entryPoint, 1);
        const bool started = c.output ? StartOutput(wave, false) : StartInput(0b0011, 100, false);
        EXPECT_FALSE(started);
        EXPECT_EQ(reports->messages.size(), 1u);
        EXPECT_EQ(c.output ? labIO.DACActive[1] : labIO.ADCActive[1], false);
        EXPECT_EQ(c.output ? labIO.DACTask[1] : labIO.ADCTask[1], nullptr);
        // Nothing was left half set up: the same start now succeeds without a word.
        EXPECT_TRUE(c.output ? StartOutput(wave, false) : StartInput(0b0011, 100, false));
        EXPECT_EQ(reports->messages.size(), 1u);
        TearDown();
    }
}

TEST_F(StreamFaults, RefusedRefillIsSentAgainAndKeptForTheScan)
{
    // A repeating waveform a, b, c fills the board's buffer; each update frees
    // one place. The refill after the first update is refused.
    const Scan a{1000, -1000}, b{2000, -2000}, c{3000, -3000};
    std::vector<std::int16_t> wave{a.x, a.y, b.x, b.y, c.x, c.y};
    OpenBoard("x-series");
    ASSERT_TRUE(StartInput(0b0001, 100, false));
    ASSERT_TRUE(StartOutput(wave, true));
    EXPECT_FALSE(labIO.StreamFault[1].Present());
    sim.FailCall("DAQmxWriteBinaryI16", 1);
    std::string played;
    for (int update = 0; update < 7; ++update) {
        AdvanceUpdates(1);
        std::int16_t samples[200];
        std::int64_t first = 0, last = 0;
        ASSERT_TRUE(labIO.GetADCSamples(1, samples, first, last));
        const double x = HeldVolts("Dev1", 0), y = HeldVolts("Dev1", 1);
        char name = '?';
        for (const auto& [scan, label] : {std::pair{a, 'a'}, std::pair{b, 'b'}, std::pair{c, 'c'}}) {
            if (std::abs(x - CodeVolts(scan.x)) < 1e-6 && std::abs(y - CodeVolts(scan.y)) < 1e-6) name = label;
        }
        played += name;
    }
    EXPECT_EQ(played, "abcabca");
    EXPECT_TRUE(labIO.StreamFault[1].Present()); // kept for the scan, which ends and says so
    EXPECT_TRUE(reports->messages.empty());      // the layer itself says nothing every tick
    // A new stream starts clean.
    ASSERT_TRUE(StartInput(0b0001, 100, false));
    ASSERT_TRUE(StartOutput(wave, true));
    EXPECT_FALSE(labIO.StreamFault[1].Present());
}

TEST_F(StreamFaults, SamplingIntervalWithoutATaskStaysAsAskedAndIsReportedOnce)
{
    for (const char* entryPoint : {"DAQmxCreateTask", "DAQmxCreateAIVoltageChan"}) {
        SCOPED_TRACE(entryPoint);
        OpenBoard("x-series");
        sim.FailCall(entryPoint, 1);
        double interval = 0.5e-6;
        labIO.CheckSamplingInterval(1, interval, 1);
        EXPECT_EQ(interval, 0.5e-6);
        EXPECT_EQ(reports->messages.size(), 1u);
        EXPECT_EQ(labIO.ADCTask[1], nullptr);
        TearDown();
    }
}
