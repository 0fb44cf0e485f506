// The window's settings and the settings file: the window's ScanSettings with
// what its controls hold, and ScanSettings shown on those controls again,
// through the same calls a user's input makes so their limits and side effects
// hold. The file itself goes through the key table.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QtDebug>
#include <algorithm>

#include "gui/MainUnit.h"
#include "gui/PositionsPanel.h"
#include "core/Rounding.h"
#include "core/SettingsFile.h"
#include "core/ZStep.h"
#include "hw/DeviceSettingsGroups.h"
#include "gui/LaserPanel.h"
#include "gui/LogUnit.h"
#include "gui/UserPrompts.h"
#include "gui/ValidatedEdit.h"

// The window's controls that show a setting as it is, bound to its key as the
// dialog's are (their limits are the key's).
void TMainFrm::BindWindowSettings()
{
    bindings_.Bind(edLineScanFrameHeight, "", "LINESCANFRAMEHEIGHT");
    bindings_.Bind(ckRepeat, "", "REPEATSCANS");
    bindings_.Bind(ckAutoAlign, "", "AUTOALIGN");
    bindings_.Bind(edNumZSections, "ZSTACK", "NUMZSECTIONS");
    // The boxes first: a box's handler sets the channel up from its volts and gain.
    for (int n = 0; n < MaxChannels; ++n) bindings_.Bind(ckEnablePMT[n], "PMT", "ENABLED" + std::to_string(n));
    for (int n = 0; n < MaxChannels; ++n) {
        bindings_.Bind(cbPMTGain[n], "PMT", "GAININDEX" + std::to_string(n));
        bindings_.Bind(edPMTVolts[n], "PMT", "VOLTS" + std::to_string(n));
    }
    bindings_.Bind(cbPalette, "", "PALETTE");
    bindings_.Bind(ckAutoOptimise, "", "AUTOADJUSTCONTRAST");
    bindings_.Bind(edAutoSaturated, "", "AUTOCONTRASTSATURATED");
    bindings_.Bind(ckScaleBar, "", "SHOWSCALEBAR");
}

ScanSettings TMainFrm::CurrentSettings() const
{
    ScanSettings s = Settings;
    bindings_.Apply(s);
    // The micrometre field is the step used, as typed even if not yet confirmed;
    // the whole pixel count stays for readers of the file that know only it.
    s.ZStepMicrons = UsableZStep(edMicronsPerZStep->GetValue());
    s.NumPixelsPerZStep = std::clamp(RoundHalfEven(s.ZStepMicrons / MicronsPerHiResPixel()), -100, 100);
    s.SaveAsImageJHyperstack = mnImageJHyperstack->isChecked();
    s.ServeRemoteApi = mnServeRemoteApi->isChecked();
    s.LaserLinesOn = LaserGrp->LinesOn();
    s.LaserLinesKnown = true;
    s.MainWindow = CurrentPlacement();
    s.Places = PositionsGrp->Places();
    return s;
}

void TMainFrm::ShowSettings(const ScanSettings& s)
{
    Settings = s;
    // Each change runs the control's own handler, as a user's change would.
    bindings_.Show(s);
    cbPaletteChange();
    LaserGrp->ShowIntensity(s.LaserIntensity);
    // A file that gives the step in pixels only means pixels of the full field.
    ShowZSpacing(ZStepMicronsOf(s, s.FullFieldWidthMicrons));
    mnImageJHyperstack->setChecked(s.SaveAsImageJHyperstack);
    mnServeRemoteApi->setChecked(s.ServeRemoteApi);
    PositionsGrp->ShowPlaces(s.Places);
    if (ApplyXYStageSettings) ApplyXYStageSettings(s.StoredXYStage);
}

void TMainFrm::WriteToLog(const QString& text)
{
    if (LogFrm != nullptr)
        LogFrm->AddLine(text);
    else
        qWarning().noquote() << text;
}

bool TMainFrm::SaveSettingsToXMLFile(const std::string& FileName)
{
    if (FileName.empty()) return true;
    std::string reason;
    if (SaveSettingsFile(FileName, CurrentSettings(), DeviceGroupsOf(*Laser, LaserComPortNone, *ZStage), reason))
        return true;
    // Closing goes on: the previous file is still whole, and the user is told.
    const QString message = "Settings not saved: " + QString::fromStdString(reason);
    WriteToLog(message);
    Prompts().ShowMessage(message);
    return false;
}

bool TMainFrm::LoadSettingsFromXMLFile(const std::string& FileName)
{
    ScanSettings settings = CurrentSettings();
    std::string message;
    const SettingsLoad load =
        LoadSettingsFile(FileName, settings, DeviceGroupsOf(*Laser, LaserComPortNone, *ZStage), message,
                         [this](const std::string& note) { WriteToLog(QString::fromStdString(note)); });
    if (load == SettingsLoad::Unreadable) {
        // The user must know the scan settings are not theirs before scanning with them.
        WriteToLog(QString::fromStdString(message));
        Prompts().ShowMessage(QString::fromStdString(message));
        return false;
    }
    if (load == SettingsLoad::Loaded) ShowSettings(settings);
    return true;
}
