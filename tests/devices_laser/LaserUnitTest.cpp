// The laser module on the simulated board: what each laser type writes, the
// indexed properties, the serial type's port, and outputs that wait while their
// device streams the mirror waveform.
#include "devices/LaserUnit.h"
#include "tests/daq/DaqTestSupport.h"
#include "tests/devices_serial/PseudoTerminal.h"

#include <cmath>

namespace {

// The board is opened before the indices are looked up, since the resource table is searched by
// name and the positions found depend on the board. Tests then pass those positions to the laser
// settings, which hold table entries and not channel numbers.
struct LaserOnBoard : LabIOTest {
    void SetUp() override
    {
        OpenBoard("x-series");
        IntensityAO1 = ResourceIndex("Dev1:AO1");
        LinePO3 = ResourceIndex("Dev1:PO.3");
        LinePO6 = ResourceIndex("Dev1:PO.6");
    }
    // The laser settings hold entries of the acquisition layer's resource table.
    int ResourceIndex(const std::string& name)
    {
        for (int i = 0; i < labIO.NumResources; ++i)
            if (labIO.Resource[i].Name == name) return i;
        // ADD_FAILURE marks the test failed but lets it run on, so a harmless "no line" value is
        // returned in place of a wrong entry.
        ADD_FAILURE() << "no resource " << name;
        return TLaser::NoLine;
    }
    // Laser 2 on AO1 and PO.3 at 0.4 of 5 V.
    void ConfigureLaser2()
    {
        Laser.SetIntensityControlPort(2, IntensityAO1);
        Laser.SetActiveControlPort(2, LinePO3);
        Laser.SetVMaxIntensity(2, 5.0);
        Laser.SetIntensity(2, 0.4);
    }
    // Shifts the port's bits so that the wanted line is bit 0. With only PO.3 on the port reads 8,
    // and 8 >> 3 leaves 1.
    bool LineOn(int line) { return (sim.GetDigitalPort("Dev1") >> line) & 1; }
    // labIO sits in the base class, so it is built before this member and destroyed after it, and
    // the pointer stays valid for the laser's whole life. The board itself is opened later, in
    // SetUp.
    TLaser Laser{&labIO};
    int IntensityAO1 = 0, LinePO3 = 0, LinePO6 = 0;
};

TEST_F(LaserOnBoard, ExternalLaserSwitchesItsIntensityOutputAndLine)
{
    Laser.SetLaserType(TLaser::ltExternal);
    ConfigureLaser2();
    Laser.SetLaserActive(2, true);
    // Intensity times full voltage: 0.4 * 5 V = 2 V.
    EXPECT_NEAR(HeldVolts("Dev1", 1), 2.0, 1e-6);
    EXPECT_TRUE(LineOn(3));
    Laser.SetLaserActive(2, false);
    EXPECT_NEAR(HeldVolts("Dev1", 1), 0.0, 1e-6);
    EXPECT_FALSE(LineOn(3));

    // A laser with only a line: the line follows, no output changes.
    labIO.WriteDAC(1, 3.0f, 2);
    Laser.SetActiveControlPort(5, LinePO6);
    Laser.SetLaserActive(5, true);
    EXPECT_TRUE(LineOn(6));
    // The 3 V written by hand on AO2 serve as a marker. Laser 5 has no intensity output, so
    // switching it must leave them standing.
    EXPECT_NEAR(HeldVolts("Dev1", 2), 3.0, 1e-6);
    EXPECT_TRUE(reports->messages.empty());
}

// A percent is a hundredth of full intensity on the board, never more than
// full, and the module reports what the board took.
TEST_F(LaserOnBoard, IntensityInPercentReachesTheBoardAsItsShareOfFullVoltage)
{
    Laser.SetLaserType(TLaser::ltExternal);
    ConfigureLaser2();
    EXPECT_EQ(Laser.IntensityOutputVolts(2), 0.0) << "an output chosen for a laser that is off gets 0 V";
    Laser.SetLaserActive(2, true);
    struct Case {
        double Percent;
        double VMax;
        double Volts;
    };
    // Volts is percent / 100 * VMax, with the share capped at full and then the result limited by
    // the output's range. 50 % of 5 V gives 2.5 V, 150 % gives 5 V and not 7.5 V, and 100 % of 12
    // V ends at 10 V.
    const Case cases[] = {
        {0, 5, 0}, {1, 5, 0.05}, {50, 5, 2.5}, {100, 5, 5},
        {150, 5, 5},   // above full is full
        {100, 12, 10}, // a full-intensity voltage past the output's range: the board holds its limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Percent);
        Laser.SetVMaxIntensity(2, c.VMax);
        Laser.SetIntensityPercent(2, c.Percent);
        // The setting reads back as it was given, 150 included; the cap applies to the voltage and
        // not to the stored percent.
        EXPECT_NEAR(Laser.IntensityPercent(2), c.Percent, 1e-9);
        EXPECT_NEAR(HeldVolts("Dev1", 1), c.Volts, 1e-6);
        ASSERT_TRUE(Laser.IntensityOutputVolts(2).has_value());
        // The reported voltage has to match what the board holds, not what was asked for. In the
        // last case that is 10 V although the setting asks for 12 V.
        EXPECT_NEAR(*Laser.IntensityOutputVolts(2), HeldVolts("Dev1", 1), 1e-6);
    }
    Laser.SetLaserActive(2, false);
    EXPECT_EQ(Laser.IntensityOutputVolts(2), 0.0);

    // A refused write leaves nothing known about the output.
    sim.FailCall("DAQmxWriteAnalogF64", 1);
    Laser.SetLaserActive(2, true);
    // An empty result means the voltage is unknown or there is no output. It differs from 0.0,
    // which says that 0 V was written for a laser that is off.
    EXPECT_EQ(Laser.IntensityOutputVolts(2), std::nullopt);
    EXPECT_EQ(Laser.IntensityOutputVolts(3), std::nullopt) << "a laser without an output";
}

TEST_F(LaserOnBoard, OtherTypesWriteNothing)
{
    for (int type : {TLaser::ltNone, TLaser::ltCoherentOBIS}) {
        SCOPED_TRACE(type);
        ::setenv("KESTRAVA_COM1", "/dev/kestrava-no-such-port", 1);
        Laser.SetLaserType(type);
        // AO1 starts at 3 V because the external type would put 2 V or 0 V there, so a stray write
        // by either of these types shows up.
        labIO.WriteDAC(1, 3.0f, 1);
        ConfigureLaser2();
        // Laser 2 is switched on and the others off, which are the calls that make the external
        // type write. UpdateLasers then asks for the writes once more.
        for (int i = 0; i < TLaser::MaxLasers; ++i) Laser.SetLaserActive(i, i == 2);
        Laser.UpdateLasers();
        EXPECT_NEAR(HeldVolts("Dev1", 1), 3.0, 1e-6);
        EXPECT_EQ(sim.GetDigitalPort("Dev1"), 0);
    }
}

// Covers the deferral rule: an update that needs an analogue output on a streaming device is kept
// back as a whole and goes out only through a later WritePendingUpdate, once the stream has
// stopped.
TEST_F(LaserOnBoard, IntensityOutputOnAStreamingDeviceWaitsUntilTheStreamStops)
{
    Laser.SetLaserType(TLaser::ltExternal);
    ConfigureLaser2();
    std::vector<std::int16_t> wave(2000, 1000);
    ASSERT_TRUE(StartOutput(wave, true));
    Laser.SetLaserActive(2, true);
    EXPECT_TRUE(Laser.UpdatePending());
    EXPECT_TRUE(labIO.DACActive[1]) << "the laser write must not end the mirror stream";
    EXPECT_NEAR(HeldVolts("Dev1", 1), 0.0, 1e-6);
    EXPECT_FALSE(LineOn(3)) << "the line waits too, so the writes keep their order";

    Laser.WritePendingUpdate(); // still streaming: nothing yet
    EXPECT_TRUE(Laser.UpdatePending());
    labIO.StopDAC(1);
    // The kept update is written here with the settings made during the stream, 0.4 of 5 V, and
    // the pending flag is cleared.
    Laser.WritePendingUpdate();
    EXPECT_FALSE(Laser.UpdatePending());
    EXPECT_NEAR(HeldVolts("Dev1", 1), 2.0, 1e-6);
    EXPECT_TRUE(LineOn(3));

    // Lines alone never touch the stream and go out at once.
    Laser.SetIntensityControlPort(2, TLaser::NoLine);
    ASSERT_TRUE(StartOutput(wave, true));
    // With the intensity output removed, switching the laser off needs just PO.3, so nothing is
    // left pending and the stream stays active.
    Laser.SetLaserActive(2, false);
    EXPECT_FALSE(Laser.UpdatePending());
    EXPECT_FALSE(LineOn(3));
    EXPECT_TRUE(labIO.DACActive[1]);
}

TEST_F(LaserOnBoard, ListsOfTypesLinesAndPorts)
{
    // The old entries check that the lists are replaced and not appended to.
    std::vector<std::string> types{"stale"}, ports{"stale"};
    TLaser::GetLaserTypes(types);
    EXPECT_EQ(types, (std::vector<std::string>{"None", "External Analogue/Digital", "Coherent OBIS"}));
    TLaser::GetCOMPorts(ports);
    EXPECT_EQ(ports,
              (std::vector<std::string>{"None", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}));
    TPortList lines, outputs;
    Laser.GetActiveControlLines(lines);
    Laser.GetIntensityControlLines(outputs);
    // "None" comes first, so the eight lines follow one place later: PO.3 is entry 4. Value
    // carries the resource table index, which is what the control port setters take, not the place
    // in this list.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].Name, "None");
    EXPECT_EQ(lines[0].Value, TLaser::NoLine);
    EXPECT_EQ(lines[4].Name, "Dev1:PO.3");
    EXPECT_EQ(lines[4].Value, LinePO3);
    ASSERT_EQ(outputs.size(), 9u);
    EXPECT_EQ(outputs[2].Name, "Dev1:AO1");
    EXPECT_EQ(outputs[2].Value, IntensityAO1);
}

TEST(LaserProperties, IndexOutsideTheEightLasersReadsDefaultsAndChangesNothing)
{
    TLaser laser(nullptr);
    // One below the first index and one past the last, the two places where a missing bounds check
    // would touch neighbouring memory.
    for (int i : {-1, 8}) {
        SCOPED_TRACE(i);
        laser.SetLaserName(i, "x");
        laser.SetLaserActive(i, true);
        laser.SetIntensity(i, 1);
        laser.SetVMaxIntensity(i, 1);
        laser.SetActiveControlPort(i, 1);
        laser.SetIntensityControlPort(i, 1);
        EXPECT_EQ(laser.LaserName(i), "Error");
        EXPECT_FALSE(laser.LaserActive(i));
        EXPECT_EQ(laser.Intensity(i), 0.0);
        EXPECT_EQ(laser.VMaxIntensity(i), 0.0);
        EXPECT_EQ(laser.ActiveControlPort(i), 200);
        EXPECT_EQ(laser.IntensityControlPort(i), 200);
    }
    // Runs after the out-of-range writes, so it also shows that none of them spilled into a valid
    // laser. VMaxIntensity tells the cases apart: 5.0 for a valid laser, 0.0 for a bad index.
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        EXPECT_EQ(laser.LaserName(i), "Laser " + std::to_string(i) + ".");
        EXPECT_FALSE(laser.LaserActive(i));
        EXPECT_EQ(laser.VMaxIntensity(i), 5.0);
        EXPECT_EQ(laser.ActiveControlPort(i), 200);
        EXPECT_EQ(laser.IntensityControlPort(i), 200);
    }
    EXPECT_EQ(laser.ShutterChangeTime(), 0.5);
    EXPECT_EQ(laser.BaudRate(), 0u);
}

TEST(LaserSerialPort, CoherentObisTypeOpensThePortAndOtherTypesCloseIt)
{
    PseudoTerminal terminal;
    // Control ports count from 0, so 2 stands for COM3.
    terminal.MapTo(2);
    std::vector<std::string> log;
    TLaser laser(nullptr);
    laser.SetLog([&log](const std::string& line) { log.push_back(line); });
    laser.SetControlPort(2);
    struct Step {
        const char* Action;
        std::function<void()> Do;
        bool Open;
    };
    // The steps share one laser and depend on their order. Only the OBIS type opens the port;
    // choosing a port under the external type does not. Close leaves the type in place, so Open
    // can bring the port back, and a baud rate change must not leave it closed.
    const Step steps[] = {
        {"external type", [&] { laser.SetLaserType(TLaser::ltExternal); }, false},
        {"port changed", [&] { laser.SetControlPort(2); }, false},
        {"OBIS", [&] { laser.SetLaserType(TLaser::ltCoherentOBIS); }, true},
        {"baud rate 0 ignored", [&] { laser.SetBaudRate(0); }, true},
        {"baud rate", [&] { laser.SetBaudRate(19200); }, true},
        {"Close", [&] { laser.Close(); }, false},
        {"Open", [&] { laser.Open(); }, true},
        {"type None", [&] { laser.SetLaserType(TLaser::ltNone); }, false},
    };
    for (const Step& step : steps) {
        step.Do();
        EXPECT_EQ(laser.ComPortOpen(), step.Open) << step.Action;
    }
    // The last valid rate survives Close, Open and the change of type, and the earlier 0 was not
    // taken.
    EXPECT_EQ(laser.BaudRate(), 19200u);
    EXPECT_TRUE(log.empty());

    ::setenv("KESTRAVA_COM4", "/dev/kestrava-no-such-port", 1);
    laser.SetControlPort(3);
    laser.SetLaserType(TLaser::ltCoherentOBIS);
    // A failed open still counts as open; the failure shows in the log, with control port 3 named
    // as COM4.
    EXPECT_TRUE(laser.ComPortOpen());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Laser: Cannot open COM4"), std::string::npos) << log[0];
}

} // namespace
