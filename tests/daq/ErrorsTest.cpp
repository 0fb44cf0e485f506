// Library statuses shown in the library's own words, the floating-point guard
// around library calls, and operations whose entry point the library lacks.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cfenv>
#include <functional>

#include "daq/FPUGuard.h"
#include "daq/nidaqmxlib.h"
#include "tests/daq/DaqTestSupport.h"

namespace {

using Errors = LabIOTest;

std::string LibraryText(std::int32_t status)
{
    // The array starts zeroed and the library is told of 511 of its 512 bytes, so the text stays
    // terminated even if the library fills its whole share.
    char text[512] = {};
    daqmx::DAQmxGetErrorString(status, text, 511);
    return text;
}

TEST_F(Errors, StatusesAreShownInTheLibrarysWords)
{
    OpenBoard("x-series");
    // In NI-DAQmx a negative status is an error and a positive one a warning. Both kinds must be
    // shown, while 0, checked after the loop, stays silent.
    const std::int32_t statuses[] = {-209003, -209018, 209003, 1};
    for (std::int32_t status : statuses) {
        reports->messages.clear();
        labIO.CheckError(status);
        ASSERT_EQ(reports->messages.size(), 1u) << status;
        // The library's text, with its extended details when it has them for this status.
        EXPECT_EQ(reports->messages[0].rfind(LibraryText(status), 0), 0u) << reports->messages[0];
        // An empty library text would match the start of any message, so the prefix check above
        // needs this one beside it.
        EXPECT_FALSE(reports->messages[0].empty());
    }
    reports->messages.clear();
    labIO.CheckError(0);
    EXPECT_TRUE(reports->messages.empty());
}

TEST_F(Errors, OperationCarriesOnAfterAReportedStatus)
{
    OpenBoard("x-series");
    // One write fails. The remembered state still becomes 5 while the port stays at 0, so the two
    // differ until the next write that succeeds.
    sim.FailCall("DAQmxWriteDigitalScalarU32", 1);
    labIO.WriteToDigitalOutPutPort(1, 5);
    ASSERT_EQ(reports->messages.size(), 1u);
    EXPECT_EQ(labIO.DigOutState[1], 5);
    EXPECT_EQ(sim.GetDigitalPort("Dev1"), 0);
    // The task was still cleared: the next write goes through without a word.
    labIO.WriteToDigitalOutPutPort(1, 6);
    EXPECT_EQ(reports->messages.size(), 1u);
    EXPECT_EQ(sim.GetDigitalPort("Dev1"), 6);
}

TEST(FPUGuard, MasksEverythingAndPutsBackTheMaskSavedFirst)
{
    FPUGuardState guard;
    // feenableexcept adds to the traps already enabled, so the exact comparison after Restore
    // relies on the thread starting with none.
    feenableexcept(FE_DIVBYZERO);
    guard.Mask();
    EXPECT_TRUE(guard.SavedOnce());
    EXPECT_EQ(fegetexcept(), 0);
    guard.Restore();
    EXPECT_EQ(fegetexcept(), FE_DIVBYZERO);

    // Later changes of the caller's mask are not saved again.
    feenableexcept(FE_INVALID);
    // The caller's mask is now divide-by-zero plus invalid, yet Restore goes back to
    // divide-by-zero alone, because the second Mask keeps the value saved first.
    guard.Mask();
    EXPECT_EQ(fegetexcept(), 0);
    guard.Restore();
    EXPECT_EQ(fegetexcept(), FE_DIVBYZERO);
    // The trap mask belongs to the thread and would outlive this test, so it is cleared here.
    fedisableexcept(FE_ALL_EXCEPT);
}

TEST_F(Errors, LibraryCallsRunWithExceptionsMaskedAndTheCallersMaskReturns)
{
    const int traps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
    feenableexcept(traps);
    OpenBoard("x-series");
    EXPECT_EQ(fegetexcept(), traps);

    // A status reported in the middle of an operation is reported inside the guard.
    std::vector<int> masksWhileReporting;
    // Records the trap mask in force while a message is shown. It cannot be seen from outside,
    // since the caller's mask is back once WriteDAC returns.
    reports->whenShown = [&] { masksWhileReporting.push_back(fegetexcept()); };
    sim.FailCall("DAQmxCreateAOVoltageChan", 1);
    labIO.WriteDAC(1, 1.0f, 0);
    EXPECT_EQ(fegetexcept(), traps);
    // Traps and callback are removed before the ASSERT, which may leave the test early; the
    // callback also refers to a vector local to this test.
    fedisableexcept(FE_ALL_EXCEPT);
    reports->whenShown = nullptr;
    ASSERT_FALSE(masksWhileReporting.empty());
    EXPECT_EQ(masksWhileReporting[0], 0);
}

struct MissingCase {
    const char* entryPoint;
    // Address of the variable that holds the entry point, so that the test can null it and put it
    // back.
    void** pointer;
    // Runs twice per case, so it must cope with the state its first run left.
    std::function<void(LabIOTest&, TLabIO&)> operation;
    std::function<void(LabIOTest&, TLabIO&)> check; // the operation did nothing
};

// The lambdas in the case table are not members of the fixture, so they need these helpers to be
// public. Their static_cast from LabIOTest is valid because TEST_F derives the running test from
// this class.
class MissingEntryPoint : public LabIOTest {
public:
    using LabIOTest::AdvanceUpdates;
    using LabIOTest::HeldVolts;
    using LabIOTest::sim;
    using LabIOTest::StartInput;
    using LabIOTest::StartOutput;
};

// Fills the first two fields of a MissingCase from one name, so the text and the pointer cannot
// disagree.
#define KESTRAVA_POINTER(name) #name, reinterpret_cast < void**>(&daqmx::name)

TEST_F(MissingEntryPoint, OperationDoesNothingAndNamesItOnce)
{
    const MissingCase cases[] = {
        {KESTRAVA_POINTER(DAQmxWriteAnalogF64), [](LabIOTest&, TLabIO& io) { io.WriteDAC(1, 2.5f, 0); },
         [](LabIOTest& t, TLabIO& io) {
             EXPECT_EQ(static_cast<MissingEntryPoint&>(t).HeldVolts("Dev1", 0), 0.0);
             EXPECT_EQ(io.DACOutState[1][0], 2.5f);
         }},
        {KESTRAVA_POINTER(DAQmxWriteDigitalScalarU32), [](LabIOTest&, TLabIO& io) { io.WriteBit(1, true, 3); },
         [](LabIOTest& t, TLabIO&) { EXPECT_EQ(static_cast<MissingEntryPoint&>(t).sim.GetDigitalPort("Dev1"), 0); }},
        {KESTRAVA_POINTER(DAQmxCfgSampClkTiming),
         [](LabIOTest& t, TLabIO&) { EXPECT_FALSE(static_cast<MissingEntryPoint&>(t).StartInput(1, 10, false)); },
         [](LabIOTest&, TLabIO& io) { EXPECT_FALSE(io.ADCActive[1]); }},
        {KESTRAVA_POINTER(DAQmxStartTask),
         [](LabIOTest& t, TLabIO&) {
             static std::vector<std::int16_t> wave(200, 0);
             EXPECT_FALSE(static_cast<MissingEntryPoint&>(t).StartOutput(wave, true));
         },
         [](LabIOTest&, TLabIO& io) { EXPECT_FALSE(io.DACActive[1]); }},
        {KESTRAVA_POINTER(DAQmxReadAnalogScalarF64),
         [](LabIOTest&, TLabIO& io) { EXPECT_EQ(io.ReadADC(1, 0, 10.0f), 0); }, [](LabIOTest&, TLabIO&) {}},
        {KESTRAVA_POINTER(DAQmxGetSampClkRate),
         [](LabIOTest&, TLabIO& io) {
             // With the entry point bound, this board turns 0.5 us into 0.84 us; without it the
             // interval must come back unchanged.
             double interval = 0.5e-6;
             io.CheckSamplingInterval(1, interval, 1);
             EXPECT_EQ(interval, 0.5e-6);
         },
         [](LabIOTest&, TLabIO&) {}},
        {KESTRAVA_POINTER(DAQmxReadBinaryI16),
         [](LabIOTest& t, TLabIO& io) {
             auto& test = static_cast<MissingEntryPoint&>(t);
             static std::vector<std::int16_t> wave(2000, 0);
             // Only the first of the two runs starts the streams; the second drains the same ones.
             if (!io.ADCActive[1]) {
                 test.StartInput(1, 10, false);
                 test.StartOutput(wave, true);
             }
             test.AdvanceUpdates(2);
             std::int16_t buffer[10];
             std::int64_t first = -1, last = -1;
             EXPECT_FALSE(io.GetADCSamples(1, buffer, first, last));
             EXPECT_EQ(first, -1);
         },
         [](LabIOTest&, TLabIO& io) { EXPECT_FALSE(io.GetADCSamplesInUse); }},
        {KESTRAVA_POINTER(DAQmxSetWriteRelativeTo),
         [](LabIOTest&, TLabIO& io) {
             const std::int32_t pattern[2] = {1, 2};
             io.DIGActive[1] = true; // the check comes before any call on the task
             io.UpdateDIGBuffer(1, pattern, 2);
             // The flag was set by hand with no pattern task behind it, so it is cleared before
             // the board is closed.
             io.DIGActive[1] = false;
         },
         [](LabIOTest&, TLabIO&) {}},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.entryPoint);
        OpenBoard("x-series");
        // Kept so that the entry point is back in place before the check and TearDown, which use
        // the library too.
        void* const bound = *c.pointer;
        *c.pointer = nullptr;
        c.operation(*this, labIO);
        // The second run must add no message: the comparison below accepts exactly one.
        c.operation(*this, labIO);
        *c.pointer = bound;
        c.check(*this, labIO);
        const std::string expected = std::string("libkestrava_simdaq.so lacks ") + c.entryPoint +
                                     ": the operation that needs it was not carried out.";
        EXPECT_EQ(reports->messages, std::vector<std::string>{expected});
        TearDown();
    }
}

// The older library lacks one entry point that no operation needs: a whole
// scan runs on it without a word beyond the binder's report.
TEST(OlderLibrary, ScanRunsWithoutTheMissingEntryPoint)
{
    // Declared before labIO and so destroyed after it, which keeps the record alive for as long as
    // labIO can report.
    RecordedReports reports;
    SetNIDAQmxLibraryPath(KESTRAVA_SIM_OLD_LIBRARY);
    setenv("KESTRAVA_SIM_CLOCK", "virtual", 1);
    TLabIO labIO{RecordingSink(reports)};
    ASSERT_TRUE(labIO.Open());
    auto advance =
        reinterpret_cast<decltype(&KestravaSim_AdvanceTime)>(dlsym(labIO.LibraryHnd, "KestravaSim_AdvanceTime"));
    ASSERT_NE(advance, nullptr);
    ASSERT_EQ(reports.messages.size(), 1u); // "... DAQmxGetWriteCurrWritePos not found"

    bool inUse[4] = {true, true, false, false};
    std::int32_t ranges[4] = {}, list[4];
    std::int32_t count = 0;
    std::vector<std::int16_t> wave(2000, 0), samples(200);
    ASSERT_TRUE(labIO.ADCToMemoryExtScan(1, inUse, ranges, list, count, 100, false, 1));
    ASSERT_TRUE(labIO.MemoryToDAC(1, wave.data(), 2, 1000, 1000, 10e-6, false, false, 1));
    // 50 us at 10 us per update brings five scans of two inputs: ten values, well within the 200
    // that samples holds.
    if (advance(50e-6) != 0) GTEST_SKIP() << "the older board runs on the real clock";
    std::int64_t first = 0, last = 0;
    EXPECT_TRUE(labIO.GetADCSamples(1, samples.data(), first, last));
    labIO.WriteDAC(1, 0.0f, 0);
    labIO.WriteBit(1, true, 2);
    labIO.Close();
    EXPECT_EQ(reports.messages.size(), 1u);
}

} // namespace
