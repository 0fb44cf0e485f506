// Start triggers through the acquisition layer: the terminals discovery finds,
// and an output stream (with the input on its clock) armed on an edge.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/daq/DaqTestSupport.h"

namespace {

using StartTrigger = LabIOTest;

TEST_F(StartTrigger, DiscoveryListsEachDevicesTerminals)
{
    OpenBoard("x-series");
    EXPECT_TRUE(labIO.HasTerminal(1, "PFI0"));
    // The lookup ignores case: a lower-case query still finds the terminal.
    EXPECT_TRUE(labIO.HasTerminal(1, "pfi15"));
    EXPECT_FALSE(labIO.HasTerminal(1, "PFI16"));
    // Terminals belong to their device number. One board is open, as device 1, so the same name
    // asked of device 2 finds nothing.
    EXPECT_FALSE(labIO.HasTerminal(2, "PFI0"));
    labIO.Close();
    OpenBoard("usb-600x");
    EXPECT_TRUE(labIO.HasTerminal(1, "PFI0"));
    EXPECT_FALSE(labIO.HasTerminal(1, "PFI1"));
}

TEST_F(StartTrigger, ArmedStreamMovesNothingUntilItsEdge)
{
    OpenBoard();
    std::vector<std::int16_t> wave(2000, 1000);
    std::int16_t samples[4000] = {};
    std::int64_t first = 0, last = 0;
    labIO.StartTrigger[1] = {"PFI0", false};
    // The input is started first but runs on the output's clock, so it has to stay empty until the
    // edge as well.
    ASSERT_TRUE(StartInput(0b1, 1000, false));
    ASSERT_TRUE(labIO.MemoryToDAC(1, wave.data(), 2, 1000, 1000, UpdateInterval, false, true, 1));
    AdvanceUpdates(500);
    EXPECT_FALSE(labIO.GetADCSamples(1, samples, first, last));
    EXPECT_EQ(HeldVolts("Dev1", 0), 0.0);
    EXPECT_TRUE(std::isnan(sim.GetOutputStartTime("Dev1")));

    ASSERT_EQ(sim.TriggerEdge("PFI0", -1, 0), 0);
    AdvanceUpdates(100);
    EXPECT_TRUE(labIO.GetADCSamples(1, samples, first, last));
    // Both ends of the range count, hence the + 1. The 500 updates that passed before the edge
    // must not appear here, only the 100 after it.
    EXPECT_EQ(last - first + 1, 100);
    EXPECT_NEAR(HeldVolts("Dev1", 0), CodeVolts(1000), 1e-3);
    EXPECT_TRUE(reports->messages.empty());
}

TEST_F(StartTrigger, TerminalTheBoardLacksIsTheStreamsFault)
{
    OpenBoard("usb-600x");
    std::vector<std::int16_t> wave(2000, 100);
    labIO.StartTrigger[1] = {"PFI7", true};
    TLabIO::CallerTellsFaults callerTells(labIO);
    // The refused start must leave device 1 inactive, because the second call below reuses the
    // same device and wave and has to succeed.
    EXPECT_FALSE(labIO.MemoryToDAC(1, wave.data(), 2, 1000, 1000, 1e-3, false, true, 1));
    EXPECT_EQ(labIO.LastFault().Call, "DAQmxCfgDigEdgeStartTrig");
    EXPECT_FALSE(labIO.DACActive[1]);
    // Without ExternalTrigger the same stream starts at once.
    EXPECT_TRUE(labIO.MemoryToDAC(1, wave.data(), 2, 1000, 1000, 1e-3, false, false, 1));
}

} // namespace
