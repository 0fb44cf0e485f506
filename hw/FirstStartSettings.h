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
// field) and "Auto adjust" ticked, so the first Scan Image shows the beads
// without a control touched.
void ApplySimulatedMicroscopeViewDefaults(ScanSettings& settings);
