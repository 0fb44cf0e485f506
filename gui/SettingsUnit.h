// The scan settings dialog: the settings that do not sit on the main window
// (scan geometry and mirror calibration, PMT control lines, lasers, the Z
// stage, file options). Each showing fills its controls from the window's scan
// settings, the laser module and the Z stage; "OK" writes them back,
// "Cancel" does not (the stage type alone takes effect the moment it is chosen).
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <optional>

#include "core/ScanLimits.h"
#include "core/ScanSettings.h"
#include "devices/LaserUnit.h"
#include "gui/SettingBindings.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TLabIO;
class TMainFrm;
class TValidatedEdit;
class TZStage;

class TSettingsFrm : public QDialog {
    Q_OBJECT
public:
    // The dialog shows and changes the settings of these objects; they must outlive it.
    TSettingsFrm(TMainFrm& main, TZStage& zStage, TLaser& laser, TLabIO& labIO, QWidget* parent = nullptr);

    void FormShow();
    void bOKClick();
    void bCancelClick();
    void cbZStageTypeChange();

    // ---- Controls (objectName = field name) ----
    QTabWidget* Page = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;
    // "Scanning"
    TValidatedEdit* edHRFrameWidth = nullptr;
    TValidatedEdit* edFastFrameWidth = nullptr;
    TValidatedEdit* edFastFrameHeight = nullptr;
    TValidatedEdit* edFullFieldWidthMicrons = nullptr;
    TValidatedEdit* edFieldEdge = nullptr;
    QCheckBox* ckBidirectionalScan = nullptr;
    QCheckBox* ckCorrectSineWaveDistortion = nullptr;
    TValidatedEdit* edPhaseShift = nullptr;
    TValidatedEdit* edXVoltsPerMicron = nullptr;
    TValidatedEdit* edYVoltsPerMicron = nullptr;
    TValidatedEdit* edMaxScanRate = nullptr;
    TValidatedEdit* edMinPixelDwellTime = nullptr;
    // "PM Tubes"
    TValidatedEdit* edNumPMTs = nullptr;
    std::array<QComboBox*, MaxChannels> cbPMTControl{};
    TValidatedEdit* edPMTMaxVolts = nullptr;
    QCheckBox* ckInvertPMTsignal = nullptr;
    TValidatedEdit* edBlackLevel = nullptr;
    // "Lasers "
    QComboBox* cbLaserType = nullptr;
    std::array<QLineEdit*, TLaser::MaxLasers> edLaserName{};
    std::array<QComboBox*, TLaser::MaxLasers> cbLaserActiveControl{};
    std::array<QComboBox*, TLaser::MaxLasers> cbLaserIntensityControl{};
    std::array<TValidatedEdit*, TLaser::MaxLasers> edLaserVMax{};
    TValidatedEdit* edLaserShutterChangeTime = nullptr;
    QCheckBox* ckLaserControlEnabled = nullptr;
    QComboBox* cbLaserControlComPort = nullptr;
    // "XYZ Stage Control"
    QComboBox* cbZStageType = nullptr;
    QComboBox* cbZStagePort = nullptr;
    TValidatedEdit* edZScaleFactor = nullptr;
    TValidatedEdit* edZStepTime = nullptr;
    QCheckBox* ckZControlEnabled = nullptr;
    // "Miscellaneous"
    QLineEdit* edImageJPath = nullptr;
    QCheckBox* ckSaveAsMultipageTIFF = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TMainFrm* const MainFrm;
    TZStage* const ZStage;
    TLaser* const Laser;
    TLabIO* const LabIO;

    // The scan settings' controls, bound to the key table.
    SettingBindings bindings_;

    void CreateControls();
    void BindScanSettings();
    QWidget* CreateScanningPage();
    QWidget* CreatePMTPage();
    QWidget* CreateLaserPage();
    QWidget* CreateZStagePage();
    QWidget* CreateMiscellaneousPage();

    void ShowPMTControls(const ScanSettings& settings);
    void ShowLaserSettings();
    void ShowZStageSettings();
    void FillZStagePorts();
    void ApplyPMTControls(ScanSettings& settings) const;
    // True when the full field or its edge changed (the zoom levels start again).
    bool ApplyFieldSettings(ScanSettings& settings) const;
    void ApplyLaserSettings();
    void ApplyZStageSettings();
    QStringList PMTControlLines() const;
};
