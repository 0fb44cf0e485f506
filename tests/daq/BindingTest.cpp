// Run-time binding: the program finds every entry point of the library it
// loads, says which ones an older library lacks, and survives no library.
#include <gtest/gtest.h>

#include "daq/LabIOUnit.h"
#include "daq/nidaqmxlib.h"
#include "tests/daq/DaqTestSupport.h"

namespace {

// The entry-point list macro applies its argument to each name it holds, so the count follows that
// list by itself. The parameter lists are passed along but not used here.
int CountBoundEntryPoints()
{
    int bound = 0;
#define KESTRAVA_COUNT_BOUND(name, params) bound += daqmx::name != nullptr ? 1 : 0;
    KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_COUNT_BOUND)
#undef KESTRAVA_COUNT_BOUND
    return bound;
}

// The bound pointers are globals that outlive a test. Nulling them first means that a later count
// shows only what the next binding found, not what an earlier test left behind.
void ClearEntryPoints()
{
#define KESTRAVA_CLEAR_BOUND(name, params) daqmx::name = nullptr;
    KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_CLEAR_BOUND)
#undef KESTRAVA_CLEAR_BOUND
}

TEST(Binding, SimulatedBoardProvidesEveryEntryPointWithoutMessages)
{
    RecordedReports reports;
    ClearEntryPoints();
    UseSimulatedBoard();
    LibraryHandle handle = nullptr;
    ASSERT_TRUE(LoadNIDAQmxLibrary(handle, RecordingSink(reports)));
    EXPECT_EQ(CountBoundEntryPoints(), 119);
    EXPECT_TRUE(reports.messages.empty());
    UnloadNIDAQmxLibrary(handle);
}

TEST(Binding, OlderLibraryNamesItsMissingEntryPointOncePerBinding)
{
    RecordedReports reports;
    ClearEntryPoints();
    SetNIDAQmxLibraryPath(KESTRAVA_SIM_OLD_LIBRARY);
    TLabIO labIO{RecordingSink(reports)};
    labIO.SetNIDAQAPI(1); // binds
    labIO.SetNIDAQAPI(1); // closes, unloads, binds again
    const std::string expected = "libkestrava_simdaq_old.so- DAQmxGetWriteCurrWritePos not found";
    // Two bindings with one missing entry point each give two identical messages, so the report is
    // neither repeated within a binding nor suppressed on the second.
    ASSERT_EQ(reports.messages.size(), 2u);
    EXPECT_EQ(reports.messages[0], expected);
    EXPECT_EQ(reports.messages[1], expected);
    EXPECT_TRUE(labIO.LibraryLoaded);
    EXPECT_EQ(daqmx::DAQmxGetWriteCurrWritePos, nullptr);
    // One missing name does not stop the load: its pointer stays null and the others are bound,
    // 119 - 1 = 118.
    EXPECT_EQ(CountBoundEntryPoints(), 118);
}

TEST(Binding, MissingLibraryFailsSilentlyAndTheLayerLogsIt)
{
    RecordedReports reports;
    SetNIDAQmxLibraryPath("/nonexistent/libnidaqmx.so");
    LibraryHandle handle = nullptr;
    EXPECT_FALSE(LoadNIDAQmxLibrary(handle, RecordingSink(reports)));
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(reports.messages.empty());

    TLabIO labIO{RecordingSink(reports)};
    EXPECT_FALSE(labIO.Open());
    EXPECT_EQ(labIO.NumDevices, 0);
    ASSERT_EQ(reports.logLines.size(), 1u);
    EXPECT_EQ(reports.logLines[0], "NIDAQ-MX library (libnidaqmx.so) not found!");
    EXPECT_TRUE(reports.messages.empty());
    TPortList ports;
    labIO.GetAOPorts(ports);
    // Without a board the list still offers its "None" entry, so a caller has something to select.
    // Its value, 200, is TLabIO::NoResource.
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].Name, "None");
    EXPECT_EQ(ports[0].Value, 200);
}

TEST(Binding, CloseThenOpenBindsAgain)
{
    RecordedReports reports;
    UseSimulatedBoard();
    TLabIO labIO{RecordingSink(reports)};
    ASSERT_TRUE(labIO.Open());
    labIO.Close();
    EXPECT_FALSE(labIO.LibraryLoaded);
    EXPECT_EQ(labIO.LibraryHnd, nullptr);
    ASSERT_TRUE(labIO.Open());
    EXPECT_TRUE(labIO.LibraryLoaded);
    EXPECT_GE(labIO.NumDevices, 1);
    EXPECT_EQ(CountBoundEntryPoints(), 119);
}

// A false result from Open can also mean that the layer was already open, so BoardsInitialised is
// what tells this apart from a failed start.
TEST(Binding, SecondOpenAfterSuccessDoesNothing)
{
    RecordedReports reports;
    UseSimulatedBoard();
    TLabIO labIO{RecordingSink(reports)};
    ASSERT_TRUE(labIO.Open());
    EXPECT_FALSE(labIO.Open());
    EXPECT_TRUE(labIO.BoardsInitialised);
}

} // namespace
