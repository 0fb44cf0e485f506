#include "cli/ServeEngine.h"

#include "cli/DeviceListing.h"
#include "cli/RemoteInstrumentParts.h"
#include "hw/LaserLines.h"

ServeEngine::ServeEngine(BatchInstrument& instrument, ScanSettings settings, const std::string& rawFileName,
                         ScanObserver& observer)
    : instrument_(instrument), settings_(std::move(settings)), session_(instrument.Parts(), rawFileName, observer)
{
}

void ServeEngine::Tick()
{
    // The engine's tick polls the stage, also between scans, when it follows
    // the focus's way back to a scan's start.
    session_.Tick();
}

bool ServeEngine::StartScan(const ScanRequest& request, std::string& refusal)
{
    if (instrument_.LabIO.NumDevices < 1) {
        refusal = "no acquisition device was found";
        return false;
    }
    // The record names the lasers as clients have set them.
    return session_.Start(WithLaserLinesOf(settings_, instrument_.Laser), request, refusal);
}

std::string ServeEngine::DeviceListing() const { return DescribeDevices(instrument_.LabIO); }

std::vector<LaserState> ServeEngine::Lasers() const { return LaserStatesOf(instrument_.Laser); }

bool ServeEngine::ChangeLaser(const LaserChange& change, std::string& error)
{
    return ChangeLaserOf(instrument_.Laser, change, error);
}

ExportOutcome ServeEngine::Export(const std::string& outputFile, bool overwrite, std::vector<std::string>& files,
                         std::string& error)
{
    return ExportLastScan(session_, settings_, outputFile, overwrite, files, error);
}
