// Settings of a first start, without a settings file.
#pragma once

#include "core/ScanSettings.h"

class TLabIO;
class TZStage;

// On the simulated microscope: two PMT channels (beads and grid), each with
// its own control voltage (AO3 and AO4), the mirrors' lag corrected, and a
// piezo focus drive of 100 um/V on AO2.
void ApplySimulatedMicroscopeDefaults(const TLabIO& labIO, ScanSettings& settings, TZStage& stage);

// For the window's first start there: square fast frames (500 x 500 over the
// field), "Auto adjust" ticked and the XT/XZ line across beads and the grid,
// so the first scan of each mode shows the specimen without a control touched.
void ApplySimulatedMicroscopeViewDefaults(ScanSettings& settings);
