// The laser group of the main window: the intensity as an edit in percent and
// a track bar in tenths of a percent that follow each other, and "On"/"Off".
// They act on the lasers that have a line configured (an on/off line or an
// intensity output in the scan settings dialog): "On" gives each of them the
// intensity shown and switches it on, "Off" switches all eight off, and a new
// intensity goes to each of them at once (an output that is off stays at 0 V).
// Lasers without a line are left alone, so switching on never reaches an
// output nobody chose.
#pragma once

#include <QGroupBox>
#include <vector>

#include "core/AcquisitionRecord.h"

class QRadioButton;
class QSlider;
class TLaser;
class TValidatedEdit;

class TLaserPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit TLaserPanel(TLaser& laser, QWidget* parent = nullptr);
    // A stored intensity on the edit and the track bar, without acting on the lasers.
    void ShowIntensity(double percent);
    // On/Off and the intensity are enabled only while a laser has a line.
    void ShowAvailable();
    // The laser lines that are on, as the acquisition record names them.
    std::vector<LaserRecord> LinesOn() const;

    TValidatedEdit* edLaserIntensity = nullptr;
    QSlider* tbLaserIntensity = nullptr;
    QRadioButton* rbLaserOn = nullptr;
    QRadioButton* rbLaserOff = nullptr;

signals:
    // The user set a new intensity (percent), which the settings keep.
    void IntensityChanged(double percent);

private:
    void tbLaserIntensityChange();
    void edLaserIntensityKeyPress();
    void ApplyIntensity();
    void rbLaserOnClick();
    void rbLaserOffClick();

    TLaser& laser_;
};
