// The scan settings dialog's behaviour: filling the controls from where the
// settings live, writing them back on "OK", and the stage type that acts at once.
#include "gui/SettingsUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QShowEvent>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/MainUnit.h"
#include "hw/DeviceSettingsGroups.h"
#include "daq/LabIOUnit.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "gui/ValidatedEdit.h"

namespace {

QString Text(const std::string& value) { return QString::fromStdString(value); }

void FillList(QComboBox* list, const std::vector<std::string>& items)
{
    list->clear();
    for (const std::string& item : items) list->addItem(Text(item));
}

// Each entry carries the value that is stored when it is chosen.
void FillPortList(QComboBox* list, const TPortList& ports, int selectedValue)
{
    list->clear();
    for (const TPortEntry& port : ports) list->addItem(Text(port.Name), port.Value);
    list->setCurrentIndex(list->findData(selectedValue));
}

// Selects item index, limited to the list.
void SelectLimited(QComboBox* list, int index)
{
    list->setCurrentIndex(std::clamp(index, 0, std::max(list->count() - 1, 0)));
}

// The chosen entry's value, or the current one when nothing is chosen (a
// stored line that this board does not have stays as it is).
int ChosenValue(const QComboBox* list, int current)
{
    return list->currentIndex() < 0 ? current : list->currentData().toInt();
}

} // namespace

TSettingsFrm::TSettingsFrm(TMainFrm& main, TZStage& zStage, TLaser& laser, TLabIO& labIO, QWidget* parent)
    : QDialog(parent), MainFrm(&main), ZStage(&zStage), Laser(&laser), LabIO(&labIO)
{
    CreateControls();
}

// PMT control lines: "None", then every analogue output of every device,
// counted over the devices in order.
QStringList TSettingsFrm::PMTControlLines() const
{
    QStringList lines{"None"};
    for (int device = 1; device <= LabIO->NumDevices; ++device) {
        for (int channel = 0; channel < LabIO->NumDACs[device]; ++channel)
            lines << QString::asprintf("Dev%d:AO%d", device, channel);
    }
    return lines;
}

void TSettingsFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    FormShow();
    move(MainFrm->geometry().center() - rect().center());
}

void TSettingsFrm::FormShow()
{
    const ScanSettings settings = MainFrm->CurrentSettings();
    bindings_.Show(settings);
    edFullFieldWidthMicrons->SetValue(static_cast<float>(settings.FullFieldWidthMicrons));
    edFieldEdge->SetValue(static_cast<float>(settings.FieldEdge));
    ShowPMTControls(settings);
    ShowLaserSettings();
    ShowZStageSettings();
    edImageJPath->setText(Text(settings.ImageJPath));
}

void TSettingsFrm::ShowPMTControls(const ScanSettings& s)
{
    const QStringList lines = PMTControlLines();
    for (int n = 0; n < MaxChannels; ++n) {
        cbPMTControl[n]->clear();
        cbPMTControl[n]->addItems(lines);
        cbPMTControl[n]->setCurrentIndex(s.PMT[n].Control + 1);
    }
}

void TSettingsFrm::ShowLaserSettings()
{
    std::vector<std::string> items;
    TLaser::GetLaserTypes(items);
    FillList(cbLaserType, items);
    cbLaserType->setCurrentIndex(Laser->LaserType() < cbLaserType->count() ? Laser->LaserType() : -1);
    TLaser::GetCOMPorts(items);
    FillList(cbLaserControlComPort, items);
    const int portItem = MainFrm->LaserComPortNone ? 0 : static_cast<int>(Laser->ControlPort()) + 1;
    cbLaserControlComPort->setCurrentIndex(portItem < cbLaserControlComPort->count() ? portItem : -1);

    TPortList onOffLines, intensityLines;
    Laser->GetActiveControlLines(onOffLines);
    Laser->GetIntensityControlLines(intensityLines);
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        edLaserName[i]->setText(Text(Laser->LaserName(i)));
        FillPortList(cbLaserActiveControl[i], onOffLines, Laser->ActiveControlPort(i));
        FillPortList(cbLaserIntensityControl[i], intensityLines, Laser->IntensityControlPort(i));
        edLaserVMax[i]->SetValue(Laser->VMaxIntensity(i));
    }
    // "OK" stores this field and the settings file keeps it, so it shows the
    // stored time rather than whatever the dialog last held.
    edLaserShutterChangeTime->SetValue(Laser->ShutterChangeTime());
}

void TSettingsFrm::ShowZStageSettings()
{
    std::vector<std::string> types;
    TZStage::GetZStageTypes(types);
    cbZStageType->blockSignals(true); // filling is not a choice of the user
    FillList(cbZStageType, types);
    SelectLimited(cbZStageType, ZStage->StageType());
    cbZStageType->blockSignals(false);
    FillZStagePorts();
    SelectLimited(cbZStagePort, static_cast<int>(ZStage->ControlPort()));
    ckZControlEnabled->setChecked(ZStage->Enabled());
    edZScaleFactor->SetUnits(Text(ZStage->ZScaleFactorUnits()));
    edZScaleFactor->SetValue(ZStage->ZScaleFactor);
    edZStepTime->SetValue(ZStage->ZStepTime);
}

void TSettingsFrm::FillZStagePorts()
{
    std::vector<std::string> ports;
    ZStage->GetControlPorts(ports);
    FillList(cbZStagePort, ports);
}

void TSettingsFrm::cbZStageTypeChange()
{
    if (cbZStageType->currentIndex() < 0) return;
    ZStage->SetStageType(cbZStageType->currentIndex());
    FillZStagePorts();
    // The port number stays when the new list has it, else the last entry.
    cbZStagePort->setCurrentIndex(std::min(static_cast<int>(ZStage->ControlPort()), cbZStagePort->count() - 1));
    ckZControlEnabled->setChecked(ZStage->Enabled());
    edZScaleFactor->SetUnits(Text(ZStage->ZScaleFactorUnits()));
    edZScaleFactor->SetValue(ZStage->ZScaleFactor);
}

void TSettingsFrm::bOKClick()
{
    ScanSettings settings = MainFrm->CurrentSettings();
    const double delayBefore = settings.PhaseShift;
    bindings_.Apply(settings);
    // A delay typed by hand holds at every line rate until Align measures again.
    if (settings.PhaseShift != delayBefore) settings.PhaseShiftsByLineTime.clear();
    ApplyPMTControls(settings);
    settings.ImageJPath = edImageJPath->text().toStdString();
    const bool fieldChanged = ApplyFieldSettings(settings);
    MainFrm->ShowSettings(settings);
    MainFrm->UpdatePMTSettings();
    if (fieldChanged) MainFrm->SetScanZoomToFullField();
    ApplyLaserSettings();
    ApplyZStageSettings();
    // Kept in the file at once (written aside and renamed, as at close): a
    // crash later loses nothing the user confirmed.
    if (!MainFrm->SettingsReadOnly) MainFrm->SaveSettingsToXMLFile(MainFrm->INIFileName);
    accept();
}

void TSettingsFrm::bCancelClick() { reject(); }

void TSettingsFrm::ApplyPMTControls(ScanSettings& s) const
{
    for (int n = 0; n < MaxChannels; ++n) {
        // An entry this board lacks (none chosen) keeps the stored line.
        if (cbPMTControl[n]->currentIndex() >= 0) s.PMT[n].Control = cbPMTControl[n]->currentIndex() - 1;
    }
}

bool TSettingsFrm::ApplyFieldSettings(ScanSettings& s) const
{
    // The field's 32-bit value against the stored double, exactly: an
    // untouched field compares equal and the zoom levels stay.
    const float width = edFullFieldWidthMicrons->GetValue();
    const float edge = edFieldEdge->GetValue();
    if (width == s.FullFieldWidthMicrons && edge == s.FieldEdge) return false;
    s.FullFieldWidthMicrons = width;
    s.FieldEdge = edge;
    return true;
}

void TSettingsFrm::ApplyLaserSettings()
{
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        Laser->SetLaserName(i, edLaserName[i]->text().toStdString());
        Laser->SetVMaxIntensity(i, edLaserVMax[i]->GetValue());
    }
    Laser->SetShutterChangeTime(edLaserShutterChangeTime->GetValue());
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        Laser->SetActiveControlPort(i, ChosenValue(cbLaserActiveControl[i], Laser->ActiveControlPort(i)));
        Laser->SetIntensityControlPort(i, ChosenValue(cbLaserIntensityControl[i], Laser->IntensityControlPort(i)));
    }
    const int type = cbLaserType->currentIndex() < 0 ? Laser->LaserType() : cbLaserType->currentIndex();
    const int portItem = cbLaserControlComPort->currentIndex();
    std::optional<std::uint32_t> port = Laser->ControlPort();
    if (portItem == 0)
        port.reset();
    else if (portItem > 0)
        port = static_cast<std::uint32_t>(portItem - 1);
    else if (MainFrm->LaserComPortNone)
        port.reset();
    ApplyLaserConnection(*Laser, MainFrm->LaserComPortNone, type, port);
}

void TSettingsFrm::ApplyZStageSettings()
{
    ZStage->SetEnabled(ckZControlEnabled->isChecked());
    if (cbZStagePort->currentIndex() >= 0)
        ZStage->SetControlPort(static_cast<std::uint32_t>(cbZStagePort->currentIndex()));
    ZStage->ZScaleFactor = edZScaleFactor->GetValue();
    ZStage->ZStepTime = edZStepTime->GetValue();
}

void TMainFrm::mnScanSettingsClick()
{
    if (SettingsFrm == nullptr) return;
    SettingsFrm->exec();
    // Closed by either button: the pixel size may have changed.
    ConvertZSpacingFromPixels();
}
