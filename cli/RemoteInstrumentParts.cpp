#include "cli/RemoteInstrumentParts.h"

#include "cli/AcquireOutputs.h"
#include "core/SectionExport.h"
#include "core/UnexportedSections.h"
#include "files/SafeFileWrite.h"

std::vector<LaserState> LaserStatesOf(const TLaser& laser)
{
    std::vector<LaserState> lasers;
    if (laser.LaserType() == TLaser::ltNone) return lasers;
    for (int i = 0; i < TLaser::MaxLasers; ++i)
        lasers.push_back({laser.LaserName(i), laser.LaserActive(i), laser.IntensityPercent(i),
                          laser.IntensityOutputVolts(i), laser.UpdatePending()});
    return lasers;
}

bool ChangeLaserOf(TLaser& laser, const LaserChange& change, std::string& error)
{
    if (change.Index < 0 || change.Index >= static_cast<int>(LaserStatesOf(laser).size())) {
        error = "no laser " + std::to_string(change.Index) + " is set up";
        return false;
    }
    if (change.IntensityPercent) laser.SetIntensityPercent(change.Index, *change.IntensityPercent);
    if (change.Active) laser.SetLaserActive(change.Index, *change.Active);
    return true;
}

bool ExportLastScan(const ScanSession& session, const ScanSettings& settings, const std::string& outputFile,
                    bool overwrite, std::vector<std::string>& files, std::string& error)
{
    const std::string base = ExportBaseName(outputFile);
    const ExportLayout layout = LastScanLayout(session, settings);
    files = ExportFiles(base, layout);
    for (const std::string& file : files) RemoveStaleTemporaries(file);
    if (CheckOutputs(outputFile, files, overwrite, error, "set \"overwrite\": true to replace it") != OutputCheck::Writable)
        return false;
    SectionExportJob job;
    job.RawFileName = session.RawFileName();
    job.BaseName = base;
    job.Layout = layout;
    // A failure on the way leaves the raw file as the only copy: marked, so no
    // scan overwrites it unasked.
    if (!MarkUnexported(job.RawFileName, "export to " + outputFile, error)) return false;
    if (!ExportSections(job, error)) {
        error += "; the images stay in the raw section file " + job.RawFileName +
                 ", which a scan overwrites only when started with \"overwrite\": true";
        return false;
    }
    ClearUnexported(job.RawFileName);
    return true;
}
