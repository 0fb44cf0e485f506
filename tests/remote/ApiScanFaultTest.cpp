// A scan the board refuses, as a remote client sees it: `scan.state` gives the
// engine's reason and the board call that caused it, its status and the
// library's text, so a client can tell a refused output from any other fault.
#include "hw/FirstStartSettings.h"
#include "tests/remote/ServeEngineTest.h"

namespace {

class ApiScanFault : public ServeEngineTest {
protected:
    ApiScanFault() : ServeEngineTest("kestrava-api-scan-fault.raw") {}
    void SetUp() override
    {
        ServeEngineTest::SetUp();
        ScanSettings settings = DefaultScanSettings();
        ApplySimulatedMicroscopeDefaults(instrument.LabIO, settings, instrument.ZStage);
        engine.ApplySettings(settings);
    }
};

TEST_F(ApiScanFault, ScanStateCarriesTheBoardCallThatEndedTheScan)
{
    Call("scan.start", {{"mode", "xy"}});
    ASSERT_EQ(sim.FailCall("DAQmxWriteBinaryI16", -1), 0);
    for (int tick = 0; tick < 50 && engine.Session().Active(); ++tick) engine.Tick();
    sim.FailCall("DAQmxWriteBinaryI16", 0);

    const Json outcome = Call("scan.state")["outcome"];
    EXPECT_EQ(outcome["end"], "fault") << outcome.dump();
    const std::string reason = outcome["reason"].get<std::string>();
    EXPECT_EQ(reason.rfind("The scan did not start: the board refused the mirror output (DAQmxWriteBinaryI16 "
                           "returned status -209014: Simulated failure",
                           0),
              0u)
        << reason;
    ASSERT_TRUE(outcome.contains("board_fault")) << outcome.dump();
    EXPECT_EQ(outcome["board_fault"]["call"], "DAQmxWriteBinaryI16");
    EXPECT_EQ(outcome["board_fault"]["status"], -209014);
    EXPECT_EQ(outcome["board_fault"]["text"].get<std::string>().rfind("Simulated failure", 0), 0u);
    EXPECT_TRUE(reports.messages.empty()); // the engine's outcome is the one word on it
}

} // namespace
