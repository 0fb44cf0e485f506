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
#include "core/Rounding.h"
#include "core/SettingsFile.h"
#include "core/ZStep.h"
#include "hw/DeviceSettingsGroups.h"
#include "gui/LaserPanel.h"
#include "gui/LogUnit.h"
#include "gui/UserPrompts.h"
#include "gui/ValidatedEdit.h"

namespace {

void SetEdit(TValidatedEdit* edit, double value) { edit->SetValue(static_cast<float>(value)); }

} // namespace

ScanSettings TMainFrm::CurrentSettings() const
{
    ScanSettings s = Settings;
    s.LineScanFrameHeight = RoundHalfEven(edLineScanFrameHeight->GetValue());
    s.RepeatScans = ckRepeat->isChecked();
    s.AutoAlign = ckAutoAlign->isChecked();
    s.NumZSections = RoundHalfEven(edNumZSections->GetValue());
    // The micrometre field is the step used, as typed even if not yet confirmed;
    // the whole pixel count stays for readers of the file that know only it.
    s.ZStepMicrons = UsableZStep(edMicronsPerZStep->GetValue());
    s.NumPixelsPerZStep = std::clamp(RoundHalfEven(s.ZStepMicrons / MicronsPerHiResPixel()), -100, 100);
    for (int n = 0; n < MaxChannels; ++n) {
        s.PMT[n].Enabled = ckEnablePMT[n]->isChecked();
        s.PMT[n].GainIndex = cbPMTGain[n]->currentIndex();
        s.PMT[n].Volts = edPMTVolts[n]->GetValue();
    }
    s.Palette = cbPalette->currentIndex();
    s.AutoAdjustContrast = ckAutoOptimise->isChecked();
    s.AutoContrastSaturatedPercent = edAutoSaturated->GetValue();
    s.ShowScaleBar = ckScaleBar->isChecked();
    s.SaveAsImageJHyperstack = mnImageJHyperstack->isChecked();
    s.ServeRemoteApi = mnServeRemoteApi->isChecked();
    s.LaserLinesOn = LaserGrp->LinesOn();
    s.LaserLinesKnown = true;
    s.MainWindow = CurrentPlacement();
    return s;
}

void TMainFrm::ShowSettings(const ScanSettings& s)
{
    Settings = s;
    SetEdit(edLineScanFrameHeight, s.LineScanFrameHeight);
    cbPalette->blockSignals(true);
    cbPalette->setCurrentIndex(std::clamp(s.Palette, 0, std::max(cbPalette->count() - 1, 0)));
    cbPalette->blockSignals(false);
    cbPaletteChange();
    ckAutoOptimise->setChecked(s.AutoAdjustContrast);
    edAutoSaturated->SetValue(static_cast<float>(s.AutoContrastSaturatedPercent));
    ckScaleBar->setChecked(s.ShowScaleBar);
    ckRepeat->setChecked(s.RepeatScans);
    ckAutoAlign->setChecked(s.AutoAlign);
    LaserGrp->ShowIntensity(s.LaserIntensity);
    SetEdit(edNumZSections, s.NumZSections);
    // A file that gives the step in pixels only means pixels of the full field.
    ShowZSpacing(ZStepMicronsOf(s, s.FullFieldWidthMicrons));
    // Each change runs the boxes' click handler, as a user's click would.
    for (int n = 0; n < MaxChannels; ++n) ckEnablePMT[n]->setChecked(s.PMT[n].Enabled);
    for (int n = 0; n < MaxChannels; ++n) {
        QComboBox* gains = cbPMTGain[n];
        gains->setCurrentIndex(std::clamp(s.PMT[n].GainIndex, 0, std::max(gains->count() - 1, 0)));
        SetEdit(edPMTVolts[n], s.PMT[n].Volts);
    }
    mnImageJHyperstack->setChecked(s.SaveAsImageJHyperstack);
    mnServeRemoteApi->setChecked(s.ServeRemoteApi);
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
