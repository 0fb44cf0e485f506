/*
 * Gives remote clients one shared way to read and change the lasers and to export the last scan.
 * An export first settles which files it would write, clears leftovers of earlier TIFF exports,
 * and asks the output checks whether the target may be written. Only then does the write run,
 * between marking the raw file as not exported and clearing that mark. Stores and TIFF sets differ
 * in how they are named and written but share that last step.
 */
#include "cli/RemoteInstrumentParts.h"

#include <functional>

#include "cli/AcquireOutputs.h"
#include "core/SectionExport.h"
#include "core/ZarrSectionStream.h"
#include "core/UnexportedSections.h"
#include "files/SafeFileWrite.h"

std::vector<LaserState> LaserStatesOf(const TLaser& laser)
{
    // With no laser type set the list is empty, and ChangeLaserOf relies on that to refuse any
    // index.
    std::vector<LaserState> lasers;
    if (laser.LaserType() == TLaser::ltNone) return lasers;
    for (int i = 0; i < TLaser::MaxLasers; ++i)
        lasers.push_back({laser.LaserName(i), laser.LaserActive(i), laser.IntensityPercent(i),
                          laser.IntensityOutputVolts(i), laser.UpdatePending()});
    return lasers;
}

bool ChangeLaserOf(TLaser& laser, const LaserChange& change, std::string& error)
{
    // The range is the length of the list clients see, so with no laser type set even index 0 is
    // refused, with "no laser 0 is set up".
    if (change.Index < 0 || change.Index >= static_cast<int>(LaserStatesOf(laser).size())) {
        error = "no laser " + std::to_string(change.Index) + " is set up";
        return false;
    }
    // A field the client left out stays as it is. Intensity goes before the switch, so a change
    // that carries both does not turn the laser on at its old intensity.
    if (change.IntensityPercent) laser.SetIntensityPercent(change.Index, *change.IntensityPercent);
    if (change.Active) laser.SetLaserActive(change.Index, *change.Active);
    return true;
}

namespace {

constexpr const char* kApiOverwrite = "set \"overwrite\": true to replace it";

// Written stands here for "go on": both exports return early on any other value. Every refusal
// except an existing target becomes Failed, and the reason travels in the error text.
ExportOutcome OutcomeOfCheck(OutputCheck check)
{
    if (check == OutputCheck::Writable) return ExportOutcome::Written;
    return check == OutputCheck::Exists ? ExportOutcome::TargetExists : ExportOutcome::Failed;
}

// A failure on the way leaves the raw file as the only copy: marked, so no
// scan overwrites it unasked.
ExportOutcome WriteKeepingTheRawFile(const std::string& rawFile, const std::string& outputFile, std::string& error,
                                     const std::function<bool(std::string&)>& write)
{
    // The mark is set before the first byte is written, so an export that is interrupted leaves it
    // standing. If it cannot be set, nothing is exported.
    if (!MarkUnexported(rawFile, "export to " + outputFile, error)) return ExportOutcome::Failed;
    if (!write(error)) {
        error += "; the images stay in the raw section file " + rawFile +
                 ", which a scan overwrites only when started with \"overwrite\": true";
        return ExportOutcome::Failed;
    }
    ClearUnexported(rawFile);
    return ExportOutcome::Written;
}

// One store of every channel and section, written as acquire --out writes one.
ExportOutcome ExportLastScanToStore(const ScanSession& session, const ScanSettings& settings, const std::string& store,
                                    bool overwrite, std::vector<std::string>& files, std::string& error)
{
    const ExportOutcome check = OutcomeOfCheck(CheckStoreOutput(store, overwrite, error, kApiOverwrite));
    if (check != ExportOutcome::Written) return check;
    files = {store};
    const int sections = session.SectionsAvailable();
    return WriteKeepingTheRawFile(session.RawFileName(), store, error, [&](std::string& reason) {
        return ExportSectionsToStore(session.RawFileName(), sections, store, {}, reason, palGrey,
                                     {settings.ZarrVersion, settings.ZarrShardSections});
    });
}

} // namespace

ExportOutcome ExportLastScan(const ScanSession& session, const ScanSettings& settings, const std::string& outputFile,
                             bool overwrite, std::vector<std::string>& files, std::string& error)
{
    if (HasStoreEnding(outputFile))
        return ExportLastScanToStore(session, settings, outputFile, overwrite, files, error);
    const std::string base = ExportBaseName(outputFile);
    const ExportLayout layout = LastScanLayout(session, settings);
    // The names are handed back before the check, so a caller refused with TargetExists still
    // learns which files were meant.
    files = ExportFiles(base, layout);
    for (const std::string& file : files) RemoveStaleTemporaries(file);
    const ExportOutcome check = OutcomeOfCheck(CheckOutputs(outputFile, files, overwrite, error, kApiOverwrite));
    if (check != ExportOutcome::Written) return check;
    SectionExportJob job;
    job.RawFileName = session.RawFileName();
    job.BaseName = base;
    job.Layout = layout;
    return WriteKeepingTheRawFile(job.RawFileName, outputFile, error,
                                  [&](std::string& reason) { return ExportSections(job, reason); });
}
