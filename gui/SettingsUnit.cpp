// The scan settings dialog's behaviour: filling the controls from where the
// settings live and writing them back on "OK".
#include "gui/SettingsUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QShowEvent>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/EditLimitMarks.h"
#include "gui/LaserPanel.h"
#include "gui/MainUnit.h"
#include "gui/PMTControlCheck.h"
#include "gui/UserPrompts.h"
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

// The chosen entry's value, or the current one when nothing is chosen (a
// stored line that this board does not have stays as it is).
int ChosenValue(const QComboBox* list, int current)
{
    return list->currentIndex() < 0 ? current : list->currentData().toInt();
}

} // namespace

TSettingsFrm::TSettingsFrm(TMainFrm& main, TZStage& zStage, TLaser& laser, TLabIO& labIO, UserPrompts& prompts,
                           QWidget* parent)
    : QDialog(parent), MainFrm(&main), ZStage(&zStage), Laser(&laser), LabIO(&labIO), prompts_(prompts)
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

// The outputs a scan drives, numbered as the PMT control lines: the mirrors
// (the first two outputs of the scanning device) and the piezo chosen here.
std::vector<ScanOutput> TSettingsFrm::ScanOutputs() const
{
    std::vector<ScanOutput> outputs;
    const int device = MainFrm->DeviceNum;
    if (device >= 1 && device <= LabIO->NumDevices) {
        int first = 0;
        for (int d = 1; d < device; ++d) first += LabIO->NumDACs[d];
        const QString roles[] = {"X mirror", "Y mirror"};
        for (int channel = 0; channel < std::min<int>(2, LabIO->NumDACs[device]); ++channel)
            outputs.push_back({first + channel, roles[channel]});
    }
    const auto piezo = zStageChoices_.find(TZStage::stPiezo);
    if (shownZStageType_ == TZStage::stPiezo && piezo != zStageChoices_.end() && piezo->second.Port >= 1)
        outputs.push_back({static_cast<int>(piezo->second.Port) - 1, "Z piezo"});
    return outputs;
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
    ShowXYStagePort(settings);
    cbAfterStack->setCurrentIndex(settings.ReturnFocusAfterStack ? 0 : 1);
    edImageJPath->setText(Text(settings.ImageJPath));
    ShowTriggerSettings(settings);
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

void TSettingsFrm::bOKClick()
{
    // A number outside its field's limits is refused with the reason, never
    // limited unseen: the dialog stays open with that field in front.
    if (const EditRefusal refusal = FirstOutOfRangeEdit(findChildren<TValidatedEdit*>()); refusal.Edit) {
        for (QWidget* page = refusal.Edit; page != nullptr; page = page->parentWidget())
            if (Page->indexOf(page) >= 0) Page->setCurrentWidget(page);
        refusal.Edit->setFocus();
        prompts_.ShowMessage(refusal.Reason);
        return;
    }
    ScanSettings settings = MainFrm->CurrentSettings();
    const double delayBefore = settings.PhaseShift;
    bindings_.Apply(settings);
    // A delay typed by hand holds at every line rate until Align measures again.
    if (settings.PhaseShift != delayBefore) settings.PhaseShiftsByLineTime.clear();
    settings.ReturnFocusAfterStack = cbAfterStack->currentIndex() != 1;
    ApplyPMTControls(settings);
    KeepZStageChoice();
    // Refused before anything is applied: the dialog stays open as it was.
    const QStringList lines = PMTControlLines();
    QString reason = SharedPMTControlReason(settings, lines);
    if (reason.isEmpty()) reason = ScanOutputPMTControlReason(settings, lines, ScanOutputs());
    if (reason.isEmpty()) reason = FocusTravelReason(settings);
    ApplyXYStagePort(settings);
    if (reason.isEmpty()) reason = XYTravelReason(settings);
    ApplyTriggerSettings(settings);
    if (reason.isEmpty()) reason = ClockLinesReason(settings);
    if (!reason.isEmpty()) {
        prompts_.ShowMessage(reason);
        return;
    }
    settings.ImageJPath = edImageJPath->text().toStdString();
    const bool fieldChanged = ApplyFieldSettings(settings);
    MainFrm->ShowSettings(settings);
    MainFrm->UpdatePMTSettings();
    if (fieldChanged) MainFrm->SetScanZoomToFullField();
    ApplyLaserSettings();
    MainFrm->LaserGrp->ShowAvailable();
    ApplyZStageSettings();
    // Kept in the file at once (written aside and renamed, as at close): a
    // crash later loses nothing the user confirmed.
    if (!MainFrm->SettingsReadOnly) MainFrm->SaveSettingsToXMLFile(MainFrm->INIFileName);
    accept();
}

void TSettingsFrm::bCancelClick() { reject(); }

QString TSettingsFrm::FocusTravelReason(const ScanSettings& s)
{
    const struct {
        const char* Drive;
        FocusTravelLimits Travel;
    } drives[] = {{"Prior stage", s.StageTravel}, {"piezo", s.PiezoTravel}};
    for (const auto& drive : drives) {
        if (drive.Travel.LowestMicrons < drive.Travel.HighestMicrons) continue;
        return QString::asprintf("Focus travel of the %s: the lowest position (%.2f um) must be below the highest "
                                 "(%.2f um).",
                                 drive.Drive, drive.Travel.LowestMicrons, drive.Travel.HighestMicrons);
    }
    return {};
}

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

void TMainFrm::mnScanSettingsClick()
{
    if (SettingsFrm == nullptr) return;
    SettingsFrm->exec();
    // Closed by either button: the pixel size may have changed, the step in
    // micrometres has not.
    RefreshZSpacingInPixels();
}
