// The window's side of the PMT panel: the channels' names and tabs follow the
// PMTs in use, and a PMT's control voltage is written to its output.
#include <QTabWidget>

#include "daq/LabIOUnit.h"
#include "gui/MainUnit.h"
#include "gui/PMTPanel.h"

void TMainFrm::UpdatePMTSettings() { PMTGrp->Update(); }

void TMainFrm::ShowChannelTabs()
{
    ImageNames = PMTGrp->ChannelNames();
    NumPMTChannels = 0;
    while (NumPMTChannels < MaxChannels && !ImageNames[NumPMTChannels].empty()) ++NumPMTChannels;
    for (int k = 0; k < MaxChannels; ++k) {
        const bool shown = !ImageNames[k].empty();
        ImagePage->setTabText(k, QString::fromStdString(ImageNames[k]));
        ImagePage->setTabVisible(k, shown);
        ImagePage->setTabEnabled(k, shown);
    }
    ShowMergedTab();
    ImagePage->setCurrentIndex(0);
}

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
