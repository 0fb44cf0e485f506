// Where stacks and XZ images take the focus: never outside the travel of its
// drive (a scan that would is refused before anything moves), and back where
// it started when the scan ends, also when it is stopped, unless the settings
// keep it at the stack's end.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "devices/ZStageUnit.h"
#include "sim/stage/SimulatedStageController.h"
#include "tests/core_session/ScanSessionFixture.h"

namespace {

class FocusTravelTest : public ScanSessionTest {
protected:
    // The piezo at 0.01 V/um, on the scanning board (in the mirror stream) or
    // on the second board (stepped between frames).
    void UsePiezo(bool onScanningBoard)
    {
        OpenInstrument(onScanningBoard ? nullptr : "two-device");
        instrument_->ZStage.SetControlPort(onScanningBoard ? 3 : 5); // Dev1:AO2 or Dev2:AO0
        piezoDevice_ = onScanningBoard ? "Dev1" : "Dev2";
        piezoChannel_ = onScanningBoard ? 2 : 0;
    }
    double PiezoVolts() const
    {
        return SimulatorFunction<double (*)(const char*, int)>(simulator_, "KestravaSim_GetAOVoltage")(piezoDevice_,
                                                                                                     piezoChannel_);
    }
    void SetUpStack(int sections, double start, double step)
    {
        ASSERT_TRUE(instrument_->ZStage.MoveTo(start));
        settings_.NumZSections = sections;
        settings_.ZStepMicrons = step;
        instrument_->ZStage.ZStepTime = 0.1;
    }
    bool StartRefused(const ScanRequest& request, std::string& refusal)
    {
        return !session_->Start(settings_, request, refusal);
    }

    const char* piezoDevice_ = "Dev1";
    int piezoChannel_ = 2;
};

TEST_F(FocusTravelTest, AfterAStackTheFocusIsBackWhereItStartedAlsoWhenStopped)
{
    const struct {
        const char* name;
        bool onScanningBoard;
        bool stop; // after the first section
    } cases[] = {{"in the mirror stream", true, false},
                 {"in the mirror stream, stopped", true, true},
                 {"stepped between frames", false, false},
                 {"stepped between frames, stopped", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsePiezo(c.onScanningBoard);
        ASSERT_NO_FATAL_FAILURE(SetUpStack(4, 5.0, 2.0));
        // Two stacks in a row image the same depths.
        for (int stack = 0; stack < 2; ++stack) {
            SCOPED_TRACE(stack);
            ASSERT_TRUE(Start(Request(imXYZStack)));
            EXPECT_EQ(session_->StackInOneStream(), c.onScanningBoard);
            double deepest = 5.0;
            for (int tick = 0; tick < 2000 && session_->Active(); ++tick) {
                session_->Tick();
                deepest = std::max(deepest, instrument_->ZStage.ZPosition);
                if (c.stop && session_->SectionsAvailable() >= 1) session_->Stop();
            }
            ASSERT_FALSE(session_->Active());
            EXPECT_EQ(observer_.ended.back().End, c.stop ? ScanEnd::StoppedByUser : ScanEnd::Completed);
            EXPECT_GT(deepest, 5.0) << "the stack stepped the focus";
            EXPECT_DOUBLE_EQ(instrument_->ZStage.ZPosition, 5.0);
            EXPECT_DOUBLE_EQ(session_->FocusTarget(), 5.0);
            EXPECT_NEAR(PiezoVolts(), 0.05, 1e-6);
        }
    }
}

// Kept at the end, a whole stack leaves the focus one step beyond its last
// section, where the next stack carries on, unless that step leaves the travel.
TEST_F(FocusTravelTest, AStackKeptAtItsEndStaysInsideTheTravel)
{
    const struct {
        double highest;
        double left;
    } cases[] = {{100.0, 13.0}, {11.0, 11.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.highest);
        UsePiezo(false);
        settings_.ReturnFocusAfterStack = false;
        settings_.PiezoTravel.HighestMicrons = c.highest;
        ASSERT_NO_FATAL_FAILURE(SetUpStack(4, 5.0, 2.0)); // sections at 5, 7, 9, 11
        ASSERT_TRUE(Start(Request(imXYZStack)));
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(observer_.ended.back().End, ScanEnd::Completed);
        EXPECT_DOUBLE_EQ(instrument_->ZStage.ZPosition, c.left);
        EXPECT_NEAR(PiezoVolts(), c.left * 0.01, 1e-6);
    }
}

TEST_F(FocusTravelTest, AStackOrXZImageReachingOutsideTheTravelIsRefusedBeforeAnythingMoves)
{
    const struct {
        const char* name;
        TImageMode mode;
        FocusTravelLimits piezoTravel;
        double start, step;
        const char* refusal;
    } cases[] = {
        {"a stack past the piezo's limits", imXYZStack, {-1000, 20}, 5.0, 2.0,
         "The stack was not started and nothing was moved: its sections run from 5.00 to 23.00 um, outside the "
         "focus travel, -1000.00 to 20.00 um (the piezo's travel limits set under Scan Settings, XYZ Stage "
         "Control)."},
        {"a stack downwards past them", imXYZStack, {0, 1000}, 5.0, -1.0,
         "its sections run from 5.00 to -4.00 um, outside the focus travel, 0.00 to 1000.00 um"},
        {"an XZ image past what the output reaches", imXZ, {-1e6, 1e6}, 995.0, 2.0,
         "The XZ image was not started and nothing was moved: its sections run from 995.00 to 1013.00 um, outside "
         "the focus travel, -1000.00 to 1000.00 um (what its output reaches, -10 to 10 V at 0.01 V/um)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsePiezo(true);
        settings_.PiezoTravel = c.piezoTravel;
        ASSERT_NO_FATAL_FAILURE(SetUpStack(10, c.start, c.step));
        const double volts = PiezoVolts();
        std::string refusal;
        ASSERT_TRUE(StartRefused({c.mode, false, ZoomAction::SameArea, {}, 1, false}, refusal));
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        RunTicks(5);
        EXPECT_FALSE(session_->Active());
        EXPECT_TRUE(observer_.stored.empty());
        EXPECT_TRUE(observer_.ended.empty());
        EXPECT_FALSE(instrument_->LabIO.DACActive[Instrument::ScanDevice]);
        EXPECT_DOUBLE_EQ(PiezoVolts(), volts);
        EXPECT_DOUBLE_EQ(instrument_->ZStage.ZPosition, c.start);
    }
}

TEST_F(FocusTravelTest, APriorStackOutsideItsTravelSendsTheControllerNoMove)
{
    SimulatedStageOptions options;
    options.StepsPerSecond = 1e6;
    SimulatedStageController controller(options);
    UsePriorFocus(controller.SlavePath());
    settings_.NumZSections = 20;
    settings_.ZStepMicrons = 1000; // 0 to 19000 um
    // The stack waits for the controller to say where it stands, then is
    // refused before its first frame.
    ASSERT_TRUE(Start(Request(imXYZStack)));
    for (int tick = 0; tick < 500 && session_->Active(); ++tick) {
        session_->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(session_->Active());
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
    EXPECT_EQ(observer_.ended[0].Reason,
              "The stack was not started and nothing was moved: its sections run from 0.00 to 19000.00 um, outside "
              "the focus travel, -10000.00 to 10000.00 um (the Prior stage's travel limits set under Scan Settings, "
              "XYZ Stage Control).");
    EXPECT_TRUE(observer_.stored.empty());
    for (int tick = 0; tick < 20; ++tick) {
        session_->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (const std::string& command : controller.ReceivedCommands()) EXPECT_EQ(command, "PZ");
    EXPECT_EQ(controller.PositionSteps(), 0);
    unsetenv("KESTRAVA_COM1");
}

} // namespace
