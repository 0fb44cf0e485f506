/*
 * Streams sections into one dataset whose shape is fixed by the first of them. The first Write
 * creates the file writer from that section's header and record together with the planned numbers
 * of time points and steps. Later sections must match it in size and channels, and Finish closes
 * the dataset under its final names. Time increment, position and store format are read when the
 * writer is created, so they must be set before the first Write.
 */
#include "core/AcquisitionDatasetStream.h"

#include <algorithm>
#include <cstring>

#include "core/ExportFileNames.h"
#include "core/RecordMetadata.h"

using kestrava::DatasetFormat;

// Counts below one are raised to one, so a plan with 0 focus steps still gives a dataset of one
// step.
AcquisitionDatasetStream::AcquisitionDatasetStream(DatasetFormat format, std::string target, int timePoints,
                                                   int focusSteps)
    : format_(format), target_(std::move(target)), timePoints_(std::max(timePoints, 1)),
      focusSteps_(std::max(focusSteps, 1))
{
}

AcquisitionDatasetStream::~AcquisitionDatasetStream() = default;

std::vector<std::string> AcquisitionDatasetStream::Files(const std::string& target) const
{
    // A channel set has one file per channel, so its list is empty until Create has filled in the
    // channel names.
    if (format_ != DatasetFormat::OmeTiffSet) return {target};
    std::vector<std::string> files;
    for (const std::string& channel : channels_) files.push_back(SectionFileName(ExportBaseName(target), channel, 0, false));
    return files;
}

bool AcquisitionDatasetStream::Create(const RawSection& first, std::string& error)
{
    const RawSectionHeader& h = first.Header;
    width_ = h.FrameWidth;
    height_ = h.FrameHeight;
    channels_.clear();
    // The header decides how many channels there are and the record only names them. With three
    // channels and two names in the record, the third becomes "PMT2".
    for (int c = 0; c < h.NumPMTChannels; ++c)
        channels_.push_back(c < int(first.Record.Channels.size()) ? first.Record.Channels[std::size_t(c)].Name
                                                                   : "PMT" + std::to_string(c));
    // The planned time points and steps replace what one section would make.
    kestrava::ImageMetadata planned = AcquisitionDataset({first.Record}, int(channels_.size()), 0, width_, height_);
    planned.Planes.clear();
    // The image is named as the export names it: "run" for "run.tif" (a store by its own name).
    planned.Name = NameOf(ExportBaseName(target_));
    // Cuts four characters, the length of ".tif": the seven of "run.tif" become "run". A name of
    // four or fewer stays whole, so it never ends up empty.
    if (planned.Name.size() > 4) planned.Name.resize(planned.Name.size() - 4);
    planned.SizeT = timePoints_;
    planned.SizeZ = focusSteps_;
    planned.TimeIncrementSeconds = timeIncrement_;
    planned.Position = position_;
    // Files() needs the channel names set above. If this fails the writer stays null, and the next
    // Write tries to create it again.
    writer_ = kestrava::CreateDatasetWriter(format_, Files(), planned, error, storeFormat_);
    return writer_ != nullptr;
}

bool AcquisitionDatasetStream::Write(int t, int z, const RawSection& section, std::string& error)
{
    if (!writer_ && !Create(section, error)) return false;
    const RawSectionHeader& h = section.Header;
    if (h.FrameWidth != width_ || h.FrameHeight != height_ || h.NumPMTChannels != int(channels_.size())) {
        // Positions count from 0 in the code and from 1 in the message: t = 0, z = 2 reads as time
        // point 1, step 3.
        error = "The section at time point " + std::to_string(t + 1) + ", step " + std::to_string(z + 1) +
                " differs in size or channels from the first one of the dataset";
        return false;
    }
    const AcquisitionRecord& r = section.Record;
    // One buffer serves every channel and keeps its size after the first section. Each image must
    // hold at least width times height values, because that many are copied from it.
    pixels_.resize(std::size_t(width_) * std::size_t(height_));
    for (int c = 0; c < h.NumPMTChannels; ++c) {
        kestrava::ImagePlane plane{.TheZ = z, .TheC = c, .TheT = t, .PositionZMicrons = r.ZPositionMicrons,
                                   .DeltaTSeconds = r.SecondsSinceStart};
        // Stored values are never negative: their bits are the unsigned pixels.
        std::memcpy(pixels_.data(), section.Images[std::size_t(c)].data(), pixels_.size() * sizeof(uint16_t));
        if (!writer_->WritePlane(plane, pixels_.data(), error)) return false;
    }
    return true;
}

bool AcquisitionDatasetStream::Finish(bool cutShort, std::string& error, const std::string& otherTarget)
{
    // Reached when a plan ends before its first section: no writer exists, so there is nothing to
    // name or close.
    if (!writer_) {
        error = "No section of the dataset was taken";
        return false;
    }
    // An empty list leaves the writer with the names it was created with. Otherwise the new names
    // are built from the same channels.
    return writer_->Finish(cutShort, error, otherTarget.empty() ? std::vector<std::string>{} : Files(otherTarget));
}
