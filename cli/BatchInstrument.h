// The instrument and settings of the commands that run the engine without a
// window (acquire, serve): built the same way, with the settings folder's
// settings read and never written back.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "cli/CommandLine.h"
#include "core/ScanSettings.h"
#include "hw/Instrument.h"

// The instrument as the commands build it, with the lasers' serial port
// setting that the settings file keeps beside it.
struct BatchInstrument : Instrument {
    using Instrument::Instrument;
    // The acquisition layer reports to `reports`; the Z stage's, the XY
    // stage's and the lasers' own lines (a port that cannot be opened, a reply that is no position, a
    // move not confirmed) go to `deviceLog`, where the command's log is.
    BatchInstrument(DaqReportSink reports, const std::function<void(const std::string&)>& deviceLog)
        : Instrument(std::move(reports))
    {
        ZStage.SetLog(deviceLog);
        Laser.SetLog(deviceLog);
        XYStageUnit.SetLog(deviceLog);
    }
    bool LaserComPortNone = false;
};

// The settings of the folder; false when its file cannot be read and the user
// did not ask for the defaults instead (a scan with settings other than the
// user's would look valid and not be). Notes and reasons go to `message`.
bool LoadBatchSettings(BatchInstrument& instrument, const std::string& folder, const CommandLineOptions& options,
                       const std::function<void(const std::string&)>& message, ScanSettings& settings);
