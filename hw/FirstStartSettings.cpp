#include "hw/FirstStartSettings.h"

#include "daq/LabIOUnit.h"
#include "devices/ZStageUnit.h"

namespace {
// AO0 and AO1 drive the mirrors, AO2 the piezo.
constexpr int FirstPMTOutput = 3;
} // namespace

void ApplySimulatedMicroscopeViewDefaults(ScanSettings& settings)
{
    // The first scan shows the specimen without a touch: each frame sets the
    // display range, and a fast frame's lines are as close as its pixels, so
    // beads show round rather than as dashes one line high.
    settings.AutoAdjustContrast = true;
    settings.FastFrameHeight = settings.FastFrameWidth;
    // The centre row of the field runs along a line of the grid and between
    // the beads: a line scan there shows a flat line. This row crosses beads,
    // the grid's columns and the rings, over the middle half of the field.
    const double field = settings.FullFieldWidthMicrons;
    settings.LineScanPath = {field / 2 - 14.0, field / 4, field * 3 / 4};
}

void ApplySimulatedMicroscopeDefaults(const TLabIO& labIO, ScanSettings& settings, TZStage& stage)
{
    const int outputs = labIO.NumDevices >= 1 ? labIO.NumDACs[1] : 0;
    settings.NumPMTs = 2;
    settings.PhaseShift = -48e-6; // its mirrors' 50 us lag shows as about 48 us at scan dwell times
    for (int n = 0; n < 2; ++n) {
        settings.PMT[n].Enabled = true;
        settings.PMT[n].Volts = 30;
        // Each PMT its own output after the piezo's; none rather than a shared one.
        const int output = FirstPMTOutput + n;
        settings.PMT[n].Control = outputs > output ? output : -1;
    }
    if (outputs > 2) {
        stage.SetStageType(TZStage::stPiezo);
        stage.SetControlPort(3); // port entry 3: the third analogue output, AO2
        stage.ZScaleFactor = 0.01;
        stage.ZStepTime = 0.002; // the piezo settles (its lag is 0.3 ms) within the lines this gives
    }
}
