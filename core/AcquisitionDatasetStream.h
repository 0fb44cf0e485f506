// An experiment's sections streamed into one dataset as they are taken: each
// section (every channel of one scan) goes in at its time point and focus
// step, with the place and time its record gives. The dataset's sizes, pixel
// sizes, channels and record come from the first section written.
//
//   AcquisitionDatasetStream out(DatasetFormat::OmeZarr, "run.ome.zarr", 5, 3);
//   out.Write(t, z, section, error);        // for every event, as it is taken
//   out.Finish(/*cutShort=*/false, error);  // the files take their names
//
// A dataset cut short (Finish with cutShort) keeps every time point begun and
// is marked partial; the steps never taken are marked so in every format.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/RawSectionStore.h"
#include "files/DatasetWriter.h"

class AcquisitionDatasetStream {
public:
    // `target` is a store's name ("NAME.ome.zarr") for OmeZarr, the export's
    // name ("NAME.tif") otherwise: one hyperstack of that name for
    // ImageJStack, channel files "NAME.PMT0.ome.tif", ... for OmeTiffSet.
    AcquisitionDatasetStream(kestrava::DatasetFormat format, std::string target, int timePoints, int focusSteps);
    ~AcquisitionDatasetStream();

    // Time between time points as planned (s); without, the time between
    // the first two time points' first sections.
    void SetTimeIncrement(double seconds) { timeIncrement_ = seconds; }
    // Which stage position of the experiment the dataset is (from 0).
    void SetPosition(int position) { position_ = position; }
    // An OME-Zarr store's layout (Zarr version 2, or 3 with shards); set before the first plane.
    void SetStoreFormat(kestrava::zarr::StoreFormat format) { storeFormat_ = format; }

    // Writes every channel of `section` as step z of time point t. Its time is
    // its record's SecondsSinceStart, counted from the experiment's start.
    bool Write(int t, int z, const RawSection& section, std::string& error);
    // Completes the dataset and gives its files their names (those of
    // `otherTarget` when given, say a partial result's).
    bool Finish(bool cutShort, std::string& error, const std::string& otherTarget = {});

    // The files `target` stands for (known once the first section is written,
    // which names the channels).
    std::vector<std::string> Files(const std::string& target) const;
    std::vector<std::string> Files() const { return Files(target_); }
    // Null before the first section.
    const kestrava::ImageMetadata* Dataset() const { return writer_ ? &writer_->Dataset() : nullptr; }

private:
    bool Create(const RawSection& first, std::string& error);

    kestrava::DatasetFormat format_;
    std::string target_;
    int timePoints_ = 1, focusSteps_ = 1, position_ = 0;
    kestrava::zarr::StoreFormat storeFormat_;
    double timeIncrement_ = 0.0;
    std::vector<std::string> channels_;
    int width_ = 0, height_ = 0;
    std::unique_ptr<kestrava::DatasetWriter> writer_;
    std::vector<uint16_t> pixels_;
};
