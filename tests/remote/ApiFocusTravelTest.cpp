// The API's z.move on the engine `serve` drives, over the simulated board and
// the simulated stage controller on a real pseudo-terminal: a target outside
// the focus travel is refused with the travel and nothing moves, for the piezo
// also a target beyond what its output reaches; z.get says the travel.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "sim/stage/SimulatedStageController.h"
#include "tests/remote/ServeEngineTest.h"

namespace {

class ApiFocusTravel : public ServeEngineTest {
protected:
    ApiFocusTravel() : ServeEngineTest("kestrava-api-focus.raw", DefaultScanSettings()) {}
    void TearDown() override
    {
        instrument.ZStage.SetStageType(TZStage::stNone);
        ServeEngineTest::TearDown();
    }
};

TEST_F(ApiFocusTravel, APiezoTargetBeyondItsTravelOrItsOutputIsRefusedAndTheOutputStays)
{
    instrument.ZStage.SetStageType(TZStage::stPiezo);
    instrument.ZStage.SetControlPort(3); // Dev1:AO2
    instrument.ZStage.ZScaleFactor = 0.01;
    EXPECT_EQ(Call("z.move", {{"position_um", 150}})["position_um"], 150.0);
    EXPECT_NEAR(sim.GetAOVoltage("Dev1", 2), 1.5, 1e-6);
    EXPECT_EQ(Call("z.get")["travel_um"], Json::array({-1000.0, 1000.0}));

    ScanSettings wide = engine.Settings();
    wide.PiezoTravel = {-1e6, 1e6};
    engine.ApplySettings(wide);
    const struct {
        double target;
        const char* says;
    } cases[] = {
        {5000, "5000.00 um is outside its travel, -1000.00 to 1000.00 um (what its output reaches, -10 to 10 V at "
               "0.01 V/um)"},
        {-1e6, "-1000000.00 um is outside its travel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const ApiFailure refused = Refusal("z.move", {{"position_um", c.target}});
        EXPECT_EQ(refused.Code, ApiError::OutOfRange);
        EXPECT_NE(refused.Message.find(c.says), std::string::npos) << refused.Message;
        EXPECT_EQ(Call("z.get")["position_um"], 150.0);
        EXPECT_NEAR(sim.GetAOVoltage("Dev1", 2), 1.5, 1e-6);
    }
}

TEST_F(ApiFocusTravel, APriorTargetOutsideItsTravelSendsTheControllerNothing)
{
    SimulatedStageOptions options;
    options.StepsPerSecond = 1e6;
    SimulatedStageController controller(options);
    setenv("KESTRAVA_COM1", controller.SlavePath().c_str(), 1);
    instrument.ZStage.SetStageType(TZStage::stOptiscanII);
    instrument.ZStage.SetControlPort(0);
    instrument.ZStage.SetEnabled(true);
    const auto poll = [&](int times) {
        for (int i = 0; i < times; ++i) {
            instrument.ZStage.UpdateZPosition();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };

    const ApiFailure refused = Refusal("z.move", {{"position_um", 99999}});
    EXPECT_EQ(refused.Code, ApiError::OutOfRange);
    EXPECT_EQ(refused.Message, "The focus was not moved: 99999.00 um is outside its travel, -10000.00 to 10000.00 um "
                               "(the Prior stage's travel limits set under Scan Settings, XYZ Stage Control).");
    poll(20);
    for (const std::string& command : controller.ReceivedCommands()) EXPECT_EQ(command, "PZ");
    EXPECT_EQ(controller.PositionSteps(), 0);

    // Narrowed by a client: inside them the controller moves, outside not.
    EXPECT_EQ(Call("settings.set", {{"values", {{"LOWESTZ", -50}, {"HIGHESTZ", 50}}}})["values"]["HIGHESTZ"], 50.0);
    EXPECT_EQ(Call("z.get")["travel_um"], Json::array({-50.0, 50.0}));
    Call("z.move", {{"position_um", 40}});
    EXPECT_EQ(Refusal("z.move", {{"position_um", 60}}).Code, ApiError::OutOfRange);
    poll(40);
    EXPECT_EQ(controller.PositionSteps(), 40);
    // A travel with its ends the wrong way round is no travel; nothing changes.
    const ApiFailure inverted = Refusal("settings.set", {{"values", {{"LOWESTZ", 60}}}});
    EXPECT_EQ(inverted.Code, ApiError::OutOfRange);
    EXPECT_NE(inverted.Message.find("LOWESTZ"), std::string::npos) << inverted.Message;
    EXPECT_EQ(Call("settings.get", {{"names", {"LOWESTZ"}}})["values"]["LOWESTZ"], -50.0);
    unsetenv("KESTRAVA_COM1");
}

// The rule the window's Go To keeps: refused while a stack or XZ image steps
// the focus, allowed while an XY frame or an XT line scan runs.
TEST_F(ApiFocusTravel, ZMoveIsRefusedOnlyWhileAScanStepsTheFocus)
{
    instrument.ZStage.SetStageType(TZStage::stPiezo);
    instrument.ZStage.SetControlPort(3); // Dev1:AO2
    instrument.ZStage.ZScaleFactor = 0.01;
    const struct {
        const char* mode;
        bool moves;
    } cases[] = {{"xyz", false}, {"xz", false}, {"xy", true}, {"xt", true}};
    double z = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Call("scan.start", {{"mode", c.mode}});
        ASSERT_TRUE(engine.Session().Active());
        const double before = instrument.ZStage.ZPosition;
        z += 10.0;
        if (c.moves) {
            EXPECT_EQ(Call("z.move", {{"position_um", z}})["position_um"], z);
        } else {
            const ApiFailure refused = Refusal("z.move", {{"position_um", z}});
            EXPECT_EQ(refused.Code, ApiError::Busy);
            EXPECT_NE(refused.Message.find("under way steps it"), std::string::npos) << refused.Message;
            EXPECT_DOUBLE_EQ(instrument.ZStage.ZPosition, before);
        }
        Call("scan.stop");
    }
}

} // namespace
