#include "cli/ServeEngine.h"

#include "cli/AcquireOutputs.h"
#include "cli/DeviceListing.h"
#include "core/SectionExport.h"
#include "files/SafeFileWrite.h"

ServeEngine::ServeEngine(BatchInstrument& instrument, ScanSettings settings, const std::string& rawFileName,
                         ScanObserver& observer)
    : instrument_(instrument), settings_(std::move(settings)), session_(instrument.Parts(), rawFileName, observer)
{
}

void ServeEngine::Tick()
{
    if (session_.Active()) {
        session_.Tick();
        return;
    }
    // While a scan runs the engine polls the stage at its own tick.
    if (instrument_.ZStage.Enabled()) instrument_.ZStage.UpdateZPosition();
}

bool ServeEngine::StartScan(const ScanRequest& request, std::string& refusal)
{
    if (instrument_.LabIO.NumDevices < 1) {
        refusal = "no acquisition device was found";
        return false;
    }
    return session_.Start(settings_, request, refusal);
}

std::string ServeEngine::DeviceListing() const { return DescribeDevices(instrument_.LabIO); }

std::vector<LaserState> ServeEngine::Lasers() const
{
    std::vector<LaserState> lasers;
    const TLaser& laser = instrument_.Laser;
    if (laser.LaserType() == TLaser::ltNone) return lasers;
    for (int i = 0; i < TLaser::MaxLasers; ++i)
        lasers.push_back({laser.LaserName(i), laser.LaserActive(i), laser.Intensity(i)});
    return lasers;
}

bool ServeEngine::ChangeLaser(const LaserChange& change, std::string& error)
{
    if (change.Index < 0 || change.Index >= static_cast<int>(Lasers().size())) {
        error = "no laser " + std::to_string(change.Index) + " is set up";
        return false;
    }
    TLaser& laser = instrument_.Laser;
    if (change.IntensityPercent) laser.SetIntensity(change.Index, *change.IntensityPercent);
    if (change.Active) laser.SetLaserActive(change.Index, *change.Active);
    return true;
}

bool ServeEngine::Export(const std::string& outputFile, bool overwrite, std::vector<std::string>& files,
                         std::string& error)
{
    const std::string base = ExportBaseName(outputFile);
    const ExportLayout layout = LastScanLayout(session_, settings_);
    files = ExportFiles(base, layout);
    for (const std::string& file : files) RemoveStaleTemporaries(file);
    if (CheckOutputs(outputFile, files, overwrite, error) != OutputCheck::Writable) return false;
    SectionExportJob job;
    job.RawFileName = session_.RawFileName();
    job.BaseName = base;
    job.Layout = layout;
    return ExportSections(job, error);
}
