// Plans read from JSON in useq-schema's vocabulary: each form of time and z
// plan gives the times and planes it says, and bad or unsupported input is
// refused with the field and the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/FocusTravel.h"
#include "core/PlanDuration.h"
#include "core/PlanEvents.h"
#include "core/PlanParser.h"
#include "core/PlanPlaces.h"
#include "core/PowerByDepth.h"

namespace {

// A refused text is reported with its reason, but the test goes on with whatever the plan then
// holds. Callers therefore use ASSERT before they index or dereference a part of it.
ExperimentPlan Parsed(const std::string& text)
{
    ExperimentPlan plan;
    std::string error;
    EXPECT_TRUE(ParsePlanJson(text, plan, error)) << text << ": " << error;
    return plan;
}

// The counterpart of Parsed: it expects a refusal and hands back the reason for the caller to
// compare.
std::string Refusal(const std::string& text)
{
    ExperimentPlan plan;
    std::string error;
    EXPECT_FALSE(ParsePlanJson(text, plan, error)) << text;
    return error;
}

TEST(PlanParser, ReadsAPlanAsUseqSchemaDumpsIt)
{
    // The folder's macro has to be a string literal, as it is joined with the file name at compile
    // time.
    std::ifstream file(KESTRAVA_TEST_PLANS "/timelapse-stack.json");
    std::stringstream text;
    text << file.rdbuf();
    const ExperimentPlan plan = Parsed(text.str());
    EXPECT_EQ(plan.Mode, imXYZStack);
    EXPECT_EQ(plan.Averages, 1);
    EXPECT_FALSE(plan.Power.On);
    const std::vector<PlanEvent> events = PlanEvents(plan);
    ASSERT_EQ(events.size(), 5u);
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(events[t].T, t);
        EXPECT_DOUBLE_EQ(events[t].PlannedSeconds, 2.0 * t);
        ASSERT_EQ(events[t].Planes.size(), 3u);
        for (int z = 0; z < 3; ++z) {
            EXPECT_EQ(events[t].Planes[z].Z, z);
            // The stack lies about the focus at the start, here 100: offsets of -2, 0 and 2 give
            // planes at 98, 100 and 102.
            EXPECT_DOUBLE_EQ(PlaneFocus(plan, events[t].Planes[z], 100.0), 98.0 + 2.0 * z);
        }
    }
}

// Each time point visits every position in turn, each position every field of
// its grid, each field with the whole stack about the position's own focus.
TEST(PlanParser, PositionsAndGridsGiveEveryTimePointsPlacesInOrder)
{
    // The field width of 999 inside the grid is accepted but must have no effect: the places come
    // from the 100 um passed to PlanPlacesOf below. Using 999 would put the fields 899.1 um apart
    // instead of 90.
    const ExperimentPlan plan = Parsed(R"({"axis_order": "tpgcz", "time_plan": {"interval": 5, "loops": 2},
        "z_plan": {"range": 2, "step": 2},
        "stage_positions": [{"x": 100, "y": 200, "z": 30, "name": "A"}, {"x": -50, "name": "B"}],
        "grid_plan": {"rows": 1, "columns": 2, "overlap": 10, "fov_width": 999}})");
    ASSERT_EQ(plan.Positions.size(), 2u);
    ASSERT_TRUE(plan.Grid);
    std::vector<PlanPlace> places;
    std::string error;
    // Fields of 100 um with the stage at (7, 8): B keeps the stage's y.
    ASSERT_TRUE(PlanPlacesOf(plan, 100, 100, 7, 8, places, error)) << error;
    struct Expected {
        int P, G;
        double X, Y;
    };
    // Two fields 90 um apart lie 45 um to each side of their position: A at x = 100 gives 55 and
    // 145, B at x = -50 gives -95 and -5. B has no y of its own and takes the stage's 8.
    const std::vector<Expected> expected = {{0, 0, 55, 200}, {0, 1, 145, 200}, {1, 0, -95, 8}, {1, 1, -5, 8}};
    ASSERT_EQ(places.size(), expected.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(places[i].P, expected[i].P);
        EXPECT_EQ(places[i].G, expected[i].G);
        EXPECT_DOUBLE_EQ(places[i].X, expected[i].X) << i;
        EXPECT_DOUBLE_EQ(places[i].Y, expected[i].Y) << i;
    }
    const std::vector<PlanEvent> events = PlanEvents(plan, places);
    // 2 time points x 2 positions x 2 fields. Planes do not multiply the events, as each event
    // carries its whole stack.
    ASSERT_EQ(events.size(), 8u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Time changes slowest, then the position, then the field: event 5 is time point 1, and 5
        // % 4 / 2 = 0 makes it position A again.
        EXPECT_EQ(events[i].T, int(i / 4));
        EXPECT_DOUBLE_EQ(events[i].PlannedSeconds, 5.0 * (i / 4)) << "a time point's places share its time";
        EXPECT_EQ(events[i].Place->P, int(i % 4 / 2));
    }
    // The stack lies about A's own z, and about the focus at the start where B has none.
    EXPECT_DOUBLE_EQ(PlaneFocus(plan, events[0], events[0].Planes[0], 500), 29);
    EXPECT_DOUBLE_EQ(PlaneFocus(plan, events[2], events[2].Planes[1], 500), 501);
    const FocusTravel travel{0, 100, "the test"};
    EXPECT_EQ(PlanTravelRefusal(plan, events, travel, 50), "");
    // With a start focus of 500 only B's planes leave the travel of 0 to 100, and the first of
    // them, 499, is the one named. Comparing rfind(text, 0) with 0 tests that the message starts
    // with the text.
    EXPECT_EQ(PlanTravelRefusal(plan, events, travel, 500).rfind("z_plan: the plane at 499.00 um", 0), 0u);
}

TEST(PlanParser, EachFormOfZPlanGivesItsPlanes)
{
    struct Case {
        std::string zPlan;
        bool relative;
        std::vector<double> planes;
    };
    // A range is centred on 0 and filled from its low end: 5 in steps of 2 gives -2.5, -0.5 and
    // 1.5, and the top at 2.5 is not reached. With go_up false the same planes come in reverse.
    // Lists keep the order given and are not sorted: [30, 10] with go_up false becomes 10, 30. A
    // range of 0 is still one plane.
    const std::vector<Case> cases = {
        {R"({"range": 6, "step": 2})", true, {-3, -1, 1, 3}},
        {R"({"range": 5, "step": 2, "go_up": false})", true, {1.5, -0.5, -2.5}},
        {R"({"top": 14, "bottom": 10, "step": 2})", false, {10, 12, 14}},
        {R"({"top": 14, "bottom": 10, "step": 2, "go_up": false})", false, {14, 12, 10}},
        {R"({"above": 1, "below": 2, "step": 1})", true, {-2, -1, 0, 1}},
        {R"({"relative": [0, 5, 1.5]})", true, {0, 5, 1.5}},
        {R"({"absolute": [30, 10], "go_up": false})", false, {10, 30}},
        {R"({"range": 0, "step": 1})", true, {0}},
    };
    for (const Case& c : cases) {
        const ExperimentPlan plan = Parsed(R"({"z_plan": )" + c.zPlan + "}");
        // Z is optional and must be there before the lines below dereference it.
        ASSERT_TRUE(plan.Z) << c.zPlan;
        EXPECT_EQ(plan.Z->Relative, c.relative) << c.zPlan;
        ASSERT_EQ(plan.Z->Microns.size(), c.planes.size()) << c.zPlan;
        for (std::size_t i = 0; i < c.planes.size(); ++i) EXPECT_DOUBLE_EQ(plan.Z->Microns[i], c.planes[i]) << c.zPlan;
        // Any z plan makes the scan a stack, even one with a single plane.
        EXPECT_EQ(plan.Mode, imXYZStack);
    }
}

TEST(PlanParser, EachFormOfTimePlanGivesItsTimes)
{
    struct Case {
        std::string timePlan;
        std::vector<double> times;
    };
    // A duration includes both of its ends: 3 minutes at one a minute are 4 scans. With duration
    // and loops the interval is shared out, 4 s / (3 - 1) = 2 s. A later phase starts one interval
    // of the phase before it after that phase's last scan: 1 + 1 = 2, and only then does its own
    // interval of 10 s count, giving 12.
    const std::vector<Case> cases = {
        {R"({"interval": "PT2S", "loops": 3})", {0, 2, 4}},
        {R"({"interval": 0.5, "loops": 2})", {0, 0.5}},
        {R"({"interval": "PT1M", "duration": "PT3M", "prioritize_duration": true})", {0, 60, 120, 180}},
        {R"({"duration": "PT4S", "loops": 3})", {0, 2, 4}},
        {R"({"phases": [{"interval": "PT1S", "loops": 2}, {"interval": "PT10S", "loops": 2}]})", {0, 1, 2, 12}},
    };
    for (const Case& c : cases) {
        const ExperimentPlan plan = Parsed(R"({"time_plan": )" + c.timePlan + "}");
        const std::vector<double> times = PlannedTimes(plan.TimePhases);
        ASSERT_EQ(times.size(), c.times.size()) << c.timePlan;
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_DOUBLE_EQ(times[i], c.times[i]) << c.timePlan;
    }
    EXPECT_EQ(PlannedTimes({}), std::vector<double>{0.0}); // no time plan: one scan at once
}

TEST(PlanParser, KestravaMetadataNamesWhatEachScanIs)
{
    // MODE, HIRES, ZOOM and NUMAVERAGES become parts of the plan itself; the other two keys stay
    // settings to be applied later. The "user" entry beside kestrava belongs to someone else and
    // must not cause a refusal.
    const ExperimentPlan plan = Parsed(R"({"metadata": {"kestrava": {"MODE": "xt", "HIRES": true,
        "ZOOM": [10, 20, 110, 70], "NUMAVERAGES": 3, "LINESCANFRAMEHEIGHT": 200, "PMT.VOLTS0": 40},
        "user": "kept"}})");
    EXPECT_EQ(plan.Mode, imXTLineScan);
    EXPECT_TRUE(plan.HiRes);
    ASSERT_TRUE(plan.Zoom);
    // ZOOM lists left, top, right and bottom, so the third number is the right edge.
    EXPECT_EQ(plan.Zoom->right, 110);
    EXPECT_EQ(plan.Averages, 3);
    ASSERT_EQ(plan.Settings.size(), 2u);
    ScanSettings settings = DefaultScanSettings();
    // The plan stores keys with values instead of a full set of settings, so applying it changes
    // just the settings it names and leaves the rest at what the caller started from.
    for (const PlanSetting& s : plan.Settings) s.Key->Set(settings, s.Value);
    EXPECT_EQ(settings.LineScanFrameHeight, 200);
    EXPECT_EQ(settings.PMT[0].Volts, 40);

    const ExperimentPlan deeper = Parsed(
        R"({"z_plan": {"range": 4, "step": 2}, "metadata": {"kestrava": {"POWERBYDEPTH": {"LENGTHMICRONS": 50, "INTOSAMPLE": "down"}}}})");
    EXPECT_TRUE(deeper.Power.On);
    EXPECT_EQ(deeper.Power.LengthMicrons, 50);
    // "down" means that deeper planes have lower focus values, which the sign -1 carries into the
    // intensity calculation.
    EXPECT_EQ(deeper.Power.IntoSample, -1);
}

TEST(PlanParser, RefusesBadAndUnsupportedInputByField)
{
    // Each message starts with the path of the field at fault, with an index inside lists.
    // Misspelt or unsupported fields are refused, not ignored, so a plan never runs without
    // something its author asked for. Two cases guard against huge counts: 40000 / 1 + 1 = 40001
    // planes, and 3600 s / 1e-9 s, about 3.6e12 time points, which must be refused before a list
    // of them is made.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{not json", "plan: not JSON"},
        {"[1, 2]", "plan: a JSON object"},
        {R"({"sequence": 1})", "sequence: not a field of a plan"},
        {R"({"stage_positions": [{"x": "left", "y": 2}]})", "stage_positions[0].x: a finite number is needed"},
        {R"({"grid_plan": {"rows": 2, "columns": 2, "overlap": 95}})", "grid_plan.overlap: 95 % lies outside 0 to 90 %"},
        {R"({"axis_order": "tgcz", "stage_positions": [[1, 2]]})", "axis_order: stage_positions need the axis p"},
        {R"({"axis_order": "tpcz", "grid_plan": {"rows": 2, "columns": 2}})", "axis_order: a grid_plan needs the axis g"},
        {R"({"axis_order": "ptz", "stage_positions": [[1, 2]], "time_plan": {"interval": 1, "loops": 2}})",
         "axis_order: 't' before 'p' is not supported"},
        {R"({"axis_order": "tzp", "stage_positions": [[1, 2]], "z_plan": {"range": 2, "step": 1}})",
         "axis_order: 'p' before 'z' is not supported"},
        {R"({"channels": [{"config": "DAPI"}]})", "channels: channels are not chosen"},
        {R"({"time_plan": {"interval": "-PT2S", "loops": 3}})", "time_plan.interval: must be greater than 0"},
        {R"({"time_plan": {"interval": 0, "loops": 3}})", "time_plan.interval: must be greater than 0"},
        {R"({"time_plan": {"interval": "two", "loops": 3}})", "time_plan.interval: a duration is needed"},
        {R"({"time_plan": {"interval": 1, "loops": 0}})", "time_plan.loops: must be at least 1"},
        {R"({"time_plan": {"interval": 1, "loops": 2.5}})", "time_plan.loops: a whole number"},
        {R"({"time_plan": {"interval": 1}})", "time_plan: give two of interval, loops and duration"},
        {R"({"time_plan": {"interval": 1, "loops": 2, "every": 3}})", "time_plan.every: not a field"},
        {R"({"time_plan": {"phases": [{"interval": 1, "loops": 2}, {"interval": 1, "loops": -1}]}})",
         "time_plan.phases[1].loops: must be at least 1"},
        {R"({"time_plan": {"interval": 1e-9, "duration": 3600}})", "time_plan: more than 1000000 time points"},
        {R"({"z_plan": {"range": 4, "step": 0}})", "z_plan.step: must be greater than 0"},
        {R"({"z_plan": {"range": -4, "step": 1}})", "z_plan.range: must not be negative"},
        {R"({"z_plan": {"top": 4, "step": 1}})", "z_plan.bottom: missing"},
        {R"({"z_plan": {"range": 40000, "step": 1}})", "z_plan: 40001 planes, more than the 20000"},
        {R"({"z_plan": {"relative": []}})", "z_plan.relative: a list of at least one position"},
        {R"({"z_plan": {"absolute": [1, "x"]}})", "z_plan.absolute[1]: a number is needed"},
        {R"({"z_plan": {"range": 4, "step": 1, "up": true}})", "z_plan.up: not a field"},
        {R"({"z_plan": {"step": 1}})", "z_plan: give range and step"},
        {R"({"axis_order": "tqz"})", "axis_order: unknown axis 'q'"},
        {R"({"axis_order": "zt", "time_plan": {"interval": 1, "loops": 2}, "z_plan": {"range": 2, "step": 1}})",
         "axis_order: z before t is not supported"},
        {R"({"axis_order": "z", "time_plan": {"interval": 1, "loops": 2}})", "axis_order: a time_plan needs the axis t"},
        {R"({"metadata": {"kestrava": {"SPEED": 3}}})", "metadata.kestrava.SPEED: not a setting"},
        {R"({"metadata": {"kestrava": {"NUMAVERAGES": 0}}})", "metadata.kestrava.NUMAVERAGES: 0 is outside 1 to 20000"},
        {R"({"metadata": {"kestrava": {"ZSTAGE.ZSTEPTIME": 1}}})", "metadata.kestrava.ZSTAGE.ZSTEPTIME: a device's setting"},
        {R"({"metadata": {"kestrava": {"ZSTACK.NUMZSECTIONS": 3}}})", "metadata.kestrava.ZSTACK.NUMZSECTIONS: the z_plan gives"},
        {R"({"metadata": {"kestrava": {"MODE": "xyzt"}}})", "metadata.kestrava.MODE: one of xy, xyz, xt and xz"},
        {R"({"metadata": {"kestrava": {"MODE": "xyz"}}})", "metadata.kestrava.MODE: an XYZ stack needs a z_plan"},
        {R"({"z_plan": {"range": 2, "step": 1}, "metadata": {"kestrava": {"MODE": "xt"}}})",
         "metadata.kestrava.MODE: xt takes no z_plan"},
        {R"({"metadata": {"kestrava": {"ZOOM": [10, 10, 5, 20]}}})", "metadata.kestrava.ZOOM: the right and bottom"},
        {R"({"z_plan": {"range": 2, "step": 1}, "metadata": {"kestrava": {"POWERBYDEPTH": {"LENGTHMICRONS": -5}}}})",
         "metadata.kestrava.POWERBYDEPTH.LENGTHMICRONS: must be greater than 0"},
        {R"({"metadata": {"kestrava": {"POWERBYDEPTH": {"LENGTHMICRONS": 5}}}})",
         "metadata.kestrava.POWERBYDEPTH: power by depth needs a z_plan"},
    };
    for (const auto& [text, expected] : cases) {
        const std::string error = Refusal(text);
        // The message must begin with the expected text; finding it further on would not prove
        // that the right field is named first.
        EXPECT_EQ(error.rfind(expected, 0), 0u) << text << "\n  gave: " << error;
    }
}

TEST(PlanParser, DurationsAsPydanticWritesThem)
{
    // A "T" separates days from hours: P1DT2H is 86400 + 7200 = 93600 s. A minus sign is valid for
    // a duration as such; it is the time plan that refuses a negative interval.
    const std::vector<std::pair<std::string, double>> good = {
        {"PT2S", 2}, {"PT0.5S", 0.5}, {"PT1M30S", 90}, {"PT1H", 3600}, {"P1DT2H", 93600}, {"-PT1S", -1}, {"P1W", 604800}};
    for (const auto& [text, seconds] : good) {
        double parsed = 0;
        EXPECT_TRUE(ParsePlanDuration(text, parsed)) << text;
        EXPECT_DOUBLE_EQ(parsed, seconds) << text;
    }
    // These lack the leading P, a number, a known unit or any part at all, put hours before the T,
    // or carry text after the last unit. A parser that stops at the first part it understands
    // would wrongly accept PT2S3.
    for (const std::string text : {"", "P", "PT", "2S", "PT2", "PT2X", "P2H", "PTS", "PT2S3"}) {
        double parsed = 0;
        EXPECT_FALSE(ParsePlanDuration(text, parsed)) << text;
    }
}

TEST(PlanParser, PlanesOutsideTheFocusTravelAreRefused)
{
    // Planes at -10, 0 and 10 about the focus: from 50 they span 40 to 60, while from 95 the last
    // one reaches 105, beyond the highest focus of 100.
    const ExperimentPlan plan = Parsed(R"({"z_plan": {"range": 20, "step": 10}})");
    FocusTravel travel;
    travel.Lowest = 0;
    travel.Highest = 100;
    travel.Source = "the test's limits";
    EXPECT_EQ(PlanTravelRefusal(plan, travel, 50), "");
    EXPECT_EQ(PlanTravelRefusal(plan, travel, 95).rfind("z_plan: the plane at 105.00 um lies outside", 0), 0u);
    const ExperimentPlan absolute = Parsed(R"({"z_plan": {"absolute": [10, -1]}})");
    // Absolute planes do not move with the start focus, so -1 is too low even though the focus of
    // 50 lies inside the travel.
    EXPECT_NE(PlanTravelRefusal(absolute, travel, 50).find("-1.00 um"), std::string::npos);
}

TEST(PowerByDepth, IntensityRisesWithDepthIntoTheSampleAndStopsAtFullPower)
{
    PowerByDepth power;
    power.On = true;
    power.LengthMicrons = 10;
    power.IntoSample = -1; // deeper is lower
    // Depth counts from the first plane in the list, and each LengthMicrons deeper multiplies the
    // intensity by e: 90 is 10 um deeper than 100 and gets about 27.2 %, 80 about 73.9 %. The
    // plane at 110 lies the other way and gets less than the start, about 3.7 %.
    const PlaneIntensities planes = IntensitiesByDepth(power, {100, 90, 80, 110}, 10);
    ASSERT_EQ(planes.Percent.size(), 4u);
    EXPECT_DOUBLE_EQ(planes.Percent[0], 10);
    EXPECT_NEAR(planes.Percent[1], 10 * std::exp(1.0), 1e-9);
    EXPECT_NEAR(planes.Percent[2], 10 * std::exp(2.0), 1e-9);
    EXPECT_NEAR(planes.Percent[3], 10 * std::exp(-1.0), 1e-9);
    EXPECT_FALSE(planes.Capped);

    // Uncapped, 30 um deeper would ask for 10 x e^3, about 201 %, and 40 um for about 546 %. Both
    // are held at 100, and Capped lets the caller know that the planes are dimmer than the rule
    // wants.
    const PlaneIntensities capped = IntensitiesByDepth(power, {100, 70, 60}, 10);
    EXPECT_DOUBLE_EQ(capped.Percent[1], 100);
    EXPECT_DOUBLE_EQ(capped.Percent[2], 100);
    EXPECT_TRUE(capped.Capped);

    // A default PowerByDepth is off: every plane keeps the starting intensity, yet the list still
    // has one entry for each plane.
    const PlaneIntensities off = IntensitiesByDepth(PowerByDepth{}, {100, 0}, 20);
    EXPECT_EQ(off.Percent, (std::vector<double>{20, 20}));
}

} // namespace
