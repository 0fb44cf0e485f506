// The scan settings dialog: the settings that do not sit on the main window
// (scan geometry and mirror calibration, PMT control lines, lasers, the Z
// stage, the XY stage, file options). Each showing fills its controls from the window's scan
// settings, the laser module and the Z stage; "OK" writes them back,
// "Cancel" does not.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/ScanLimits.h"
#include "core/ScanSettings.h"
#include "devices/LaserUnit.h"
#include "gui/PMTControlCheck.h"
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
class UserPrompts;

class TSettingsFrm : public QDialog {
    Q_OBJECT
public:
    // The dialog shows and changes the settings of these objects; they must outlive it.
    TSettingsFrm(TMainFrm& main, TZStage& zStage, TLaser& laser, TLabIO& labIO, UserPrompts& prompts,
                 QWidget* parent = nullptr);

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
    // The focus travel of each kind of drive, and where a stack leaves the focus.
    TValidatedEdit* edStageLowestZ = nullptr;
    TValidatedEdit* edStageHighestZ = nullptr;
    TValidatedEdit* edPiezoLowestZ = nullptr;
    TValidatedEdit* edPiezoHighestZ = nullptr;
    QComboBox* cbAfterStack = nullptr; // "return to the start", "stay at the end"
    // "XY Stage"
    QComboBox* cbXYStagePort = nullptr;
    TValidatedEdit* edXStepsPerMicron = nullptr;
    TValidatedEdit* edYStepsPerMicron = nullptr;
    TValidatedEdit* edXYStageSpeed = nullptr;
    QCheckBox* ckXYStageEnabled = nullptr;
    TValidatedEdit* edXYLowestX = nullptr;
    TValidatedEdit* edXYHighestX = nullptr;
    TValidatedEdit* edXYLowestY = nullptr;
    TValidatedEdit* edXYHighestY = nullptr;
    // "Triggers and clocks"
    QComboBox* cbTriggerTerminal = nullptr; // "None", then the board's PFI terminals
    QComboBox* cbTriggerEdge = nullptr;     // "Rising", "Falling"
    QCheckBox* ckTriggerEachFrame = nullptr;
    QCheckBox* ckTriggerEachTimePoint = nullptr;
    TValidatedEdit* edTriggerTimeout = nullptr;
    QComboBox* cbFrameClockLine = nullptr; // "None", then port 0's lines
    QComboBox* cbLineClockLine = nullptr;
    QComboBox* cbSectionClockLine = nullptr;
    QComboBox* cbScanningLine = nullptr;
    QComboBox* cbLineClockKinds = nullptr; // forward and return, forward, return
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
    UserPrompts& prompts_;

    // The scan settings' controls, bound to the key table.
    SettingBindings bindings_;
    // The port and scale last chosen for each Z stage type while the dialog is
    // open: switching the type back and forth loses no choice.
    struct ZStageChoice {
        std::uint32_t Port = 0;
        double ScaleFactor = 1.0;
    };
    std::map<int, ZStageChoice> zStageChoices_;
    int shownZStageType_ = 0;
    // What "Enabled" holds for the Prior controllers while another type is on show.
    bool priorEnabledChoice_ = false;
    ZStageChoice& ZStageChoiceOf(int type);

    void CreateControls();
    void BindScanSettings();
    QWidget* CreateScanningPage();
    QWidget* CreatePMTPage();
    QWidget* CreateLaserPage();
    QWidget* CreateZStagePage();
    QWidget* CreateMiscellaneousPage();
    // "XY Stage" (SettingsXYStage.cpp)
    QWidget* CreateXYStagePage();
    void BindXYStageSettings();
    void ShowXYStagePort(const ScanSettings& settings);
    void ApplyXYStagePort(ScanSettings& settings) const;
    // Why the XY travel typed cannot be taken; empty when it can.
    static QString XYTravelReason(const ScanSettings& settings);
    // "Triggers and clocks" (SettingsTriggers.cpp)
    QWidget* CreateTriggersPage();
    void ShowTriggerSettings(const ScanSettings& settings);
    void ApplyTriggerSettings(ScanSettings& settings) const;
    // Why the clock lines chosen cannot be taken; empty when they can.
    QString ClockLinesReason(const ScanSettings& settings) const;

    void ShowPMTControls(const ScanSettings& settings);
    void ShowLaserSettings();
    void ShowZStageSettings();
    // The port list of the type on show, with its remembered port chosen.
    void ShowZStagePortsAndScale();
    void KeepZStageChoice();
    void ShowZStageEnabled();
    void ApplyPMTControls(ScanSettings& settings) const;
    // True when the full field or its edge changed (the zoom levels start again).
    bool ApplyFieldSettings(ScanSettings& settings) const;
    void ApplyLaserSettings();
    void ApplyZStageSettings();
    QStringList PMTControlLines() const;
    // Why the focus travel typed cannot be taken; empty when it can.
    static QString FocusTravelReason(const ScanSettings& settings);
    std::vector<ScanOutput> ScanOutputs() const;
};
