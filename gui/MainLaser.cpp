// The laser group of the main window: an intensity edit in percent and a track
// bar in tenths of a percent that follow each other, and the On/Off buttons.
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "gui/MainUnit.h"
#include "core/Rounding.h"
#include "gui/ValidatedEdit.h"

namespace {

constexpr int TrackBarStepsPerPercent = 10;

} // namespace

void TMainFrm::CreateLaserControls(QWidget* parent)
{
    LaserGrp = new QGroupBox(QStringLiteral(" Laser "), parent);
    LaserGrp->setObjectName("LaserGrp");
    auto* grid = new QGridLayout(LaserGrp);

    edLaserIntensity = new TValidatedEdit;
    edLaserIntensity->setObjectName("edLaserIntensity");
    edLaserIntensity->SetNumberFormat("%.0f");
    edLaserIntensity->SetUnits("%");
    edLaserIntensity->SetScale(1);
    edLaserIntensity->SetLoLimit(1e-6f);
    edLaserIntensity->SetHiLimit(100);
    edLaserIntensity->SetValue(2);

    tbLaserIntensity = new QSlider(Qt::Horizontal);
    tbLaserIntensity->setObjectName("tbLaserIntensity");
    tbLaserIntensity->setRange(0, 100 * TrackBarStepsPerPercent);
    tbLaserIntensity->setValue(100);
    tbLaserIntensity->setTickPosition(QSlider::NoTicks);

    rbLaserOn = new QRadioButton("On");
    rbLaserOn->setObjectName("rbLaserOn");
    rbLaserOff = new QRadioButton("Off");
    rbLaserOff->setObjectName("rbLaserOff");
    rbLaserOff->setChecked(true);

    grid->addWidget(new QLabel("Intensity"), 0, 0);
    grid->addWidget(edLaserIntensity, 0, 1);
    grid->addWidget(rbLaserOn, 0, 2);
    grid->addWidget(rbLaserOff, 0, 3);
    grid->addWidget(tbLaserIntensity, 1, 0, 1, 4);

    connect(tbLaserIntensity, &QSlider::valueChanged, this, &TMainFrm::tbLaserIntensityChange);
    connect(edLaserIntensity, &QLineEdit::returnPressed, this, &TMainFrm::edLaserIntensityKeyPress);
}

void TMainFrm::tbLaserIntensityChange()
{
    // The edit's limits apply to the track bar too; the value is limited here
    // rather than read back from the edit's text, whose whole percents would
    // round away the track bar's tenths.
    const double percent = std::clamp(tbLaserIntensity->value() / double(TrackBarStepsPerPercent),
                                      double(edLaserIntensity->GetLoLimit()), double(edLaserIntensity->GetHiLimit()));
    edLaserIntensity->SetValue(static_cast<float>(percent));
    tbLaserIntensity->setValue(RoundHalfEven(percent * TrackBarStepsPerPercent));
    Settings.LaserIntensity = percent; // kept in the settings file
    UpdateDisplay = true;
}

void TMainFrm::ShowLaserIntensity(double percent)
{
    // As stored: the track bar's tenths would round a stored value that is finer.
    edLaserIntensity->SetValue(static_cast<float>(percent));
    const QSignalBlocker quiet(tbLaserIntensity);
    tbLaserIntensity->setValue(RoundHalfEven(percent * TrackBarStepsPerPercent));
}

void TMainFrm::edLaserIntensityKeyPress()
{
    tbLaserIntensity->setValue(RoundHalfEven(edLaserIntensity->GetValue() * TrackBarStepsPerPercent));
}
