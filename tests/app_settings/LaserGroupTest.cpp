// The main window's laser group switching the lasers the settings configure,
// seen at the simulated board's outputs.
#include <QRadioButton>
#include <QSlider>
#include <dlfcn.h>

#include "gui/LaserPanel.h"
#include "gui/MainUnit.h"
#include "daq/LabIOUnit.h"
#include "devices/LaserUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "gui/ValidatedEdit.h"

namespace {

int PortValue(const TPortList& ports, const std::string& name)
{
    for (const TPortEntry& port : ports) {
        if (port.Name == name) return port.Value;
    }
    ADD_FAILURE() << "no port " << name;
    return TLaser::NoLine;
}

} // namespace

class LaserGroupTest : public MainWindowTest {
protected:
    long long DigitalPort() const
    {
        auto read = reinterpret_cast<long long (*)(const char*)>(dlsym(simulator_, "KestravaSim_GetDigitalPort"));
        return read("Dev1");
    }
};

TEST_F(LaserGroupTest, OnAndOffActOnTheLasersThatHaveALine)
{
    StartProgram(false);
    TPortList lines, outputs;
    program_->LabIO().GetPOPorts(lines);
    program_->LabIO().GetAOPorts(outputs);
    // Laser 2: intensity on AO2 at 5 V full scale, on/off on line 3. Laser 5:
    // a line only. The others have none.
    program_->Laser().SetLaserType(TLaser::ltExternal);
    program_->Laser().SetIntensityControlPort(2, PortValue(outputs, "Dev1:AO2"));
    program_->Laser().SetActiveControlPort(2, PortValue(lines, "Dev1:PO.3"));
    program_->Laser().SetActiveControlPort(5, PortValue(lines, "Dev1:PO.6"));
    TMainFrm& main = Main();
    main.LaserGrp->ShowAvailable(); // as the settings dialog's OK does
    main.edLaserIntensity->SetValue(40);

    main.rbLaserOn->click();
    EXPECT_NEAR(AOVoltage(2), 2.0, 1e-3);
    EXPECT_EQ(DigitalPort(), (1 << 3) | (1 << 6));
    for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_FALSE(program_->Laser().LaserActive(i)) << i;
    EXPECT_DOUBLE_EQ(program_->Laser().Intensity(0), 0.0);

    main.tbLaserIntensity->setValue(250); // 25 %
    EXPECT_NEAR(AOVoltage(2), 1.25, 1e-3);
    // What a scan's acquisition record names: the two lines that are on.
    program_->Laser().SetLaserName(2, "488 nm");
    const std::vector<LaserRecord> on{{"488 nm", 25.0}, {program_->Laser().LaserName(5), 25.0}};
    EXPECT_EQ(main.CurrentSettings().LaserLinesOn, on);

    main.rbLaserOff->click();
    EXPECT_NEAR(AOVoltage(2), 0.0, 1e-3);
    EXPECT_EQ(DigitalPort(), 0);
    EXPECT_TRUE(main.CurrentSettings().LaserLinesOn.empty());
    main.tbLaserIntensity->setValue(500); // a laser that is off stays dark
    EXPECT_NEAR(AOVoltage(2), 0.0, 1e-3);
    EXPECT_DOUBLE_EQ(program_->Laser().Intensity(2), 0.5);
}

TEST_F(LaserGroupTest, TheIntensitySetIsTheOneTheSettingsFileKeeps)
{
    StartProgram(true);
    TMainFrm& main = Main();
    const std::string fileName = SettingsPath("laser.xml");
    for (int tenths : {1000, 375, 1}) {
        SCOPED_TRACE(tenths);
        main.tbLaserIntensity->setValue(tenths);
        ASSERT_TRUE(main.SaveSettingsToXMLFile(fileName));
        main.tbLaserIntensity->setValue(500);
        ASSERT_TRUE(main.LoadSettingsFromXMLFile(fileName));
        EXPECT_DOUBLE_EQ(main.Settings.LaserIntensity, tenths / 10.0);
        EXPECT_EQ(main.tbLaserIntensity->value(), tenths);
    }
}
