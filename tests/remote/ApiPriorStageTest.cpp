// The focus as a remote client sees it on a Prior controller (the simulated
// controller on a real pseudo-terminal): z.get says whether the position is one
// the controller reported, and why it cannot be trusted when a move was not
// confirmed, so a client never takes a move the stage did not make as made.
#include <chrono>
#include <memory>
#include <thread>

#include "sim/stage/SimulatedStageController.h"
#include "tests/remote/ServeEngineTest.h"

namespace {

class ApiPriorStage : public ServeEngineTest {
protected:
    ApiPriorStage() : ServeEngineTest("kestrava-api-prior-stage.raw") {}
    void SetUp() override
    {
        ServeEngineTest::SetUp();
        SimulatedStageOptions options;
        options.InitialSteps = 100;
        options.IgnoreMoves = true;
        controller = std::make_unique<SimulatedStageController>(options);
        setenv("KESTRAVA_COM4", controller->SlavePath().c_str(), 1);
        TZStage& stage = instrument.ZStage;
        stage.SetStageTypeAndPort(TZStage::stOptiscanII, 3);
        stage.SetEnabled(true);
        stage.ZScaleFactor = 1;
        engine.ApplySettings(DefaultScanSettings());
    }
    void TearDown() override
    {
        instrument.ZStage.SetStageType(TZStage::stNone); // its port closed before the controller goes
        ServeEngineTest::TearDown();
    }

    // Ticks, a little real time apart, until z.get says `done`.
    template <typename Condition>
    Json TickUntil(Condition done)
    {
        Json focus = Call("z.get");
        for (int tick = 0; tick < 1000 && !done(focus); ++tick) {
            engine.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            focus = Call("z.get");
        }
        return focus;
    }

    std::unique_ptr<SimulatedStageController> controller;
};

TEST_F(ApiPriorStage, ZGetTellsAnUnreportedPositionAndAMoveTheControllerDidNotMake)
{
    EXPECT_EQ(Call("z.get")["position_known"], false);
    Json focus = TickUntil([](const Json& f) { return f["position_known"].get<bool>(); });
    EXPECT_EQ(focus["position_um"], 100.0);
    EXPECT_EQ(focus["fault"], "");

    Call("z.move", {{"position_um", 110.0}});
    focus = TickUntil([](const Json& f) { return !f["busy"].get<bool>(); });
    EXPECT_EQ(focus["position_um"], 100.0);
    EXPECT_EQ(focus["fault"],
              "Z stage on COM4 did not confirm the move to 110.00 um: after \"U 10\" it reports 100.00 um.");
}

} // namespace
