// Plans that move the Prior XY stage: the simulated controller on a
// pseudo-terminal carries the simulated specimen, the runner takes the stage
// to each position or grid field (the move confirmed before the scan), and
// every plane shows the specimen where the stage stood. Places outside the
// travel are refused before anything moves; a stage that falls silent ends the
// plan with its cause and every whole event kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/MosaicAssembly.h"
#include "core/PlanParser.h"
#include "core/PlanRunner.h"
#include "hw/PriorXYStageDrive.h"
#include "sim/stage/SimulatedStageController.h"
#include "tests/core_session/ScanSessionFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr double kPlacesField = 300; // um: the full field, scanned whole
// The same number picks the image out of a section and the specimen channel the truth is rendered
// for, so the two stay in step.
constexpr int kPlacesBeads = 0;

// Holds its own copy of the pixels, so a plane can still be compared with the specimen after the
// section it came from is gone.
struct PlacedPlane {
    PlanPlaneTaken Taken;
    PixelGrid Grid; // where its pixels lie on the specimen
    std::vector<std::int16_t> Pixels;
};

struct PlaceRecorder : PlanObserver {
    std::function<PixelGrid()> frameGrid;
    std::string PlaneStored(const PlanPlaneTaken& plane, const RawSection& section) override
    {
        // The session's grid knows nothing of the stage: it places pixels about the scan field's
        // own centre. Adding the plane's place turns it into specimen coordinates, so a grid whose
        // x0 is -150 um starts at 1950 um when the stage stands at X = 2100.
        PixelGrid grid = frameGrid();
        if (plane.Place) {
            grid.x0 += plane.Place->X;
            grid.y0 += plane.Place->Y;
        }
        const std::vector<std::int16_t>& image = section.Images[kPlacesBeads];
        // The first width x height samples are copied, so the image must hold at least that many.
        planes.push_back({plane, grid, {image.begin(), image.begin() + grid.width * grid.height}});
        // An empty string tells the runner that the plane was taken; a text here would end the
        // plan as a fault.
        return {};
    }
    void Ended(const PlanOutcome& outcome) override { ended.push_back(outcome); }
    void Told(const std::string& line) override { told.push_back(line); }
    std::vector<PlacedPlane> planes;
    std::vector<std::string> told;
    std::vector<PlanOutcome> ended;
};

class PlanPlacesRunTest : public ScanSessionTest {
protected:
    // The stage is not opened here, because its travel and the move at which it falls silent
    // differ from test to test: each test calls OpenWithStage first.
    void SetUp() override { ScanSessionTest::SetUp(); }
    void TearDown() override
    {
        // The runner was built on the session, so it goes before the fixture takes the session
        // down. The controller goes after that, since its pseudo-terminal is the port the
        // instrument's stage drive talks to.
        runner_.reset();
        ScanSessionTest::TearDown();
        controller_.reset();
        std::remove(StageFile().c_str());
    }
    // One of its own for each test: the suite's tests run side by side.
    static std::string StageFile()
    {
        return ::testing::TempDir() + "plan_places_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // The microscope with an XY stage of ±`travel` um on a controller that
    // falls silent after `silentAfterMoves` moves (-1: never).
    void OpenWithStage(int silentAfterMoves = -1, double travel = 10000)
    {
        // A file left by a run that ended before its TearDown must not be taken for this stage's
        // state.
        std::remove(StageFile().c_str());
        SimulatedStageOptions options;
        options.ZAxis = false;
        options.XYAxes = true;
        // The same 10 steps per um are given to the drive settings below. If the two differed, the
        // controller and the drive would disagree on where the stage stands; as it is, 2100 um is
        // 21000 steps on both sides.
        options.XStepsPerMicron = options.YStepsPerMicron = 10;
        options.StepsPerSecond = 1e7;
        options.SilentAfterMoves = silentAfterMoves;
        options.StateFilePath = StageFile();
        controller_ = std::make_unique<SimulatedStageController>(options);
        setenv("KESTRAVA_COM8", controller_->SlavePath().c_str(), 1);
        // Names the file the controller keeps its state in, which is how the simulated specimen
        // follows the stage. It is set just for the opening of the instrument and taken back
        // afterwards, so it does not linger in the process environment.
        setenv("KESTRAVA_SIM_STAGE_FILE", StageFile().c_str(), 1);
        OpenInstrument();
        unsetenv("KESTRAVA_SIM_STAGE_FILE");
        StoredXYStageSettings stage;
        stage.Enabled = true;
        // Belongs with the KESTRAVA_COM8 variable set above: change the two together.
        stage.ControlPort = 7;
        stage.XStepsPerMicron = stage.YStepsPerMicron = 10;
        stage.LowestX = stage.LowestY = -travel;
        stage.HighestX = stage.HighestY = travel;
        std::string error;
        ASSERT_TRUE(ConfigureXYStage(instrument_->XYStageUnit, stage, error)) << error;
        settings_.FullFieldWidthMicrons = kPlacesField;
        settings_.HRFrameWidth = 300;
        // The session still has the zoom area of the default field, so it is reset to the width
        // just written to the settings.
        session_->ResetZoom(kPlacesField);
        now_ = SimulatorFunction<double (*)()>(simulator_, "KestravaSim_Now");
        advance_ = SimulatorFunction<int32_t (*)(double)>(simulator_, "KestravaSim_AdvanceTime");
        // Asked at the moment a plane is stored, so the grid is that of the frame just scanned and
        // not of the one current when the recorder was set up.
        recorder_.frameGrid = [this] { return FrameGrid(); };
        runner_ = std::make_unique<PlanRunner>(*session_, instrument_->Focus, observer_, recorder_,
                                               [this] { return now_(); });
        // The places are checked and taken against a stage whose position has been read, so no
        // test starts a plan before that.
        ASSERT_TRUE(UntilStageKnown());
    }

    // Polls for at least two seconds of real time, because the controller answers in its own time.
    // Both conditions count: the drive is idle and it has a position to report.
    bool UntilStageKnown()
    {
        double x = 0, y = 0;
        for (int tick = 0; tick < 2000; ++tick) {
            session_->Tick();
            if (!session_->XYStage()->Busy() && session_->XYStage()->Position(x, y)) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // A parse error and a refusal by the runner come back in the same string, so a test can expect
    // either one the same way.
    bool Start(const std::string& json, std::string& refusal)
    {
        ExperimentPlan plan;
        if (!ParsePlanJson(json, plan, refusal)) return false;
        return runner_->Start(plan, settings_, Request(), refusal);
    }

    // Ticks until the plan ends, the controller given real time; while the
    // stage moves, the plan's clock runs on `movingSeconds` a tick.
    bool RunPlan(double movingSeconds = 0.0)
    {
        // The tick limit keeps a plan that hangs from hanging the suite; the caller then gets
        // false.
        for (int tick = 0; tick < 20000 && runner_->Running(); ++tick) {
            // Jumps the virtual clock straight to the next time point instead of ticking through
            // the wait.
            if (const double due = runner_->SecondsUntilDue(); due > 0.0) advance_(due);
            // The stage moves in real time while the plan reads the virtual clock. Sleeping lets
            // the controller work; `movingSeconds` lets the plan's own limit on a move pass within
            // a few ticks.
            if (runner_->State() == PlanRunState::MovingStage) {
                if (movingSeconds > 0.0) advance_(movingSeconds);
                std::this_thread::sleep_for(1ms);
            }
            runner_->Tick();
        }
        return !runner_->Running();
    }

    bool ControllerMoved() const
    {
        // Looks for commands that begin with G. The position queries sent since the instrument was
        // opened do not count as moves.
        for (const std::string& command : controller_->ReceivedCommands())
            if (command.rfind("G", 0) == 0) return true;
        return false;
    }

    double (*now_)() = nullptr;
    int32_t (*advance_)(double) = nullptr;
    std::unique_ptr<SimulatedStageController> controller_;
    PlaceRecorder recorder_;
    std::unique_ptr<PlanRunner> runner_;
};

// Time is the outer axis, so the events run A, B, C, A, B, C. The positions lie much further apart
// than the 300 um field, so no two of them show the same part of the specimen.
const char* const kThreePositions = R"({"axis_order": "tpgcz", "time_plan": {"interval": 2, "loops": 2},
    "stage_positions": [{"x": 0, "y": 0, "name": "A"}, {"x": 2100, "y": 600, "name": "B"},
                        {"x": -1500, "y": 1200, "name": "C"}],
    "metadata": {"kestrava": {"HIRES": true}}})";

} // namespace

TEST_F(PlanPlacesRunTest, EachPositionsImagesShowTheSpecimenWhereTheStageStood)
{
    OpenWithStage();
    std::string refusal;
    ASSERT_TRUE(Start(kThreePositions, refusal)) << refusal;
    ASSERT_TRUE(RunPlan());
    ASSERT_EQ(recorder_.ended.size(), 1u);
    ASSERT_EQ(recorder_.ended[0].End, PlanEnd::Completed) << recorder_.ended[0].Reason;
    EXPECT_EQ(recorder_.ended[0].EventsWhole, 6);
    ASSERT_EQ(recorder_.planes.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const PlacedPlane& plane = recorder_.planes[i];
        SCOPED_TRACE("plane " + std::to_string(i));
        // Plane 4, for example, is T = 1, P = 1: position B at the second time point.
        EXPECT_EQ(plane.Taken.T, int(i / 3));
        EXPECT_EQ(plane.Taken.P, int(i % 3));
        EXPECT_GT(BlockCorrelationWithTruth(simulator_, plane.Grid, plane.Pixels, kPlacesBeads), 0.9);
        // The specimen differs from place to place: the image is not what another position shows.
        PixelGrid elsewhere = plane.Grid;
        // The next position's plane from the first time point; for plane 5 this is plane 0, so C
        // is compared with A. Shifting the grid by the difference of the two places asks whether
        // the image would fit there as well, which shows that the 0.9 above is not met by chance.
        const PlacedPlane& other = recorder_.planes[(i + 1) % 3];
        elsewhere.x0 += other.Taken.Place->X - plane.Taken.Place->X;
        elsewhere.y0 += other.Taken.Place->Y - plane.Taken.Place->Y;
        EXPECT_LT(BlockCorrelationWithTruth(simulator_, elsewhere, plane.Pixels, kPlacesBeads), 0.5);
    }
    // Event 3 is position A again, the first of the second time point, planned at 2 s.
    EXPECT_GE(runner_->EventTimes()[3].ActualSeconds, 2.0) << "the second time point starts at its time";
    // The stage stays at the last position, C. Both coordinates are whole numbers of steps, so
    // they can be compared exactly.
    EXPECT_EQ(controller_->XYPositionMicrons(), std::pair(-1500.0, 1200.0));
}

TEST_F(PlanPlacesRunTest, AGridsTilesAssembleIntoTheSpecimenOfTheWholeArea)
{
    OpenWithStage();
    // 3 x 3 fields of the scan area, 10 % overlap, about a place far from the stage's zero.
    std::string refusal;
    // The plan's fov_width of 512 um disagrees with the 300 um field on purpose: the runner goes
    // by the real field and says so once.
    ASSERT_TRUE(Start(R"({"axis_order": "tpgcz", "stage_positions": [{"x": 2400, "y": -1700}],
        "grid_plan": {"rows": 3, "columns": 3, "overlap": 10, "mode": "row_wise_snake", "fov_width": 512},
        "metadata": {"kestrava": {"HIRES": true}}})",
                      refusal))
        << refusal;
    ASSERT_TRUE(RunPlan());
    ASSERT_EQ(recorder_.ended.at(0).End, PlanEnd::Completed) << recorder_.ended[0].Reason;
    ASSERT_EQ(recorder_.planes.size(), 9u);
    ASSERT_EQ(recorder_.told.size(), 1u);
    EXPECT_EQ(recorder_.told[0].rfind("grid_plan: the plan was written for a field of view of 512 x 300 um", 0), 0u)
        << recorder_.told[0];
    std::vector<MosaicTile> tiles;
    for (std::size_t g = 0; g < 9; ++g) {
        const PlacedPlane& tile = recorder_.planes[g];
        EXPECT_EQ(tile.Taken.G, int(g));
        // The tiles point into the recorder's pixels, so the planes must stay untouched until the
        // mosaic is assembled.
        tiles.push_back({tile.Pixels.data(), tile.Grid.width, tile.Grid.height, tile.Grid.x0, tile.Grid.y0});
    }
    // The snake: the second row is taken right to left.
    EXPECT_GT(recorder_.planes[3].Taken.Place->X, recorder_.planes[5].Taken.Place->X);
    const double px = recorder_.planes[0].Grid.dx, py = recorder_.planes[0].Grid.dy;
    const Mosaic mosaic = AssembleMosaic(tiles, px, py);
    // Three fields of 300 um less two overlaps of 30 um make 840 um.
    EXPECT_NEAR(mosaic.Width * px, 3 * kPlacesField - 2 * kPlacesField * 0.1, 2 * px);
    const PixelGrid whole{mosaic.X, mosaic.Y, px, py, mosaic.Width, mosaic.Height};
    EXPECT_GE(BlockCorrelationWithTruth(simulator_, whole, mosaic.Pixels, kPlacesBeads), 0.9);
}

TEST_F(PlanPlacesRunTest, AStageThatFallsSilentMidGridEndsThePlanKeepingEveryWholeEvent)
{
    OpenWithStage(4);
    std::string refusal;
    ASSERT_TRUE(Start(R"({"grid_plan": {"rows": 3, "columns": 3, "overlap": 10}})", refusal)) << refusal;
    // Five seconds pass on the plan's clock with each tick spent moving, so the unanswered move
    // runs out of time quickly.
    ASSERT_TRUE(RunPlan(5.0));
    ASSERT_EQ(recorder_.ended.size(), 1u);
    const PlanOutcome& outcome = recorder_.ended[0];
    EXPECT_EQ(outcome.End, PlanEnd::Fault);
    EXPECT_NE(outcome.Reason.find("the XY stage"), std::string::npos) << outcome.Reason;
    EXPECT_NE(outcome.Reason.find("move to"), std::string::npos) << outcome.Reason;
    // A range and not an exact count: the plan must have got past its first fields and must not
    // have finished.
    EXPECT_GE(outcome.EventsWhole, 3);
    EXPECT_LT(outcome.EventsWhole, 9);
    // There is no z plan, so an event is one plane and the two counts must agree.
    EXPECT_EQ(static_cast<int>(recorder_.planes.size()), outcome.EventsWhole) << "every whole event's plane was handed over";
}

TEST_F(PlanPlacesRunTest, PlacesOutsideTheTravelOrWithoutAStageAreRefusedBeforeAnythingMoves)
{
    OpenWithStage(-1, 2000);
    // With a travel of 2000 um, 2500 is refused at once. In the second case the three columns lie
    // at 1600, 1900 and 2200 um, so it is the last field that fails.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"stage_positions": [[0, 0], [2500, 0]]})", "stage_positions[1]: the move to (2500.00, 0.00) um is refused"},
        // Fields of 300 um: the grid's last field lies beyond the travel though its position does not.
        {R"({"stage_positions": [[1900, 0]], "grid_plan": {"rows": 1, "columns": 3}})",
         "stage_positions[0] grid_plan (row 0, column 2): the move to (2200.00, 0.00) um is refused"},
        {R"({"grid_plan": {"rows": 2, "columns": 2}, "metadata": {"kestrava": {"ZOOM": [0, 0, 9, 9]}}})",
         "grid_plan: a grid's fields are the full scan area"},
    };
    for (const auto& [json, expected] : cases) {
        std::string refusal;
        EXPECT_FALSE(Start(json, refusal)) << json;
        // Compares the beginning of the message; what follows it is left free.
        EXPECT_EQ(refusal.rfind(expected, 0), 0u) << refusal;
        EXPECT_FALSE(runner_->Running());
    }
    EXPECT_FALSE(ControllerMoved()) << "nothing was sent to the controller";

    // An instrument without an XY stage.
    runner_.reset();
    // The same instrument with its stage taken out. Session and runner are built anew, because the
    // old runner was tied to the old session.
    ScanInstrument parts = instrument_->Parts();
    parts.XYStage = nullptr;
    session_ = std::make_unique<ScanSession>(parts, RawFile(), observer_);
    runner_ = std::make_unique<PlanRunner>(*session_, instrument_->Focus, observer_, recorder_, [this] { return now_(); });
    std::string refusal;
    EXPECT_FALSE(Start(R"({"stage_positions": [[0, 0]]})", refusal));
    EXPECT_EQ(refusal, "stage_positions: the instrument has no XY stage to take the plan's places");
}
