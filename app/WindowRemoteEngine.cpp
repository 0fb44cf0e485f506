/*
 * Passes each remote request on to what the window already uses. Settings, scan start and stop go
 * through the main window's own methods, while device, laser and export calls go to the shared
 * instrument and session. Only references are held, so all three must outlive the engine.
 */
#include "app/WindowRemoteEngine.h"

#include "cli/DeviceListing.h"
#include "cli/RemoteInstrumentParts.h"
#include "gui/MainUnit.h"
#include "hw/Instrument.h"

ScanInstrument WindowRemoteEngine::Parts() { return instrument_.Parts(); }

const ScanSettings& WindowRemoteEngine::Settings() const
{
    // Refilled on every call, so a caller that keeps the returned reference sees it change at the
    // next call; copy it to compare settings.
    shown_ = window_.CurrentSettings();
    return shown_;
}

void WindowRemoteEngine::ApplySettings(const ScanSettings& settings) { window_.ShowSettings(settings); }

bool WindowRemoteEngine::StartScan(const ScanRequest& request, std::string& refusal)
{
    return window_.StartRequestedScan(request, refusal);
}

void WindowRemoteEngine::StopScan() { window_.bStopScanClick(); }

std::string WindowRemoteEngine::DeviceListing() const { return DescribeDevices(instrument_.LabIO); }

std::vector<LaserState> WindowRemoteEngine::Lasers() const { return LaserStatesOf(instrument_.Laser); }

bool WindowRemoteEngine::ChangeLaser(const LaserChange& change, std::string& error)
{
    return ChangeLaserOf(instrument_.Laser, change, error);
}

ExportOutcome WindowRemoteEngine::Export(const std::string& outputFile, bool overwrite, std::vector<std::string>& files,
                                std::string& error)
{
    // The settings are read from the controls at export time, not kept from the scan's start.
    return ExportLastScan(session_, window_.CurrentSettings(), outputFile, overwrite, files, error);
}
