// The instrument the scan engine drives, built in one piece: the acquisition
// layer, the Z stage, the XY stage and the lasers over it, and the engine's
// adapters over those. The window's composition root, the acquire command and the tests
// build it the same way.
#pragma once

#include <utility>

#include "core/ScanHardware.h"
#include "daq/LabIOUnit.h"
#include "devices/LaserUnit.h"
#include "devices/XYStage.h"
#include "devices/ZStageUnit.h"
#include "hw/InstrumentAdapters.h"
#include "hw/LabIOScanBoard.h"
#include "hw/PriorXYStageDrive.h"

struct Instrument {
    // The device that streams the mirror waveform and clocks the PMT inputs.
    static constexpr int ScanDevice = 1;

    // What the acquisition layer tells the user goes to `reports`.
    explicit Instrument(DaqReportSink reports = {}) : LabIO(std::move(reports)) {}

    TLabIO LabIO;
    TZStage ZStage{&LabIO};
    TLaser Laser{&LabIO};
    LabIOScanBoard Board{LabIO, ScanDevice};
    ZStageFocusDrive Focus{ZStage, LabIO};
    LaserModuleOutputs Lasers{Laser};

    // The Prior ProScan XY stage: its port stays closed until its settings
    // enable it, and a move it is not enabled for is refused with that reason.
    PriorXYStage XYStageUnit;
    PriorXYStageDrive XYDrive{XYStageUnit};
    XYStageDrive* XYStage = &XYDrive;
    // Roles no device of this build fills yet; a device that does sets its
    // adapter here, and the engine reaches it through Parts().
    ShutterControl* Shutter = nullptr;

    ScanInstrument Parts() { return {Board, Focus, Lasers, ScanDevice, XYStage, Shutter}; }
};
