// The laser group's "On"/"Off" buttons and intensity control act on the
// lasers that have a line configured (an on/off line or an intensity output
// in the scan settings dialog): "On" gives each of them the intensity shown
// and switches it on, "Off" switches all eight off, and a new intensity goes
// to each of them at once (an output that is off stays at 0 V). Lasers without
// a line are left alone, so switching on never reaches an output nobody chose.
#include <QGroupBox>
#include <QRadioButton>
#include <QSlider>

#include "gui/MainUnit.h"
#include "devices/LaserUnit.h"
#include "hw/LaserLines.h"
#include "gui/ValidatedEdit.h"

void TMainFrm::ConnectLaserSwitches()
{
    connect(rbLaserOn, &QRadioButton::clicked, this, &TMainFrm::rbLaserOnClick);
    connect(rbLaserOff, &QRadioButton::clicked, this, &TMainFrm::rbLaserOffClick);
    // After the group's own handler, which keeps the edit and the track bar in step.
    connect(tbLaserIntensity, &QSlider::valueChanged, this, &TMainFrm::ApplyLaserIntensity);
}

std::vector<LaserRecord> TMainFrm::LaserLinesOn() const { return LaserLinesOnOf(*Laser); }

void TMainFrm::ShowLaserControlsAvailable()
{
    bool anyLine = false;
    for (int i = 0; i < TLaser::MaxLasers; ++i) anyLine = anyLine || LaserHasLine(*Laser, i);
    // Controls that would do nothing are greyed out and say why.
    const QString hint =
        anyLine ? QString()
                : QStringLiteral("No laser line is configured: choose an on/off line or an intensity output "
                                 "for a laser in Setup > Scan Settings > Lasers.");
    for (QWidget* control :
         std::initializer_list<QWidget*>{rbLaserOn, rbLaserOff, edLaserIntensity, tbLaserIntensity}) {
        control->setEnabled(anyLine);
        control->setToolTip(hint);
    }
    LaserGrp->setToolTip(hint);
}

void TMainFrm::ApplyLaserIntensity()
{
    const double percent = edLaserIntensity->GetValue();
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        if (LaserHasLine(*Laser, i) && Laser->IntensityPercent(i) != percent) Laser->SetIntensityPercent(i, percent);
    }
}

void TMainFrm::rbLaserOnClick()
{
    ApplyLaserIntensity();
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        if (LaserHasLine(*Laser, i)) Laser->SetLaserActive(i, true);
    }
}

void TMainFrm::rbLaserOffClick()
{
    for (int i = 0; i < TLaser::MaxLasers; ++i) Laser->SetLaserActive(i, false);
}
