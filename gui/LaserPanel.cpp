/*
 * Keeps the percent edit and the track bar in step and passes the intensity to the lasers. The
 * track bar's valueChanged is the common path: moving the bar, or pressing Return in the edit,
 * leads through tbLaserIntensityChange and then ApplyIntensity, which takes the percent from the
 * edit. The TLaser is held by reference and must outlive the panel.
 */
#include "gui/LaserPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "core/Rounding.h"
#include "devices/LaserUnit.h"
#include "gui/NamedWidget.h"
#include "gui/ValidatedEdit.h"
#include "hw/LaserLines.h"

namespace {
constexpr int TrackBarStepsPerPercent = 10;
} // namespace

TLaserPanel::TLaserPanel(TLaser& laser, QWidget* parent)
    : QGroupBox(QStringLiteral(" Laser "), parent), laser_(laser)
{
    setObjectName("LaserGrp");
    auto* grid = new QGridLayout(this);

    edLaserIntensity = Named<TValidatedEdit>("edLaserIntensity");
    edLaserIntensity->SetNumberFormat("%.0f");
    edLaserIntensity->SetUnits("%");
    edLaserIntensity->SetScale(1);
    // Just above zero, so the track bar at position 0 gives 1e-6 percent rather than 0.
    edLaserIntensity->SetLoLimit(1e-6f);
    edLaserIntensity->SetHiLimit(100);
    edLaserIntensity->SetValue(2);

    tbLaserIntensity = Named<QSlider>("tbLaserIntensity", Qt::Horizontal);
    tbLaserIntensity->setRange(0, 100 * TrackBarStepsPerPercent);
    tbLaserIntensity->setValue(100);
    tbLaserIntensity->setTickPosition(QSlider::NoTicks);

    rbLaserOn = Named<QRadioButton>("rbLaserOn", "On");
    rbLaserOff = Named<QRadioButton>("rbLaserOff", "Off");
    rbLaserOff->setChecked(true);

    grid->addWidget(new QLabel("Intensity"), 0, 0);
    grid->addWidget(edLaserIntensity, 0, 1);
    grid->addWidget(rbLaserOn, 0, 2);
    grid->addWidget(rbLaserOff, 0, 3);
    grid->addWidget(tbLaserIntensity, 1, 0, 1, 4);

    // The edit and the track bar first follow each other, then the lasers follow.
    connect(tbLaserIntensity, &QSlider::valueChanged, this, &TLaserPanel::tbLaserIntensityChange);
    // Qt runs slots in the order they were connected. Connected the other way round, this one
    // would read the edit before it was updated and send the previous intensity.
    connect(tbLaserIntensity, &QSlider::valueChanged, this, &TLaserPanel::ApplyIntensity);
    connect(edLaserIntensity, &QLineEdit::returnPressed, this, &TLaserPanel::edLaserIntensityKeyPress);
    // Unlike toggled, clicked is not emitted by setChecked, so setting a button from code does not
    // switch lasers.
    connect(rbLaserOn, &QRadioButton::clicked, this, &TLaserPanel::rbLaserOnClick);
    connect(rbLaserOff, &QRadioButton::clicked, this, &TLaserPanel::rbLaserOffClick);
}

void TLaserPanel::tbLaserIntensityChange()
{
    // The edit's limits apply to the track bar too; the value is limited here
    // rather than read back from the edit's text, whose whole percents would
    // round away the track bar's tenths.
    const double percent = std::clamp(tbLaserIntensity->value() / double(TrackBarStepsPerPercent),
                                      double(edLaserIntensity->GetLoLimit()), double(edLaserIntensity->GetHiLimit()));
    edLaserIntensity->SetValue(static_cast<float>(percent));
    // Puts the bar back inside the limits. Position 253 gives 25.3 percent and 253 again, and
    // setting an unchanged position emits nothing, which ends the recursion.
    tbLaserIntensity->setValue(RoundHalfEven(percent * TrackBarStepsPerPercent));
    emit IntensityChanged(percent);
}

void TLaserPanel::ShowIntensity(double percent)
{
    // As stored: the track bar's tenths would round a stored value that is finer.
    edLaserIntensity->SetValue(static_cast<float>(percent));
    // Without the blocker a stored 12.34 would move the bar to 123, and the slots would then put
    // 12.3 in the edit, emit IntensityChanged and set the lasers.
    const QSignalBlocker quiet(tbLaserIntensity);
    tbLaserIntensity->setValue(RoundHalfEven(percent * TrackBarStepsPerPercent));
}

void TLaserPanel::edLaserIntensityKeyPress()
{
    // Only moves the bar, 25 percent to position 250; the lasers and IntensityChanged follow from
    // its valueChanged.
    tbLaserIntensity->setValue(RoundHalfEven(edLaserIntensity->GetValue() * TrackBarStepsPerPercent));
}

std::vector<LaserRecord> TLaserPanel::LinesOn() const { return LaserLinesOnOf(laser_); }

void TLaserPanel::ShowAvailable()
{
    bool anyLine = false;
    for (int i = 0; i < TLaser::MaxLasers; ++i) anyLine = anyLine || LaserHasLine(laser_, i);
    // Controls that would do nothing are greyed out and say why.
    const QString hint =
        anyLine ? QString()
                : QStringLiteral("No laser line is configured: choose an on/off line or an intensity output "
                                 "for a laser in Setup > Scan Settings > Lasers.");
    // Evaluated only when called, so call it again after the configured lines change; the empty
    // hint then clears the old tooltips.
    for (QWidget* control :
         std::initializer_list<QWidget*>{rbLaserOn, rbLaserOff, edLaserIntensity, tbLaserIntensity}) {
        control->setEnabled(anyLine);
        control->setToolTip(hint);
    }
    setToolTip(hint);
}

void TLaserPanel::ApplyIntensity()
{
    const double percent = edLaserIntensity->GetValue();
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        if (LaserHasLine(laser_, i) && laser_.IntensityPercent(i) != percent) laser_.SetIntensityPercent(i, percent);
    }
}

void TLaserPanel::rbLaserOnClick()
{
    // Intensity goes first, so that no laser is switched on at an older level.
    ApplyIntensity();
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        if (LaserHasLine(laser_, i)) laser_.SetLaserActive(i, true);
    }
}

void TLaserPanel::rbLaserOffClick()
{
    // No test for a line here, unlike "On", so a laser that lost its line while active is switched
    // off too.
    for (int i = 0; i < TLaser::MaxLasers; ++i) laser_.SetLaserActive(i, false);
}
