// Plans run over the engine on the simulated microscope (virtual clock, the
// piezo focus on the board): each time point starts at its planned time, each
// plane is taken where the plan says and handed over with its (t, z) index, the
// lasers follow the depth, and a stop or a fault of the focus drive ends the
// plan with every stored plane handed over.
#include <chrono>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>
#include <numeric>

#include "core/PlanParser.h"
#include "core/PlanRunner.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "sim/stage/SimulatedStageController.h"
#include "hw/PlanLaserModule.h"
#include "tests/core_session/ScanSessionFixture.h"
#include "tests/sim_board/SimulatedMicroscope.h"

namespace {

// What a test keeps of a plane: where the runner says it was taken, next to what the engine wrote
// in the section's record, so that the two can be checked against each other.
struct StoredPlane {
    PlanPlaneTaken Taken;
    double AreaWidth = 0.0;     // um
    double RecordedFocus = 0.0; // the section's record, as the engine measured it
    std::vector<LaserRecord> RecordedLasers;
    double MeanSignal = 0.0;    // channel 0
    std::vector<std::int16_t> Pixels; // channel 0
};

// Keeps what the runner reports and lets a test step in: `refuseWith` makes the store fail, and
// `whenStored` runs test code in the middle of a plan.
struct RecordingPlanObserver : PlanObserver {
    std::string PlaneStored(const PlanPlaneTaken& plane, const RawSection& section) override
    {
        const std::vector<std::int16_t>& pixels = section.Images[0];
        const double mean = std::accumulate(pixels.begin(), pixels.end(), 0.0) / double(pixels.size());
        // A section stored again (more frames averaged) replaces the earlier copy.
        if (!planes.empty() && planes.back().Taken.T == plane.T && planes.back().Taken.Z == plane.Z) planes.pop_back();
        // The area's width comes from the record's edges, so a zoomed scan shows as a smaller
        // number than the full field.
        planes.push_back({plane, section.Record.AreaRight - section.Record.AreaLeft, section.Record.ZPositionMicrons,
                          section.Record.Lasers, mean, pixels});
        // Called after the plane is kept and before the runner gets its answer. A hook can
        // therefore stop the plan or bring on a fault at a known plane, and that plane is already
        // counted.
        if (whenStored) whenStored(planes.back());
        return refuseWith;
    }
    void Told(const std::string& line) override { told.push_back(line); }
    void EventHeld(int nextEvent) override { held.push_back(nextEvent); }
    void Ended(const PlanOutcome& outcome) override { ended.push_back(outcome); }

    std::vector<StoredPlane> planes;
    std::vector<std::string> told;
    std::vector<PlanOutcome> ended;
    std::vector<int> held;
    std::string refuseWith; // what the store says of every plane
    std::function<void(const StoredPlane&)> whenStored;
};

// Drives a plan by hand: the tests tick the runner and move the simulated board's clock
// themselves, so hours of planned time would cost no waiting.
class PlanRunnerTest : public ScanSessionTest {
protected:
    void SetUp() override
    {
        ScanSessionTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone; without this check
        // the lines below would go on with a simulator that was not opened.
        if (HasFatalFailure()) return;
        now_ = SimulatorFunction<double (*)()>(simulator_, "KestravaSim_Now");
        advance_ = SimulatorFunction<int32_t (*)(double)>(simulator_, "KestravaSim_AdvanceTime");
        // Small frames keep the scans short. The tests below count on the size: 2000 pixels a
        // plane, and a full-field frame reported as 100 x 20.
        settings_.FastFrameWidth = 100;
        settings_.FastFrameHeight = 20;
        // Made before the runner, which is given a plain pointer to it.
        lasers_ = std::make_unique<PlanLaserModule>(instrument_->Laser);
        runner_ = std::make_unique<PlanRunner>(*session_, instrument_->Focus, observer_, plans_, [this] { return now_(); },
                                               lasers_.get());
    }

    ExperimentPlan Plan(const std::string& json)
    {
        ExperimentPlan plan;
        std::string error;
        // A plan that does not parse fails the test but does not end it.
        EXPECT_TRUE(ParsePlanJson(json, plan, error)) << error;
        return plan;
    }

    // For plans that should start: a refusal is itself a failure, with its reason shown. A test
    // that expects a refusal calls the runner's Start directly.
    bool StartPlan(const std::string& json)
    {
        std::string refusal;
        const bool started = runner_->Start(Plan(json), settings_, Request(), refusal);
        EXPECT_TRUE(started) << refusal;
        return started;
    }

    // Ticks the runner, the board's virtual clock moved on to each time point
    // it waits for, until the plan ends; false when it does not.
    bool RunPlan(int maxTicks = 5000)
    {
        for (int tick = 0; tick < maxTicks && runner_->Running(); ++tick) {
            // The wait for a time point is skipped by moving the virtual clock on by just what is
            // left of it.
            if (const double due = runner_->SecondsUntilDue(); due > 0.0) advance_(due);
            runner_->Tick();
        }
        return !runner_->Running();
    }

    double FocusNow() const { return instrument_->Focus.Position(); }

    // A rising edge on PFI0 at simulated time `at`.
    void EdgeAt(double at)
    {
        // The time is absolute on the simulated clock, so callers add their offsets to a reading
        // of now_(). A return of 0 means the simulator took the edge.
        ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*, double, int)>(simulator_, "KestravaSim_TriggerEdge")(
                      "PFI0", at, 1),
                  0);
    }

    // A fresh microscope on the board `profile` describes, with a runner of its own.
    void Reopen(const char* profile)
    {
        // The old runner refers to the session and instrument that opening another one replaces,
        // so it goes first; the laser module and the runner are then built on the new instrument.
        runner_.reset();
        OpenInstrument(profile);
        settings_.FastFrameWidth = 100;
        settings_.FastFrameHeight = 20;
        lasers_ = std::make_unique<PlanLaserModule>(instrument_->Laser);
        runner_ = std::make_unique<PlanRunner>(*session_, instrument_->Focus, observer_, plans_, [this] { return now_(); },
                                               lasers_.get());
    }

    // Laser "488" on `output` at 5 V for full power, at `percent`.
    void UseLaser(const std::string& output, double percent)
    {
        TLaser& laser = instrument_->Laser;
        laser.SetLaserType(TLaser::ltExternal);
        // The control port is set as an index into the I/O resources, so the output is looked up
        // by its name first.
        for (int i = 0; i < instrument_->LabIO.NumResources; ++i)
            if (instrument_->LabIO.Resource[i].Name == output) laser.SetIntensityControlPort(0, i);
        laser.SetLaserName(0, "488");
        // 5 V stands for full power, so 20 % puts 1 V on the output.
        laser.SetVMaxIntensity(0, 5.0);
        laser.SetIntensityPercent(0, percent);
        laser.SetLaserActive(0, true);
    }

    double (*now_)() = nullptr;
    int32_t (*advance_)(double) = nullptr;
    // The runner is declared last and is therefore destroyed first, before the observer and the
    // laser module it was given.
    RecordingPlanObserver plans_;
    std::unique_ptr<PlanLaserModule> lasers_;
    std::unique_ptr<PlanRunner> runner_;
};

TEST_F(PlanRunnerTest, ATimeLapseOfStacksTakesEveryPlaneAtItsTimePointAndDepth)
{
    // Read before the plan starts, since the depths are relative to it and the focus must come
    // back to it.
    const double start = FocusNow();
    // A range of 4 um in steps of 2 um, centred on the start, gives planes at -2, 0 and +2 um.
    ASSERT_TRUE(StartPlan(R"({"axis_order": "tpgcz", "time_plan": {"interval": "PT2S", "loops": 5},
                              "z_plan": {"range": 4, "step": 2}})"));
    ASSERT_TRUE(RunPlan());
    ASSERT_EQ(plans_.ended.size(), 1u);
    EXPECT_EQ(plans_.ended[0].End, PlanEnd::Completed) << plans_.ended[0].Reason;
    // An event is a whole stack here, so five events make fifteen planes.
    EXPECT_EQ(plans_.ended[0].EventsWhole, 5);
    ASSERT_EQ(plans_.planes.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        const StoredPlane& plane = plans_.planes[i];
        // Depth runs fastest: plane 7 is T = 2, Z = 1, planned at 4 s with the focus at its start.
        EXPECT_EQ(plane.Taken.T, i / 3);
        EXPECT_EQ(plane.Taken.Z, i % 3);
        EXPECT_DOUBLE_EQ(plane.Taken.PlannedSeconds, 2.0 * (i / 3));
        EXPECT_GE(plane.Taken.ActualSeconds, plane.Taken.PlannedSeconds);
        EXPECT_DOUBLE_EQ(plane.Taken.FocusMicrons, start - 2 + 2 * (i % 3));
        // The plan's depth and the depth the engine measured for the record are two separate
        // values; this ties them together.
        EXPECT_NEAR(plane.RecordedFocus, plane.Taken.FocusMicrons, 1e-6);
    }
    // Each time point starts no earlier than planned and before the next is due.
    const std::vector<PlanEventTimes>& times = runner_->EventTimes();
    ASSERT_EQ(times.size(), 5u);
    for (std::size_t t = 0; t + 1 < times.size(); ++t) EXPECT_LT(times[t].ActualSeconds, times[t + 1].PlannedSeconds);
    // The streamed text is evaluated only when the expectation fails, which is when there is a
    // first line to show.
    EXPECT_TRUE(plans_.told.empty()) << plans_.told[0];
    EXPECT_NEAR(FocusNow(), start, 1e-6) << "the focus goes back to where the plan began";
}

TEST_F(PlanRunnerTest, EachFormOfZPlanTakesThePlanesItNames)
{
    const double start = FocusNow();
    // Range and above/below are counted from the start; top/bottom and absolute are positions of
    // the focus itself. Listed depths are taken in the order given, even when they go up and down
    // again: 0, 5, 1.
    const std::vector<std::pair<std::string, std::vector<double>>> cases = {
        {R"({"range": 4, "step": 2, "go_up": false})", {start + 2, start, start - 2}},
        {R"({"above": 1, "below": 3, "step": 2})", {start - 3, start - 1, start + 1}},
        {R"({"top": 12, "bottom": 6, "step": 3})", {6, 9, 12}},
        {R"({"relative": [0, 5, 1]})", {start, start + 5, start + 1}},
        {R"({"absolute": [20, 4]})", {20, 4}},
    };
    for (const auto& [zPlan, depths] : cases) {
        // The runner is used again for each form, so the last plan's planes and outcome are
        // cleared first.
        plans_.planes.clear();
        plans_.ended.clear();
        ASSERT_TRUE(StartPlan(R"({"z_plan": )" + zPlan + "}"));
        ASSERT_TRUE(RunPlan()) << zPlan;
        ASSERT_EQ(plans_.ended.size(), 1u) << zPlan << " " << int(runner_->State());
        EXPECT_EQ(plans_.ended[0].End, PlanEnd::Completed) << plans_.ended[0].Reason;
        ASSERT_EQ(plans_.planes.size(), depths.size()) << zPlan;
        for (std::size_t z = 0; z < depths.size(); ++z) {
            EXPECT_EQ(plans_.planes[z].Taken.Z, int(z)) << zPlan;
            EXPECT_NEAR(plans_.planes[z].Taken.FocusMicrons, depths[z], 1e-9) << zPlan;
            EXPECT_NEAR(plans_.planes[z].RecordedFocus, depths[z], 1e-6) << zPlan;
        }
        // The next case computes its depths from the same start, so the loop ends here if the
        // focus did not return.
        ASSERT_NEAR(FocusNow(), start, 1e-6);
    }
}

TEST_F(PlanRunnerTest, PowerByDepthSetsEachPlanesLaserIntensityAndRecordsIt)
{
    UseLaser("Dev1:AO7", 20);
    std::vector<double> volts;
    // The output is read while the plane is being stored, before the runner sets the intensity for
    // the next depth.
    plans_.whenStored = [&](const StoredPlane&) { volts.push_back(AOVoltage(7)); };

    const double start = FocusNow();
    ASSERT_TRUE(StartPlan(R"({"z_plan": {"relative": [0, 10, 20, 30]},
        "metadata": {"kestrava": {"POWERBYDEPTH": {"LENGTHMICRONS": 10, "INTOSAMPLE": "up"}}}})"));
    ASSERT_TRUE(RunPlan());
    ASSERT_EQ(plans_.ended.at(0).End, PlanEnd::Completed) << plans_.ended[0].Reason;
    ASSERT_EQ(plans_.planes.size(), 4u);
    // The intensity is 20 % times e to the depth over 10 um: 20 at the start, 54.4 at 10 um, then
    // 147.8 and 401.7, which are held at 100.
    const std::vector<double> expected = {20, 20 * std::exp(1.0), 100, 100}; // 20 e^2 and 20 e^3 pass full power
    for (std::size_t z = 0; z < 4; ++z) {
        const StoredPlane& plane = plans_.planes[z];
        EXPECT_NEAR(plane.Taken.FocusMicrons, start + 10.0 * z, 1e-9);
        ASSERT_EQ(plane.RecordedLasers.size(), 1u);
        EXPECT_EQ(plane.RecordedLasers[0].Name, "488");
        EXPECT_NEAR(plane.RecordedLasers[0].IntensityPercent, expected[z], 1e-6) << z;
        // At 54.4 % the output stands at about 2.72 V. This checks the board itself, where the
        // lines above check the record.
        EXPECT_NEAR(volts[z], 5.0 * expected[z] / 100, 1e-3) << "the board's output follows the plane's intensity";
    }
    // Two planes are held at full power, yet the observer is told a single time.
    ASSERT_EQ(plans_.told.size(), 1u) << "held at full power, said once";
    EXPECT_NE(plans_.told[0].find("100 %"), std::string::npos) << plans_.told[0];
}

// The light above the dark level in the pixels where the specimen is bright.
double LightOver(const std::vector<std::int16_t>& image, const std::vector<std::int16_t>& dark,
                 const std::vector<bool>& bright)
{
    // The three arguments must have the same number of pixels. The dark image is taken off pixel
    // by pixel, so what is left is light and not detector offset.
    double light = 0.0;
    for (std::size_t i = 0; i < image.size(); ++i)
        if (bright[i]) light += image[i] - dark[i];
    return light;
}

TEST_F(PlanRunnerTest, TheSpecimensSignalRisesWithDepthAsThePowerByDepthSays)
{
    // The simulated specimen lit by a laser whose intensity output is AO7.
    const std::string profile = folder_.filePath("laser.profile").toStdString();
    // The temporary stream is closed at the end of this statement, so the profile is complete on
    // disk before Reopen reads it.
    std::ofstream(profile) << "preset x-series\nlaser Dev1 7 5\n";
    Reopen(profile.c_str());
    // Set after Reopen, which puts the small frame size back.
    settings_.FastFrameWidth = 300;
    settings_.FastFrameHeight = 60;
    // The same planes lit at I0, with the power rising by e every 10 um, and dark.
    const auto takePlanes = [this](double percent, const std::string& metadata) {
        UseLaser("Dev1:AO7", percent);
        plans_.planes.clear();
        // The metadata is joined on inside the plan's outer braces, so it is either empty or
        // begins with a comma.
        EXPECT_TRUE(StartPlan(R"({"z_plan": {"relative": [0, 5, 10]})" + metadata + "}"));
        EXPECT_TRUE(RunPlan());
        std::vector<std::vector<std::int16_t>> images;
        // Copied out, because the next call clears the recorder.
        for (const StoredPlane& plane : plans_.planes) images.push_back(plane.Pixels);
        return images;
    };
    const auto atStart = takePlanes(30, "");
    // At the deepest plane 30 % becomes 30 x e = 81.5 %, still below full power, so no plane is
    // held back and the ratios below can be the plain exponential.
    const auto byDepth = takePlanes(30, R"(, "metadata": {"kestrava": {"POWERBYDEPTH": {"LENGTHMICRONS": 10, "INTOSAMPLE": "up"}}})");
    const auto dark = takePlanes(0, "");
    ASSERT_EQ(atStart.size(), 3u);
    ASSERT_EQ(byDepth.size(), 3u);
    ASSERT_EQ(dark.size(), 3u);
    for (std::size_t z = 0; z < 3; ++z) {
        std::vector<bool> bright(atStart[z].size());
        // The mask is made from the images at constant power and then used for both series, so
        // both sums run over the same pixels.
        for (std::size_t i = 0; i < bright.size(); ++i) bright[i] = atStart[z][i] - dark[z][i] > 300;
        ASSERT_GT(std::count(bright.begin(), bright.end(), true), 100) << "plane " << z;
        const double ratio = LightOver(byDepth[z], dark[z], bright) / LightOver(atStart[z], dark[z], bright);
        // The expected ratios are 1, 1.65 and 2.72 at 0, 5 and 10 um, each allowed 5 % of its own
        // value.
        EXPECT_NEAR(ratio, std::exp(5.0 * z / 10.0), 0.05 * std::exp(5.0 * z / 10.0)) << "plane " << z;
    }
}

TEST_F(PlanRunnerTest, AnIntervalShorterThanAnEventRunsTheTimePointsBackToBackSayingSoOnce)
{
    // A stack of three planes takes longer than 0.01 s, so from the second point on the plan runs
    // late.
    ASSERT_TRUE(StartPlan(R"({"time_plan": {"interval": 0.01, "loops": 4}, "z_plan": {"range": 2, "step": 1}})"));
    ASSERT_TRUE(RunPlan());
    EXPECT_EQ(plans_.ended.at(0).End, PlanEnd::Completed);
    EXPECT_EQ(plans_.planes.size(), 12u);
    // One line for the whole plan, not one for each late point.
    ASSERT_EQ(plans_.told.size(), 1u);
    EXPECT_NE(plans_.told[0].find("back to back"), std::string::npos) << plans_.told[0];
    // Late points start as soon as the one before ends, in order.
    const std::vector<PlanEventTimes>& times = runner_->EventTimes();
    for (std::size_t t = 1; t < times.size(); ++t) EXPECT_GT(times[t].ActualSeconds, times[t - 1].ActualSeconds);
}

TEST_F(PlanRunnerTest, AZoomedPlanScansTheRegionOfAFullFieldFrameKeepingOnlyTheEventsScans)
{
    // The region counts pixels of the full-field frame with both ends included: columns 0 to 49
    // are 50 of 100, half the width.
    ASSERT_TRUE(StartPlan(R"({"time_plan": {"interval": 1, "loops": 2},
                              "metadata": {"kestrava": {"ZOOM": [0, 0, 49, 9]}}})"));
    ASSERT_TRUE(RunPlan());
    ASSERT_EQ(plans_.ended.at(0).End, PlanEnd::Completed) << plans_.ended[0].Reason;
    // The full-field frame that the region is cut from is not handed over; the two planes are the
    // two time points.
    ASSERT_EQ(plans_.planes.size(), 2u);
    for (const StoredPlane& plane : plans_.planes)
        EXPECT_NEAR(plane.AreaWidth / settings_.FullFieldWidthMicrons, 0.5, 0.05) << "about half the field's width";
    // The zoom is made once. Zooming again for the second time point would give level 2 and a
    // smaller area.
    EXPECT_EQ(session_->ZoomLevel(), 1);

    plans_.ended.clear();
    // The last column of a 100 pixel frame is 99, so 100 is one too far. This plan is accepted by
    // Start and ends as a fault once it runs.
    ASSERT_TRUE(StartPlan(R"({"metadata": {"kestrava": {"ZOOM": [0, 0, 100, 9]}}})"));
    ASSERT_TRUE(RunPlan());
    ASSERT_EQ(plans_.ended.at(0).End, PlanEnd::Fault);
    EXPECT_NE(plans_.ended[0].Reason.find("ZOOM reaches beyond the full-field frame (100 x 20"), std::string::npos)
        << plans_.ended[0].Reason;
}

TEST_F(PlanRunnerTest, AStoppedPlanEndsAtOnceWithTheWholeEventsItTook)
{
    plans_.whenStored = [&](const StoredPlane& plane) {
        // Stops from inside the store's own callback, in the middle of the second stack.
        if (plane.Taken.T == 1 && plane.Taken.Z == 1) runner_->Stop();
    };
    ASSERT_TRUE(StartPlan(R"({"time_plan": {"interval": 1, "loops": 5}, "z_plan": {"range": 2, "step": 1}})"));
    ASSERT_TRUE(RunPlan());
    ASSERT_EQ(plans_.ended.size(), 1u);
    EXPECT_EQ(plans_.ended[0].End, PlanEnd::Stopped);
    // Three planes of the first stack and two of the second were stored, but a stack that was cut
    // short does not count as whole.
    EXPECT_EQ(plans_.ended[0].EventsWhole, 1);
    EXPECT_EQ(plans_.planes.size(), 5u);
    ExpectStoppedAndParked();
}

TEST_F(PlanRunnerTest, AStoreThatCannotTakeAPlaneEndsThePlanWithItsCause)
{
    plans_.refuseWith = "the disk is full";
    ASSERT_TRUE(StartPlan(R"({"time_plan": {"interval": 1, "loops": 3}})"));
    ASSERT_TRUE(RunPlan());
    ASSERT_EQ(plans_.ended.size(), 1u);
    EXPECT_EQ(plans_.ended[0].End, PlanEnd::Fault);
    EXPECT_NE(plans_.ended[0].Reason.find("the disk is full"), std::string::npos) << plans_.ended[0].Reason;
    // The recorder keeps its copy before it refuses, so the refused plane is the one seen here,
    // and no other follows it.
    EXPECT_EQ(plans_.planes.size(), 1u);
    ExpectStoppedAndParked();
}

TEST_F(PlanRunnerTest, APlanOutsideTheFocusTravelIsRefusedBeforeAnythingMoves)
{
    const double start = FocusNow();
    std::string refusal;
    // Depth 0 alone would do; the second depth makes the runner refuse the plan as a whole, before
    // it goes to the first.
    EXPECT_FALSE(runner_->Start(Plan(R"({"z_plan": {"absolute": [0, 1e6]}})"), settings_, Request(), refusal));
    EXPECT_EQ(refusal.rfind("z_plan: the plane at 1000000.00 um lies outside the focus travel", 0), 0u) << refusal;
    EXPECT_FALSE(runner_->Running());
    EXPECT_FALSE(session_->Active());
    EXPECT_DOUBLE_EQ(FocusNow(), start);
}

TEST_F(PlanRunnerTest, ABoardFaultMidPlanEndsItWithTheBoardsCause)
{
    ASSERT_TRUE(StartPlan(R"({"time_plan": {"interval": 1, "loops": 4}, "z_plan": {"range": 2, "step": 1}})"));
    plans_.whenStored = [&](const StoredPlane& plane) {
        // Task starts begin to fail when the first plane of the second stack is stored.
        if (plane.Taken.T == 1) FailCalls("DAQmxStartTask", -1);
    };
    ASSERT_TRUE(RunPlan());
    // Taken off again before the checks and TearDown, so the fault stays within the plan.
    FailCalls("DAQmxStartTask", 0);
    ASSERT_EQ(plans_.ended.size(), 1u);
    EXPECT_EQ(plans_.ended[0].End, PlanEnd::Fault);
    EXPECT_NE(plans_.ended[0].Reason.find("DAQmxStartTask"), std::string::npos) << plans_.ended[0].Reason;
    // The second stack still comes out whole, although the failure was set at its first plane; the
    // plan ends on what follows it.
    EXPECT_EQ(plans_.ended[0].EventsWhole, 2);
    ExpectStoppedAndParked();
}

TEST_F(PlanRunnerTest, AFocusDriveThatFallsSilentEndsThePlanWithTheCauseKeepingTheWholeEvents)
{
    SimulatedStageOptions options;
    // A fast stage, so that the steps between planes cost little real time.
    options.StepsPerSecond = 1e6;
    SimulatedStageController controller(options);
    UsePriorFocus(controller.SlavePath(), 100); // short reply time-outs keep the test quick
    // The drive learns its position from the controller's replies, which come in real time: up to
    // 400 polls, 5 ms apart.
    for (int tick = 0; tick < 400 && !instrument_->Focus.PositionKnown(); ++tick) {
        session_->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(instrument_->Focus.PositionKnown());
    plans_.whenStored = [&](const StoredPlane& plane) {
        if (plane.Taken.T == 1 && plane.Taken.Z == 0) controller.SetSilent(true);
    };
    ASSERT_TRUE(StartPlan(R"({"time_plan": {"interval": 1, "loops": 3}, "z_plan": {"range": 4, "step": 2}})"));
    // A loop of its own in place of RunPlan, because the serial replies and their time-outs need
    // real time between ticks.
    for (int tick = 0; tick < 2000 && runner_->Running(); ++tick) {
        if (const double due = runner_->SecondsUntilDue(); due > 0.0) advance_(due);
        runner_->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(runner_->Running());
    ASSERT_EQ(plans_.ended.size(), 1u);
    EXPECT_EQ(plans_.ended[0].End, PlanEnd::Fault);
    EXPECT_NE(plans_.ended[0].Reason.find("not answering"), std::string::npos) << plans_.ended[0].Reason;
    EXPECT_EQ(plans_.ended[0].EventsWhole, 1);
    // The first stack must be there in full and in order. How many planes of the broken second
    // stack came through is left open.
    ASSERT_GE(plans_.planes.size(), 3u);
    for (int z = 0; z < 3; ++z) EXPECT_EQ(plans_.planes[z].Taken.Z, z);
    ExpectStoppedAndParked();
}


// Time points that wait for the start trigger: the planned time is the
// earliest start, the edge starts the point and is its actual time, an edge
// between two points starts nothing, and one that never comes ends the plan
// at the time-out with the whole time points kept.
TEST_F(PlanRunnerTest, EachTimePointWaitsForItsOwnEdgeOnceItsPlannedTimeHasCome)
{
    const std::string plan = R"({"time_plan": {"interval": 2, "loops": 3}, "z_plan": {"range": 2, "step": 1},
        "metadata": {"kestrava": {"TRIGGER.TERMINAL": "PFI0", "TRIGGER.EACHTIMEPOINT": true, "TRIGGER.TIMEOUT": 3}}})";
    const double start = now_();
    ASSERT_TRUE(StartPlan(plan));
    // Event 0 at once; 1.2 s comes before event 1 is due and starts nothing.
    const double edges[] = {0.5, 1.2, 3.1, 4.7};
    // The edges are laid down in advance at absolute times, and the board meets them as its clock
    // runs on.
    for (const double edge : edges) EdgeAt(start + edge);
    bool sawWaiting = false;
    for (int tick = 0; tick < 5000 && runner_->Running(); ++tick) {
        if (const double due = runner_->SecondsUntilDue(); due > 0.0) advance_(due);
        runner_->Tick();
        // Noted after each tick, since the plan leaves the waiting state again as soon as an edge
        // is seen.
        sawWaiting = sawWaiting || runner_->WaitingForTrigger();
    }
    ASSERT_FALSE(runner_->Running());
    EXPECT_TRUE(sawWaiting);
    ASSERT_EQ(plans_.ended.at(0).End, PlanEnd::Completed) << plans_.ended[0].Reason;
    const std::vector<PlanEventTimes>& times = runner_->EventTimes();
    ASSERT_EQ(times.size(), 3u);
    // The point due at 2 s takes the edge at 3.1 s and the one due at 4 s takes the edge at 4.7 s.
    // Each lies within the 3 s allowed after the planned time.
    const double actual[] = {0.5, 3.1, 4.7};
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_GE(times[t].ActualSeconds, actual[t]);
        EXPECT_LT(times[t].ActualSeconds, actual[t] + 0.35); // seen within a few reads of the virtual clock
    }
    EXPECT_EQ(plans_.planes.size(), 9u);
    EXPECT_TRUE(plans_.told.empty()) << plans_.told[0];

    // No edge for the second point: the time-out ends the plan, the first point kept.
    plans_ = {};
    // The second plan has a time zero of its own, so its edge is placed from a fresh reading of
    // the clock.
    const double again = now_();
    ASSERT_TRUE(StartPlan(plan));
    EdgeAt(again + 0.5);
    // More ticks than usual, so that the trigger's time-out can run down while the plan waits.
    ASSERT_TRUE(RunPlan(20000));
    ASSERT_EQ(plans_.ended.size(), 1u);
    EXPECT_EQ(plans_.ended[0].End, PlanEnd::Fault);
    EXPECT_NE(plans_.ended[0].Reason.find("No start trigger"), std::string::npos) << plans_.ended[0].Reason;
    EXPECT_EQ(plans_.ended[0].EventsWhole, 1);
    EXPECT_EQ(plans_.planes.size(), 3u);
    ExpectStoppedAndParked();
}

TEST_F(PlanRunnerTest, APlanThatWaitsOnceStartsItsClockOnTheEdge)
{
    const double start = now_();
    // Without TRIGGER.EACHTIMEPOINT the trigger is awaited once, ahead of the first point.
    ASSERT_TRUE(StartPlan(R"({"time_plan": {"interval": 1, "loops": 3},
        "metadata": {"kestrava": {"TRIGGER.TERMINAL": "PFI0"}}})"));
    EdgeAt(start + 5.0); // the only edge: later points follow it on their planned times
    ASSERT_TRUE(RunPlan());
    ASSERT_EQ(plans_.ended.at(0).End, PlanEnd::Completed) << plans_.ended[0].Reason;
    const std::vector<PlanEventTimes>& times = runner_->EventTimes();
    ASSERT_EQ(times.size(), 3u);
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        // The planned times are 0, 1 and 2 s counted from the edge. Were they counted from Start,
        // the first point would show about 5 s and miss its upper bound.
        EXPECT_GE(times[t].ActualSeconds, times[t].PlannedSeconds);
        EXPECT_LT(times[t].ActualSeconds, times[t].PlannedSeconds + 0.35);
    }
    EXPECT_TRUE(plans_.told.empty()) << plans_.told[0];
}

// A plan held between events: the hook's settings are the next event's, a
// hook that does not answer ends the plan at its time-out with the whole
// events kept, and a pause holds the next event until resumed.
TEST_F(PlanRunnerTest, AHeldPlanTakesTheHooksSettingsAndEndsWhenTheHookDoesNotAnswer)
{
    const std::string plan = R"({"time_plan": {"interval": 1, "loops": 3}})";
    ASSERT_TRUE(StartPlan(plan));
    // Asked for after Start, because holding applies to the plan that is running and does not
    // carry over to the next.
    runner_->HoldBetweenEvents(10.0);
    for (int tick = 0; tick < 5000 && runner_->Running(); ++tick) {
        if (runner_->AwaitingHook()) {
            ScanSettings changed = settings_;
            // One hold has been reported at the first answer and two at the second, so the widths
            // are 60 and then 70.
            changed.FastFrameWidth = 50 + 10 * static_cast<int>(plans_.held.size());
            runner_->Proceed(&changed);
        }
        if (const double due = runner_->SecondsUntilDue(); due > 0.0) advance_(due);
        runner_->Tick();
    }
    ASSERT_EQ(plans_.ended.at(0).End, PlanEnd::Completed) << plans_.ended[0].Reason;
    // No hold comes before event 0, which therefore keeps the width of 100.
    EXPECT_EQ(plans_.held, (std::vector<int>{1, 2}));
    ASSERT_EQ(plans_.planes.size(), 3u);
    const std::size_t widths[] = {100, 60, 70};
    // With 20 lines a frame the planes have 2000, 1200 and 1400 pixels, which shows that each
    // answer reached the event it was given for.
    for (int t = 0; t < 3; ++t) EXPECT_EQ(plans_.planes[t].Pixels.size(), widths[t] * 20) << t;

    plans_ = {};
    ASSERT_TRUE(StartPlan(plan));
    runner_->HoldBetweenEvents(10.0);
    for (int tick = 0; tick < 5000 && runner_->Running(); ++tick) {
        // The hook is left unanswered while a second passes on each tick, so the 10 s run out
        // after about ten of them.
        if (runner_->AwaitingHook()) advance_(1.0);
        runner_->Tick();
    }
    ASSERT_EQ(plans_.ended.size(), 1u);
    EXPECT_EQ(plans_.ended[0].End, PlanEnd::Fault);
    EXPECT_NE(plans_.ended[0].Reason.find("the hook between events did not answer within 10 s"), std::string::npos)
        << plans_.ended[0].Reason;
    EXPECT_EQ(plans_.ended[0].EventsWhole, 1);
    ExpectStoppedAndParked();

    plans_ = {};
    ASSERT_TRUE(StartPlan(plan));
    EXPECT_FALSE(runner_->AwaitingHook()) << "a new plan holds only when asked";
    // Paused before the first tick. The first event is still taken, and the plan is held ahead of
    // the second, which is why one plane is expected below.
    runner_->Pause();
    for (int tick = 0; tick < 500 && runner_->State() != PlanRunState::Held; ++tick) runner_->Tick();
    ASSERT_EQ(runner_->State(), PlanRunState::Held);
    advance_(30.0); // a pause has no time-out
    for (int tick = 0; tick < 20; ++tick) runner_->Tick();
    EXPECT_EQ(runner_->State(), PlanRunState::Held);
    EXPECT_EQ(plans_.planes.size(), 1u);
    runner_->Resume();
    ASSERT_TRUE(RunPlan());
    ASSERT_EQ(plans_.ended.at(0).End, PlanEnd::Completed) << plans_.ended[0].Reason;
    EXPECT_EQ(plans_.planes.size(), 3u);
    // A pause is not reported as a hold for the hook; EventHeld is called for HoldBetweenEvents.
    EXPECT_TRUE(plans_.held.empty());
}

} // namespace
