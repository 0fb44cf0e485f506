// One plan's dataset as the commands write it: the files it will be, checked
// before anything moves; each plane written as the engine stores it; the
// files named as asked when the plan is whole, or under a partial name that
// replaces nothing when it was cut short.
#pragma once

#include <string>
#include <vector>

#include "cli/AcquireOutputs.h"
#include "core/AcquisitionDatasetStream.h"
#include "core/PlanModel.h"
#include "core/PlanRunner.h"

class PlanDataset {
public:
    // `target`: NAME.ome.zarr (a store), or NAME.tif (one ImageJ hyperstack
    // when the settings choose that layout, else one OME-TIFF per channel).
    PlanDataset(std::string target, const ScanSettings& settings, const ExperimentPlan& plan);

    // Whether the files may be written (and replaced, with `overwrite`); if not, why.
    OutputCheck Check(bool overwrite, std::string& reason) const;
    // Empty when the plane is in the dataset; otherwise why not.
    std::string Write(const PlanPlaneTaken& plane, const RawSection& section);
    int Planes() const { return planes_; }
    // The files under the asked name, or under a partial one for a plan cut
    // short; false with the reason when they could not be written.
    bool Save(bool whole, std::vector<std::string>& files, std::string& error);

private:
    std::string target_;
    kestrava::DatasetFormat format_;
    ScanSettings settings_;
    AcquisitionDatasetStream stream_;
    int planes_ = 0;
    bool movesStage_ = false; // the plan has places, which this dataset does not tell apart
};
