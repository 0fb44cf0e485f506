// The laser group acts only on lasers with a line: with none configured its
// controls are greyed out and say how to configure one.
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "gui/MainUnit.h"
#include "gui/SettingsUnit.h"
#include "gui/ValidatedEdit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"

TEST_F(MainWindowTest, LaserControlsAreGreyedOutUntilALaserHasALine)
{
    StartProgram(true);
    TMainFrm& main = Main();
    const std::initializer_list<QWidget*> controls{main.rbLaserOn, main.rbLaserOff, main.edLaserIntensity,
                                                   main.tbLaserIntensity};
    for (const QWidget* control : controls) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        EXPECT_TRUE(control->toolTip().contains("Setup > Scan Settings > Lasers"))
            << control->objectName().toStdString();
    }
    TSettingsFrm& dialog = program_->SettingsDialog();
    dialog.show();
    dialog.cbLaserIntensityControl[0]->setCurrentText("Dev1:AO7");
    dialog.bOK->click();
    for (const QWidget* control : controls) {
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        EXPECT_TRUE(control->toolTip().isEmpty()) << control->objectName().toStdString();
    }
}
