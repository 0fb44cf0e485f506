// The laser group of the main window, and laser outputs set while a scan runs.
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "gui/LaserPanel.h"
#include "gui/MainUnit.h"
#include "daq/LabIOUnit.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "gui/ValidatedEdit.h"

namespace {

// Laser 0 as an externally controlled laser whose intensity is Dev1:AO2, the
// output the Z stage would otherwise take.
void PutLaserIntensityOnAO2(ProgramInstance& program)
{
    program.ZStage().SetStageType(TZStage::stNone);
    TPortList outputs;
    program.LabIO().GetAOPorts(outputs);
    ASSERT_GT(outputs.size(), 3u);
    ASSERT_EQ(outputs[3].Name, "Dev1:AO2");
    program.Laser().SetLaserType(TLaser::ltExternal);
    program.Laser().SetIntensityControlPort(0, outputs[3].Value);
}

TEST_F(MainWindowTest, LaserTrackBarAndIntensityEditFollowEachOther)
{
    StartProgram(true);
    TMainFrm& main = Main();
    EXPECT_EQ(main.edLaserIntensity->text(), " 2 %");
    EXPECT_EQ(main.tbLaserIntensity->value(), 20); // the same 2 % (it stood at 10 % before they were tied)
    EXPECT_TRUE(main.rbLaserOff->isChecked());
    EXPECT_FALSE(main.rbLaserOn->isChecked());

    struct Case {
        int Position;
        const char* Text; // the edit afterwards
        int Settled;      // the track bar afterwards
    };
    const Case cases[] = {
        {1000, " 100 %", 1000},
        {0, " 0 %", 0},      // the edit's lower limit (1e-6) applies and rounds back to 0
        {375, " 38 %", 375}, // the tenths stay on the track bar behind the whole-percent display
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Position);
        main.UpdateDisplay = false;
        main.tbLaserIntensity->setValue(c.Position);
        EXPECT_EQ(main.edLaserIntensity->text(), c.Text);
        EXPECT_EQ(main.tbLaserIntensity->value(), c.Settled);
        EXPECT_TRUE(main.UpdateDisplay);
    }

    // Typing needs the edit enabled: a laser with an intensity output.
    TPortList outputs;
    program_->LabIO().GetAOPorts(outputs);
    program_->Laser().SetIntensityControlPort(0, outputs.back().Value);
    main.LaserGrp->ShowAvailable();
    main.edLaserIntensity->setText("37");
    QTest::keyClick(main.edLaserIntensity, Qt::Key_Return);
    EXPECT_EQ(main.tbLaserIntensity->value(), 370);
    EXPECT_EQ(main.edLaserIntensity->text(), " 37 %");
    main.edLaserIntensity->setText("250");
    QTest::keyClick(main.edLaserIntensity, Qt::Key_Return);
    EXPECT_EQ(main.tbLaserIntensity->value(), 1000) << "the edit's upper limit";
}

// The group's percent reaches the board as that share of the laser's
// full-intensity voltage, switched on with "On" and changed while on.
TEST_F(MainWindowTest, LaserGroupPercentIsTheShareOfFullVoltageOnTheBoard)
{
    StartProgram(true);
    TMainFrm& main = Main();
    ASSERT_NO_FATAL_FAILURE(PutLaserIntensityOnAO2(*program_));
    program_->Laser().SetVMaxIntensity(0, 5.0);
    main.LaserGrp->ShowAvailable();

    main.tbLaserIntensity->setValue(500);
    EXPECT_DOUBLE_EQ(AOVoltage(2), 0.0) << "off until On is clicked";
    QTest::mouseClick(main.rbLaserOn, Qt::LeftButton);
    for (const double percent : {50.0, 0.0, 1.0, 100.0}) {
        SCOPED_TRACE(percent);
        main.tbLaserIntensity->setValue(static_cast<int>(percent * 10));
        EXPECT_NEAR(AOVoltage(2), percent / 100.0 * 5.0, 1e-6);
        EXPECT_NEAR(program_->Laser().IntensityPercent(0), main.edLaserIntensity->GetValue(), 1e-9);
    }
    QTest::mouseClick(main.rbLaserOff, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(AOVoltage(2), 0.0);
}

TEST_F(MainWindowTest, LaserOutputOnTheScanningDeviceWaitsForTheNextStream)
{
    StartProgram(true);
    TMainFrm& main = Main();
    ASSERT_NO_FATAL_FAILURE(PutLaserIntensityOnAO2(*program_));
    program_->Laser().SetIntensity(0, 0.5);

    main.edNumAverages->SetValue(2);
    Click("bScanImage");
    RunTicks(2);
    ASSERT_TRUE(main.Session().Scanning());
    ASSERT_EQ(main.Session().AveragesDone(), 1);
    program_->Laser().SetLaserActive(0, true);
    EXPECT_TRUE(program_->Laser().UpdatePending());
    EXPECT_DOUBLE_EQ(AOVoltage(2), 0.0);

    for (int tick = 0; tick < 500 && program_->Laser().UpdatePending(); ++tick) main.TimerTimer();
    EXPECT_FALSE(program_->Laser().UpdatePending());
    EXPECT_EQ(main.Session().AveragesDone(), 3) << "written once the stream of the image's averages stopped";
    EXPECT_NEAR(AOVoltage(2), 2.5, 1e-6);
    ASSERT_TRUE(RunUntilIdle()) << "a frame stopped by the laser write would never end";
    EXPECT_EQ(main.Session().AveragesDone(), 3);
}

} // namespace
