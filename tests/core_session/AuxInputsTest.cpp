// Auxiliary inputs through the real binding of the simulated board: each edge
// of a line the board's test pattern drives appears in the section's record on
// the first input sample at or after it, and lines the board cannot sample
// are refused with the reason.
#include <cmath>
#include <vector>

#include "core/RecordJson.h"
#include "core/RecordMetadata.h"
#include "tests/core_session/ScanSessionFixture.h"
#include "tests/sim_board/SimulatedMicroscope.h"

namespace {

class AuxInputs : public ScanSessionTest {
protected:
    void Drive(int line, double firstSeconds, double periodSeconds)
    {
        using Set = int32_t (*)(int, double, double);
        ASSERT_EQ(SimulatorFunction<Set>(simulator_, "KestravaSim_SetAuxInput")(line, firstSeconds, periodSeconds), 0);
    }
    double OutputStart()
    {
        return SimulatorFunction<double (*)(const char*)>(simulator_, "KestravaSim_GetOutputStartTime")("Dev1");
    }
};

struct DrivenLine {
    int line;
    double period; // s; toggling from 0 s of simulated time, high first
};

TEST_F(AuxInputs, EveryEdgeOfADrivenLineIsRecordedAtItsSample)
{
    const DrivenLine driven[] = {{5, 0.0013}, {6, 0.0031}};
    settings_.FastFrameWidth = 100;
    settings_.FastFrameHeight = 10;
    settings_.AuxInputs.Lines = {5, -1, 6, -1};
    settings_.Clocks.FrameLine = 1; // a clock beside the inputs on the same port
    for (const DrivenLine& d : driven) Drive(d.line, 0, d.period);
    std::vector<AcquisitionRecord> records;
    observer_.whenStored = [&](int, int) { records.push_back(session_->SectionRecord()); };
    ScanRequest request = Request();
    request.NumAverages = 3; // one stream of three frames
    ASSERT_TRUE(Start(request));
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(observer_.ended.size(), 1u);
    ASSERT_EQ(observer_.ended[0].End, ScanEnd::Completed) << observer_.ended[0].Reason;
    ASSERT_FALSE(records.empty());
    const AcquisitionRecord& r = records.back();
    EXPECT_EQ(r.AuxLines, (std::vector<int>{5, 6}));

    const double start = OutputStart(), dwell = r.PixelDwellSeconds;
    const double streamSamples = 3 * r.BoardSamplesPerFrame;
    ASSERT_TRUE(std::isfinite(start));
    for (const DrivenLine& d : driven) {
        SCOPED_TRACE(d.line);
        // Sample of the stream each edge of the line falls on or before.
        std::vector<double> expected;
        std::vector<bool> rising;
        for (int k = 0;; ++k) {
            const double at = (k * d.period - start) / dwell;
            if (at > streamSamples - 2) break;
            if (at < 1) continue;
            expected.push_back(at);
            rising.push_back(k % 2 == 0);
        }
        ASSERT_FALSE(expected.empty());
        std::vector<AuxEventRecord> events;
        for (const AuxEventRecord& e : r.AuxEvents)
            if (e.Line == d.line) events.push_back(e);
        ASSERT_EQ(events.size(), expected.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            const double sample = events[i].Frame * r.BoardSamplesPerFrame + events[i].Sample;
            EXPECT_GE(sample, expected[i] - 1e-6) << i;
            EXPECT_LT(sample, expected[i] + 1 + 1e-6) << i;
            EXPECT_LT(events[i].Sample, r.BoardSamplesPerFrame);
            EXPECT_EQ(events[i].Rising, rising[i]) << i;
        }
    }

    // The file's annotation and the store's attributes carry the same events.
    const kestrava::ImageMetadata m = FileMetadata(records, 0, 100, 10);
    std::string lines, annotated;
    for (const auto& [key, value] : m.Annotations) {
        if (key == "AuxInputLines") lines = value;
        if (key == "AuxEvents") annotated = value;
    }
    EXPECT_EQ(lines, "5,6");
    const AuxEventRecord& first = r.AuxEvents.front();
    EXPECT_EQ(annotated.rfind("0:" + std::to_string(first.Frame) + ":", 0), 0u) << annotated;
    const nlohmann::json attributes = nlohmann::json::parse(AcquisitionRecordsJson(records)).back();
    ASSERT_EQ(attributes["aux_events"].size(), r.AuxEvents.size());
    EXPECT_EQ(attributes["aux_events"][0]["sample"], first.Sample);
    EXPECT_EQ(attributes["aux_events"][0]["line"], first.Line);
    // The raw file's record keeps them as they were.
    AcquisitionRecord decoded;
    ASSERT_TRUE(DecodeAcquisitionRecord(EncodeAcquisitionRecord(r), decoded));
    EXPECT_EQ(decoded.AuxEvents, r.AuxEvents);
    EXPECT_EQ(decoded.AuxLines, r.AuxLines);
}

TEST_F(AuxInputs, LinesTheBoardCannotSampleAreRefused)
{
    const struct {
        const char* name;
        std::array<int, 4> lines;
        int laserLine; // a laser's on/off line (-1: none)
        const char* reason;
    } cases[] = {
        {"line beyond the port", {9, -1, -1, -1}, -1,
         "the auxiliary input line 9 is not a line of the board's port 0 (it has lines 0 to 7)"},
        {"one line twice", {2, 2, -1, -1}, -1, "the auxiliary input line 2 is chosen twice"},
        {"a clock's line", {-1, 1, -1, -1}, -1, "the auxiliary input line 1 gives a clock out"},
        {"a laser's line", {-1, -1, 4, -1}, 4, "the auxiliary input line 4 switches a laser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSettings settings = settings_;
        settings.AuxInputs.Lines = c.lines;
        settings.Clocks.FrameLine = 1;
        // Resource entries of Dev1: AI, 8 AO, then the port-0 lines.
        if (c.laserLine >= 0) settings.StoredLasers.Line[0].ActiveControl = 9 + c.laserLine;
        std::string refusal;
        EXPECT_FALSE(session_->Start(settings, Request(), refusal));
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
        EXPECT_FALSE(session_->Active());
    }
}

TEST_F(AuxInputs, BoardThatCannotClockItsDigitalInputRefusesWithTheLibrarysReason)
{
    OpenInstrument("usb-600x");
    settings_.AuxInputs.Lines = {0, -1, -1, -1};
    ASSERT_TRUE(Start(Request()));
    ASSERT_TRUE(RunUntilIdle(20));
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
    EXPECT_NE(observer_.ended[0].Reason.find("the board refused the auxiliary inputs (DAQmxCfgSampClkTiming"),
              std::string::npos)
        << observer_.ended[0].Reason;
    EXPECT_FALSE(session_->Active());
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0); // the mirrors never moved
    EXPECT_DOUBLE_EQ(AOVoltage(1), 0.0);
}

} // namespace
