// The PMT panel: which PMTs are acquired (and so the channels, their names and
// tabs), their gain choices, and their control voltages.
#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>

#include "gui/MainUnit.h"
#include "gui/UpDownButtons.h"
#include "daq/LabIOUnit.h"
#include "gui/ValidatedEdit.h"

bool TMainFrm::PMTInUse(int PMTNum) const { return ckEnablePMT[PMTNum]->isChecked() && !PanelPMT[PMTNum]->isHidden(); }

void TMainFrm::UpdatePMTSettings()
{
    // Changing a box below fires this handler again; the nested runs would
    // reach the same end state, so they are skipped and one pass decides.
    if (pmtUpdateDepth_ > 0) return;
    ++pmtUpdateDepth_;
    for (int n = 1; n < MaxChannels; ++n) PanelPMT[n]->setVisible(Settings.NumPMTs > n);
    PanelPMT[0]->setVisible(true);
    for (int n = 0; n < MaxChannels; ++n) {
        if (PanelPMT[n]->isHidden()) ckEnablePMT[n]->setChecked(false);
    }
    bool anyChecked = false;
    for (QCheckBox* box : ckEnablePMT) anyChecked = anyChecked || box->isChecked();
    if (!anyChecked) ckEnablePMT[0]->setChecked(true);
    for (int n = 0; n < MaxChannels; ++n) {
        const bool enabled = ckEnablePMT[n]->isChecked();
        cbPMTGain[n]->setEnabled(enabled);
        edPMTVolts[n]->setEnabled(enabled);
        udPMTVolts[n]->setEnabled(enabled);
    }
    NumPMTChannels = 0;
    for (std::string& name : ImageNames) name.clear();
    for (int n = 0; n < MaxChannels; ++n) {
        if (PMTInUse(n)) ImageNames[NumPMTChannels++] = "PMT" + std::to_string(n);
    }
    for (int k = 0; k < MaxChannels; ++k) {
        const bool shown = !ImageNames[k].empty();
        ImagePage->setTabText(k, QString::fromStdString(ImageNames[k]));
        ImagePage->setTabVisible(k, shown);
        ImagePage->setTabEnabled(k, shown);
    }
    ShowMergedTab();
    ImagePage->setCurrentIndex(0);
    --pmtUpdateDepth_;
}

void TMainFrm::ckEnablePMT0Click() { UpdatePMTSettings(); }

void TMainFrm::SetPMTVoltage(int PMTNum, double PercentMax)
{
    if (PMTNum < 0 || PMTNum >= MaxChannels) return;
    const float volts = static_cast<float>(PercentMax * 0.01 * Settings.PMTMaxVolts);
    int channelNumber = 0;
    for (int device = 1; device <= LabIO->NumDevices; ++device) {
        for (int channel = 0; channel < LabIO->NumDACs[device]; ++channel) {
            if (channelNumber++ == Settings.PMT[PMTNum].Control) LabIO->WriteDAC(device, volts, channel);
        }
    }
}

void TMainFrm::udPMTVoltsChangingEx(int PMTNum, bool up)
{
    TValidatedEdit* edit = edPMTVolts[PMTNum];
    edit->SetValue(edit->GetValue() + (up ? 1.0f : -1.0f));
}
