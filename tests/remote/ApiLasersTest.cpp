// The API's laser methods on the engine `serve` drives, over the simulated
// board bound at run time: the percent a client asks for is what the board's
// output gets, as a share of the laser's full-intensity voltage, and
// `lasers.get` says what the board took.
#include "hw/LaserLines.h"
#include "tests/remote/ServeEngineTest.h"

namespace {

class ApiLasers : public ServeEngineTest {
protected:
    ApiLasers() : ServeEngineTest("kestrava-api-lasers.raw") {}
    void SetUp() override
    {
        ServeEngineTest::SetUp();
        TPortList outputs;
        instrument.LabIO.GetAOPorts(outputs);
        ASSERT_GT(outputs.size(), 4u);
        ASSERT_EQ(outputs[4].Name, "Dev1:AO3");
        instrument.Laser.SetLaserType(TLaser::ltExternal);
        instrument.Laser.SetIntensityControlPort(1, outputs[4].Value);
        instrument.Laser.SetVMaxIntensity(1, 5.0);
    }
};

TEST_F(ApiLasers, PercentAskedIsTheShareOfFullVoltageTheBoardGets)
{
    const Json before = Call("lasers.get")["lasers"];
    EXPECT_EQ(before[1]["output_volts"], 0.0) << "the laser is off";
    EXPECT_TRUE(before[0]["output_volts"].is_null()) << "a laser without an intensity output";
    for (const double percent : {0.0, 1.0, 50.0, 100.0}) {
        SCOPED_TRACE(percent);
        const Json lasers = Call("lasers.set", {{"index", 1}, {"active", true}, {"intensity_percent", percent}});
        const double volts = sim.GetAOVoltage("Dev1", 3);
        EXPECT_NEAR(volts, percent / 100.0 * 5.0, 1e-6);
        const Json& laser = lasers["lasers"][1];
        EXPECT_NEAR(laser["intensity_percent"].get<double>(), percent, 1e-9);
        ASSERT_TRUE(laser["output_volts"].is_number()) << laser.dump();
        EXPECT_NEAR(laser["output_volts"].get<double>(), volts, 1e-6);
        EXPECT_FALSE(laser["output_pending"].get<bool>());
        EXPECT_EQ(Call("lasers.get")["lasers"][1], laser);
    }
    Call("lasers.set", {{"index", 1}, {"active", false}});
    EXPECT_DOUBLE_EQ(sim.GetAOVoltage("Dev1", 3), 0.0);
    EXPECT_EQ(Call("lasers.get")["lasers"][1]["output_volts"], 0.0);
}

// A scan's record names the lasers as the board drives them, not the laser
// group's stored intensity, once the program drives a laser through a line.
TEST_F(ApiLasers, TheScanRecordNamesTheLasersAsClientsSetThem)
{
    ScanSettings stored;
    stored.LaserIntensity = 2;
    EXPECT_TRUE(WithLaserLinesOf(stored, instrument.Laser).LaserLinesKnown);
    EXPECT_TRUE(WithLaserLinesOf(stored, instrument.Laser).LaserLinesOn.empty()) << "all off";
    Call("lasers.set", {{"index", 1}, {"active", true}, {"intensity_percent", 50}});
    const std::vector<LaserRecord> on{{"Laser 1.", 50.0}};
    EXPECT_EQ(WithLaserLinesOf(stored, instrument.Laser).LaserLinesOn, on);

    instrument.Laser.SetLaserType(TLaser::ltNone); // no laser driven: the stored intensity stays the word
    EXPECT_FALSE(WithLaserLinesOf(stored, instrument.Laser).LaserLinesKnown);
}

} // namespace
