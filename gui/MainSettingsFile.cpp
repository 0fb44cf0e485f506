// The window's settings and the settings file: the settings the window keeps
// (in its fields and controls) gathered as ScanSettings, and ScanSettings
// shown on them again, through the same controls a user would use so their
// limits and side effects hold. The file itself goes through the key table.
#include <QCheckBox>
#include <QComboBox>
#include <QtDebug>
#include <algorithm>

#include "gui/MainUnit.h"
#include "core/Rounding.h"
#include "core/SettingsFile.h"
#include "hw/DeviceSettingsGroups.h"
#include "gui/LogUnit.h"
#include "gui/UserPrompts.h"
#include "gui/ValidatedEdit.h"

namespace {

void SetEdit(TValidatedEdit* edit, double value) { edit->SetValue(static_cast<float>(value)); }

} // namespace

ScanSettings TMainFrm::CurrentSettings() const
{
    ScanSettings s;
    s.FastFrameWidth = FastFrameWidth;
    s.FastFrameHeight = FastFrameHeight;
    s.HRFrameWidth = HRFrameWidth;
    s.LineScanFrameHeight = RoundHalfEven(edLineScanFrameHeight->GetValue());
    s.FullFieldWidthMicrons = FullFieldWidthMicrons;
    s.FieldEdge = FieldEdge;
    s.BidirectionalScan = BidirectionalScan;
    s.CorrectSineWaveDistortion = CorrectSineWaveDistortion;
    s.MaxScanRate = MaxScanRate;
    s.MinPixelDwellTime = MinPixelDwellTime;
    s.XVoltsPerMicron = XVoltsPerMicron;
    s.YVoltsPerMicron = YVoltsPerMicron;
    s.PhaseShift = PhaseShift;
    s.RepeatScans = ckRepeat->isChecked();
    s.NumAverages = NumAverages;
    s.InvertPMTSignal = InvertPMTSignal;
    s.BlackLevel = BlackLevel;
    s.NumZSections = RoundHalfEven(edNumZSections->GetValue());
    s.NumPixelsPerZStep = RoundHalfEven(edNumPixelsPerZStep->GetValue());
    s.NumPMTs = NumPMTs;
    for (int n = 0; n < MaxChannels; ++n) {
        s.PMT[n] = {ckEnablePMT[n]->isChecked(), cbPMTGain[n]->currentIndex(), edPMTVolts[n]->GetValue(),
                    PMTControls[n]};
    }
    s.PMTMaxVolts = PMTMaxVolts;
    s.Palette = cbPalette->currentIndex();
    s.LaserIntensity = LaserIntensity;
    s.SaveDirectory = SaveDirectory;
    s.ImageJPath = ImageJPath;
    s.SaveAsMultipageTIFF = SaveAsMultipageTIFF;
    return s;
}

void TMainFrm::ShowSettings(const ScanSettings& s)
{
    FastFrameWidth = s.FastFrameWidth;
    FastFrameHeight = s.FastFrameHeight;
    HRFrameWidth = s.HRFrameWidth;
    SetEdit(edLineScanFrameHeight, s.LineScanFrameHeight);
    cbPalette->blockSignals(true);
    cbPalette->setCurrentIndex(std::clamp(s.Palette, 0, std::max(cbPalette->count() - 1, 0)));
    cbPalette->blockSignals(false);
    cbPaletteChange();
    BidirectionalScan = s.BidirectionalScan;
    CorrectSineWaveDistortion = s.CorrectSineWaveDistortion;
    ckRepeat->setChecked(s.RepeatScans);
    InvertPMTSignal = s.InvertPMTSignal;
    NumAverages = s.NumAverages;
    MaxScanRate = s.MaxScanRate;
    MinPixelDwellTime = s.MinPixelDwellTime;
    BlackLevel = s.BlackLevel;
    XVoltsPerMicron = s.XVoltsPerMicron;
    YVoltsPerMicron = s.YVoltsPerMicron;
    PhaseShift = s.PhaseShift;
    LaserIntensity = s.LaserIntensity;
    FullFieldWidthMicrons = s.FullFieldWidthMicrons;
    FieldEdge = s.FieldEdge;
    SetEdit(edNumZSections, s.NumZSections);
    SetEdit(edNumPixelsPerZStep, s.NumPixelsPerZStep);
    NumPMTs = s.NumPMTs;
    // Each change runs the boxes' click handler, as a user's click would.
    for (int n = 0; n < MaxChannels; ++n) ckEnablePMT[n]->setChecked(s.PMT[n].Enabled);
    for (int n = 0; n < MaxChannels; ++n) {
        QComboBox* gains = cbPMTGain[n];
        gains->setCurrentIndex(std::clamp(s.PMT[n].GainIndex, 0, std::max(gains->count() - 1, 0)));
        SetEdit(edPMTVolts[n], s.PMT[n].Volts);
        PMTControls[n] = s.PMT[n].Control;
    }
    PMTMaxVolts = s.PMTMaxVolts;
    SaveDirectory = s.SaveDirectory;
    ImageJPath = s.ImageJPath;
    SaveAsMultipageTIFF = s.SaveAsMultipageTIFF;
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
