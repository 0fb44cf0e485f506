#include "hw/FirstStartSettings.h"

#include "daq/LabIOUnit.h"
#include "devices/ZStageUnit.h"

void ApplySimulatedMicroscopeDefaults(const TLabIO& labIO, ScanSettings& settings, TZStage& stage)
{
    const int outputs = labIO.NumDevices >= 1 ? labIO.NumDACs[1] : 0;
    settings.NumPMTs = 2;
    settings.PhaseShift = -48e-6; // its mirrors' 50 us lag shows as about 48 us at scan dwell times
    for (int n = 0; n < 2; ++n) {
        settings.PMT[n].Enabled = true;
        settings.PMT[n].Volts = 30;
        if (outputs > 3) settings.PMT[n].Control = 3;
    }
    if (outputs > 2) {
        stage.SetStageType(TZStage::stPiezo);
        stage.SetControlPort(3); // port entry 3: the third analogue output, AO2
        stage.ZScaleFactor = 0.01;
        stage.ZStepTime = 0.002; // the piezo settles (its lag is 0.3 ms) within the lines this gives
    }
}
