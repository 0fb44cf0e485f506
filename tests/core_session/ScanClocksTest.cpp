// Clocks out through the real binding of the simulated board: every edge of
// the frame and line clocks falls on the sample where its frame or line
// begins, the lines are low once the scan ends, and clock choices the board or
// the other outputs cannot take are refused with the reason.
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "tests/core_session/ScanSessionFixture.h"
#include "tests/sim_board/SimulatedMicroscope.h"

namespace {

// Bit positions in the port value, used both as the lines chosen for the clocks and as shift
// counts in the masks. They differ because one line chosen for two clocks is refused.
constexpr int FrameLine = 1, LineLine = 2, ScanningLine = 3;

struct PortChange {
    long long stream, sample;
    std::uint32_t value;
};

class ScanClocks : public ScanSessionTest {
protected:
    // Asks the simulator twice: with null buffers and no room it gives the number of entries, then
    // three parallel arrays of that size are filled and joined into one list.
    std::vector<PortChange> History()
    {
        using Get = long long (*)(const char*, long long*, long long*, std::uint32_t*, long long);
        const Get get = SimulatorFunction<Get>(simulator_, "KestravaSim_GetPortHistory");
        const long long n = get("Dev1", nullptr, nullptr, nullptr, 0);
        std::vector<long long> streams(static_cast<std::size_t>(n)), samples(static_cast<std::size_t>(n));
        std::vector<std::uint32_t> values(static_cast<std::size_t>(n));
        get("Dev1", streams.data(), samples.data(), values.data(), n);
        std::vector<PortChange> history;
        for (long long i = 0; i < n; ++i) history.push_back({streams[i], samples[i], values[i]});
        return history;
    }
    // Per stream, the samples at which `line` rises.
    std::map<long long, std::vector<long long>> RisingEdges(const std::vector<PortChange>& history, int line)
    {
        std::map<long long, std::vector<long long>> edges;
        std::map<long long, bool> high;
        for (const PortChange& c : history) {
            const bool now = (c.value >> line) & 1u;
            if (now && !high[c.stream]) edges[c.stream].push_back(c.sample);
            high[c.stream] = now;
        }
        // A stream in which the line never rises has no key here, so at() throws for it and size()
        // counts only streams with a rise.
        return edges;
    }
    long long Port()
    {
        return SimulatorFunction<long long (*)(const char*)>(simulator_, "KestravaSim_GetDigitalPort")("Dev1");
    }
};

TEST_F(ScanClocks, OverAHundredFramesEveryEdgeFallsOnTheSampleWhereItsFrameOrLineBegins)
{
    settings_.FastFrameWidth = 100;
    settings_.FastFrameHeight = 10;
    settings_.Clocks.FrameLine = FrameLine;
    settings_.Clocks.LineLine = LineLine;
    settings_.Clocks.ScanningLine = ScanningLine;
    ScanRequest request = Request();
    request.NumAverages = 100;
    ASSERT_TRUE(Start(request));
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(observer_.ended.size(), 1u);
    ASSERT_EQ(observer_.ended[0].End, ScanEnd::Completed) << observer_.ended[0].Reason;

    const std::vector<PortChange> history = History();
    const long long lineScans = session_->SamplesPerLine();
    const int lines = session_->LinesInFrame();
    std::vector<long long> lineStarts;
    // The frame's first and last lines are left out, since no line clock edge is expected on them:
    // with 12 lines in a frame, l runs from 1 to 10.
    for (int l = 1; l + 1 < lines; ++l) lineStarts.push_back(l * lineScans);
    const auto frames = RisingEdges(history, FrameLine);
    const auto lineEdges = RisingEdges(history, LineLine);
    const auto scanning = RisingEdges(history, ScanningLine);
    // The averages go out back to back: a frame begins every frame's scans of
    // the stream, however many streams carry them.
    const long long frameScans = session_->WaveformSamples();
    std::size_t framesSeen = 0;
    for (const auto& [stream, edges] : frames) {
        SCOPED_TRACE(stream);
        std::vector<long long> frameStarts, lineStartsInStream;
        // The expected lists are as long as the number of rises found, so comparing them checks
        // where frames begin but not whether the last ones are missing. The sum in framesSeen
        // settles that.
        for (std::size_t f = 0; f < edges.size(); ++f) {
            frameStarts.push_back(static_cast<long long>(f) * frameScans);
            for (const long long l : lineStarts) lineStartsInStream.push_back(frameStarts.back() + l);
        }
        EXPECT_EQ(edges, frameStarts);
        // A single rise at the stream's first sample means that this line does not pulse with each
        // frame as the frame clock does.
        EXPECT_EQ(scanning.at(stream), std::vector<long long>{0});
        EXPECT_EQ(lineEdges.at(stream), lineStartsInStream);
        framesSeen += edges.size();
    }
    EXPECT_EQ(framesSeen, 100u);
    // The mask is 2 + 4 + 8 = 14, so the port's other lines may have any level.
    EXPECT_EQ(Port() & ((1 << FrameLine) | (1 << LineLine) | (1 << ScanningLine)), 0);
}

TEST_F(ScanClocks, ForwardOrReturnLinesAloneAsChosen)
{
    for (const int kinds : {1, 2}) {
        SCOPED_TRACE(kinds);
        // The check for a single stream below looks at the whole port history, so each pass runs
        // on a newly opened instrument.
        OpenInstrument();
        settings_.FastFrameWidth = 100;
        settings_.FastFrameHeight = 10;
        settings_.Clocks.LineLine = LineLine;
        settings_.Clocks.LineKinds = kinds;
        ASSERT_TRUE(Start(Request()));
        ASSERT_TRUE(RunUntilIdle());
        std::vector<long long> expected;
        for (int l = 1; l + 1 < session_->LinesInFrame(); ++l)
            if ((l % 2 == 0) == (kinds == 1)) expected.push_back(l * session_->SamplesPerLine());
        const auto edges = RisingEdges(History(), LineLine);
        ASSERT_EQ(edges.size(), 1u);
        EXPECT_EQ(edges.begin()->second, expected);
    }
}

TEST_F(ScanClocks, FaultDuringATriggeredScanLeavesTheClocksLowTheMirrorsParkedAndThePMTsOff)
{
    settings_.Clocks.FrameLine = FrameLine;
    settings_.Clocks.ScanningLine = ScanningLine;
    settings_.Trigger.Terminal = "PFI0";
    ASSERT_TRUE(Start(Request()));
    RunTicks(2);
    // Shows that the scan is armed and held by the trigger; without this, the low line checked
    // next could just mean that nothing had been set up yet.
    ASSERT_TRUE(session_->WaitingForTrigger());
    EXPECT_EQ(Port() & (1 << ScanningLine), 0); // nothing leaves before the edge
    ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*, double, int)>(simulator_, "KestravaSim_TriggerEdge")("PFI0",
                                                                                                              -1, 1),
              0);
    RunTicks(3);
    ASSERT_TRUE(session_->Scanning());
    // The line must be seen high first, or the low level checked after the fault would also hold
    // for a clock that never rose.
    ASSERT_NE(Port() & (1 << ScanningLine), 0);
    // The failing read turns a running scan into a fault. The failure is taken away again before
    // the parked state is examined.
    FailCalls("DAQmxReadBinaryI16", -1);
    ASSERT_TRUE(RunUntilIdle());
    FailCalls("DAQmxReadBinaryI16", 0);
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
    EXPECT_EQ(Port() & ((1 << FrameLine) | (1 << ScanningLine)), 0);
    ExpectStoppedAndParked();
}

TEST_F(ScanClocks, ChoicesTheBoardOrTheOtherOutputsCannotTakeAreRefused)
{
    const struct {
        const char* name;
        // Filled by position: the lines of the frame, line and section clocks come first, and -1
        // leaves a clock without a line.
        ClockOutputSettings clocks;
        int laserLine; // a laser's on/off line (-1: none)
        const char* reason;
    } cases[] = {
        {"line beyond the port", {9, -1, -1, -1, 0}, -1,
         "the frame clock's line 9 is not a line of the board's port 0 (it has lines 0 to 7)"},
        {"one line for two clocks", {2, 2, -1, -1, 0}, -1, "the frame clock's line 2 is chosen for the line clock too"},
        {"a laser's line", {-1, -1, 4, -1, 0}, 4, "the section clock's line 4 switches a laser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a copy, so one case's clocks or laser line do not carry over into the
        // next.
        ScanSettings settings = settings_;
        settings.Clocks = c.clocks;
        // Resource entries of Dev1: AI, 8 AO, then the port-0 lines.
        if (c.laserLine >= 0) settings.StoredLasers.Line[0].ActiveControl = 9 + c.laserLine;
        std::string refusal;
        // These choices are refused by Start itself, before any tick, and the session stays
        // inactive, so the next case can use it again.
        EXPECT_FALSE(session_->Start(settings, Request(), refusal));
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
        EXPECT_FALSE(session_->Active());
    }
}

TEST_F(ScanClocks, BoardWithoutClockedDigitalOutputRefusesWithTheLibrarysReason)
{
    OpenInstrument("usb-600x");
    settings_.Clocks.FrameLine = FrameLine;
    // Start accepts this scan, unlike the choices refused above: the board's refusal shows up only
    // as the scan runs, so it is reported as a fault through the observer.
    ASSERT_TRUE(Start(Request()));
    ASSERT_TRUE(RunUntilIdle(20));
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
    EXPECT_NE(observer_.ended[0].Reason.find("the board refused the clock outputs (DAQmxCfgSampClkTiming"),
              std::string::npos)
        << observer_.ended[0].Reason;
    EXPECT_FALSE(session_->Active());
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(1), 0.0);
}

} // namespace

// The acquisition record places every frame and line of a section in board
// samples since the start trigger: the line clock, which the board gives out
// on the samples where lines begin, rises where the record says each image
// row's line began, in every frame of the section's stream.
TEST_F(ScanClocks, TheRecordPlacesEveryFramesRowsWhereTheLineClockRises)
{
    constexpr int averages = 3;
    for (const bool bidirectional : {true, false}) {
        SCOPED_TRACE(bidirectional ? "bidirectional" : "forward lines");
        OpenInstrument();
        settings_.FastFrameWidth = 100;
        settings_.FastFrameHeight = 10;
        settings_.BidirectionalScan = bidirectional;
        settings_.Clocks.LineLine = LineLine;
        settings_.Clocks.LineKinds = bidirectional ? 0 : 1; // every line, or the forward ones
        settings_.Trigger.Terminal = "PFI0";
        std::vector<AcquisitionRecord> records;
        // Takes a copy of the record each time a frame is stored; the count checked below expects
        // one call per average.
        observer_.whenStored = [&](int, int) { records.push_back(session_->SectionRecord()); };
        ScanRequest request = Request();
        request.NumAverages = averages;
        ASSERT_TRUE(Start(request));
        for (int tick = 0; tick < 3 && !session_->WaitingForTrigger(); ++tick) session_->Tick();
        ASSERT_TRUE(session_->WaitingForTrigger());
        ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*, double, int)>(simulator_, "KestravaSim_TriggerEdge")(
                      "PFI0", -1, 1),
                  0);
        ASSERT_TRUE(RunUntilIdle());
        ASSERT_EQ(records.size(), std::size_t{averages});
        const AcquisitionRecord& r = records.back();
        EXPECT_EQ(r.BoardSamplesSinceTrigger, 0);
        // Scanned both ways, every line gives an image row; with forward lines alone, rows lie two
        // lines apart.
        EXPECT_EQ(r.RowLineStep, bidirectional ? 1 : 2);
        const auto edges = RisingEdges(History(), LineLine);
        ASSERT_EQ(edges.size(), 1u) << "the averages go out as one stream";
        const std::vector<long long>& rises = edges.begin()->second;
        int rowsMarked = 0;
        for (int frame = 0; frame < averages; ++frame) {
            for (int row = 0; row < session_->FrameHeight(); ++row) {
                const double start = r.BoardSamplesSinceTrigger + frame * r.BoardSamplesPerFrame +
                                     (row + 1) * r.RowLineStep * r.BoardSamplesPerLine;
                // The sum is a double and is rounded to the sample number the history uses. A row
                // counts only if exactly one rise falls on that sample, so a missing or misplaced
                // edge lowers the total below averages times rows.
                rowsMarked += std::count(rises.begin(), rises.end(), std::llround(start)) == 1;
            }
        }
        EXPECT_EQ(rowsMarked, averages * session_->FrameHeight());
    }
}
