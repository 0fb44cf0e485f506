// A triggered scan as a remote client sees it: the trigger set through the
// settings, `scan.state` saying `trigger.wait` until the edge, and a terminal
// the board lacks refused with the reason.
#include "hw/FirstStartSettings.h"
#include "tests/remote/ServeEngineTest.h"

namespace {

class ApiTrigger : public ServeEngineTest {
protected:
    ApiTrigger() : ServeEngineTest("kestrava-api-trigger.raw") {}
    void SetUp() override
    {
        ServeEngineTest::SetUp();
        ScanSettings settings = DefaultScanSettings();
        ApplySimulatedMicroscopeDefaults(instrument.LabIO, settings, instrument.ZStage);
        engine.ApplySettings(settings);
    }
    std::string State() { return Call("scan.state")["state"].get<std::string>(); }
};

TEST_F(ApiTrigger, ScanStateSaysTriggerWaitUntilTheEdge)
{
    Call("settings.set", {{"values", {{"TERMINAL", "PFI0"}, {"FALLINGEDGE", true}, {"TIMEOUT", 0}}}});
    Call("scan.start", {{"mode", "xy"}});
    for (int tick = 0; tick < 3 && State() != "trigger.wait"; ++tick) engine.Tick();
    ASSERT_EQ(State(), "trigger.wait");
    for (int tick = 0; tick < 20; ++tick) engine.Tick();
    EXPECT_EQ(State(), "trigger.wait"); // no time-out: it waits until the edge or Stop
    ASSERT_EQ(sim.TriggerEdge("PFI0", -1, 0), 0);
    for (int tick = 0; tick < 200 && engine.Session().Active(); ++tick) {
        ASSERT_EQ(sim.AdvanceTime(0.1), 0); // this board's clock moves only when told
        engine.Tick();
    }
    EXPECT_EQ(State(), "idle");
    EXPECT_EQ(Call("scan.state")["outcome"]["end"], "completed");
}

TEST_F(ApiTrigger, TerminalTheBoardLacksIsRefusedWithTheReason)
{
    Call("settings.set", {{"values", {{"TERMINAL", "PFI16"}}}});
    try {
        Call("scan.start", {{"mode", "xy"}});
        ADD_FAILURE() << "scan.start was not refused";
    } catch (const ApiFailureError& refused) {
        EXPECT_NE(refused.Failure.Message.find("terminal PFI16 is not a PFI terminal of Dev1"), std::string::npos)
            << refused.Failure.Message;
    }
    EXPECT_EQ(State(), "idle");
}

} // namespace
