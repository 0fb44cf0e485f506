/*
 * Collects the planes of an experiment plan into one dataset. Check comes first, to refuse a plan
 * or an output name before anything is written; Write then passes each plane to the stream and
 * counts it; Save finishes the stream under the target's name or, for a run cut short, under a
 * free partial name. The format is fixed at construction, and the checks depend on it.
 */
#include "cli/PlanDataset.h"

#include "cli/ConsoleLines.h"
#include "core/ExportFileNames.h"
#include "core/PlanEvents.h"
#include "core/PlanPlaces.h"
#include "files/ZarrStoreFolder.h"

namespace {

kestrava::DatasetFormat FormatOf(const std::string& target, const ScanSettings& settings)
{
    // The name decides first: for a store name the ImageJ setting has no effect.
    if (kestrava::zarr::IsStoreName(target)) return kestrava::DatasetFormat::OmeZarr;
    return settings.SaveAsImageJHyperstack ? kestrava::DatasetFormat::ImageJStack : kestrava::DatasetFormat::OmeTiffSet;
}

// The files a dataset of these settings' channels will be: known before any
// plane, so that they are checked before anything moves.
std::vector<std::string> PlannedFiles(const std::string& target, kestrava::DatasetFormat format, ScanSettings settings)
{
    // A store or an ImageJ stack is one path. An OME-TIFF set has a file for each enabled channel,
    // so PMT 0 and 2 give two names. `settings` is a copy, which lets the selection be normalised
    // without touching the caller's.
    if (format != kestrava::DatasetFormat::OmeTiffSet) return {target};
    NormalisePMTSelection(settings);
    std::vector<std::string> files;
    for (int n = 0; n < MaxChannels; ++n)
        if (settings.PMT[n].Enabled)
            files.push_back(SectionFileName(ExportBaseName(target), "PMT" + std::to_string(n), 0, false));
    return files;
}

// "run.partial.ome.zarr", "run.partial-2.tif", ...: the first whose files are all free.
std::string PartialTarget(const std::string& target,
                          const std::function<std::vector<std::string>(const std::string&)>& filesOf)
{
    if (kestrava::zarr::IsStoreName(target)) return PartialStoreName(target, ExistingPath);
    // The longer ending is tested first, so that "run.ome.tif" becomes "run.partial.ome.tif" and
    // not "run.ome.partial.tif".
    const bool ome = target.size() > 8 && target.compare(target.size() - 8, 8, ".ome.tif") == 0;
    const std::string ending = ome ? ".ome.tif" : ".tif";
    const std::string base = target.substr(0, target.size() - ending.size());
    for (int n = 1;; ++n) {
        const std::string candidate = base + ".partial" + (n == 1 ? "" : "-" + std::to_string(n)) + ending;
        bool free = true;
        // One candidate name can stand for several files, and a single existing one rules it out.
        for (const std::string& file : filesOf(candidate)) free = free && !ExistingPath(file);
        if (free) return candidate;
    }
}

} // namespace

// Members are initialised in the order of their declaration: target_ must be declared before
// format_, and both before stream_, which reads them.
PlanDataset::PlanDataset(std::string target, const ScanSettings& settings, const ExperimentPlan& plan)
    : target_(std::move(target)), format_(FormatOf(target_, settings)), settings_(settings),
      stream_(format_, target_, static_cast<int>(PlanEvents(plan).size()),
              plan.Z ? static_cast<int>(plan.Z->Microns.size()) : 1),
      movesStage_(PlanMovesStage(plan))
{
    // Only a single phase has one interval that holds for the whole series.
    if (plan.TimePhases.size() == 1) stream_.SetTimeIncrement(plan.TimePhases[0].IntervalSeconds);
    stream_.SetStoreFormat({settings.ZarrVersion, settings.ZarrShardSections});
}

OutputCheck PlanDataset::Check(bool overwrite, std::string& reason) const
{
    if (movesStage_) {
        // Its places' planes would land on one another's (t, z).
        reason = "stage_positions and grid_plan: a plan that moves the stage cannot be written to this dataset";
        return OutputCheck::UsageError;
    }
    if (format_ == kestrava::DatasetFormat::OmeZarr) return CheckStoreOutput(target_, overwrite, reason);
    return CheckOutputs(target_, PlannedFiles(target_, format_, settings_), overwrite, reason);
}

std::string PlanDataset::Write(const PlanPlaneTaken& plane, const RawSection& section)
{
    std::string error;
    if (!stream_.Write(plane.T, plane.Z, section, error)) return "the dataset could not take a plane: " + error;
    // Counts accepted planes only; Save relies on it to refuse an empty dataset.
    ++planes_;
    return {};
}

bool PlanDataset::Save(bool whole, std::vector<std::string>& files, std::string& error)
{
    if (planes_ == 0) {
        error = "no plane was taken; nothing was saved";
        return false;
    }
    const std::string name =
        whole ? target_ : PartialTarget(target_, [this](const std::string& n) { return stream_.Files(n); });
    // An empty name goes with a whole dataset, the chosen partial name with an incomplete one.
    // `files` is filled only after this succeeds.
    if (!stream_.Finish(!whole, error, whole ? std::string() : name)) return false;
    files = stream_.Files(name);
    return true;
}
