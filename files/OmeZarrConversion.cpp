/*
 * Copies an open image file, or a dataset spread over several files, plane by plane into a new
 * OME-Zarr store. The metadata is first made to agree with the frame count, then turned into a
 * channel and section for each page, and from these into the description the store is created
 * with. Pages are then loaded one at a time into a single reused buffer and written to their
 * places. The section count goes in only after the last plane, just before the store is finished;
 * a failure on the way returns false with the reason in error and skips both of these steps.
 */
#include "files/OmeZarrConversion.h"

#include <algorithm>

#include "files/CarriedMetadata.h"
#include "files/DatasetCopy.h"
#include "files/OmeZarrStore.h"

namespace kestrava {

namespace {

// Where each page goes: its channel and section.
struct PageLayout {
    // Indexed by page from 0; first is the channel, second the section.
    std::vector<std::pair<int, int>> Places;
    int Channels = 1;
    bool TimeAxis = false;
    bool StackSeries = false; // time points of stacks: section t * SizeZ + z
};

// The dataset's planes, as far as they hold (ConsistentDataset): sections on
// z, on t, or time points of stacks on both.
PageLayout LayoutOf(const ImageMetadata& m, int frames)
{
    PageLayout layout;
    layout.Channels = m.SizeC;
    layout.StackSeries = m.SizeZ > 1 && m.SizeT > 1;
    layout.TimeAxis = m.SizeT > 1 && !layout.StackSeries;
    for (int k = 0; k < frames; ++k) {
        const ImagePlane& p = m.Planes[std::size_t(k)];
        // With 5 focus steps per stack, time point 2 and step 3 give section 2 * 5 + 3 = 13.
        // Without stacks in time the section is simply the time point or the focus step.
        const int section = layout.StackSeries ? p.TheT * m.SizeZ + p.TheZ : layout.TimeAxis ? p.TheT : p.TheZ;
        layout.Places.push_back({p.TheC, section});
    }
    return layout;
}

OmeZarrDescription DescriptionOf(const TImageFile& source, const ImageMetadata& dataset, int frames,
                                 const PageLayout& layout)
{
    OmeZarrDescription d;
    d.Image = dataset;
    d.Image.SizeX = int(source.FrameWidth());
    d.Image.SizeY = int(source.FrameHeight());
    d.TimeAxis = layout.TimeAxis;
    d.StackSeries = layout.StackSeries;
    // A line scan's rows are time; an XZ image's, as the acquisition says, focus steps.
    const auto rows = std::find_if(d.Image.Annotations.begin(), d.Image.Annotations.end(),
                                   [](const auto& note) { return note.first == "RowAxis"; });
    const bool xz = rows != d.Image.Annotations.end() && rows->second == "z";
    d.RowAxis = d.Image.RowIntervalSeconds > 0 ? 't' : xz ? 'z' : 'y';
    // Must come after the choice above, since it overrides both a row interval and a "z"
    // annotation.
    if (d.StackSeries) d.RowAxis = 'y'; // frames at each step: their rows are a length

    d.BytesPerPixel = int(source.PixelDepth() / 8);
    // One plane per section: the first channel's.
    const int sections = frames / layout.Channels;
    // Sized by sections, not pages: 12 frames of 2 channels make 6 entries. The section numbers in
    // the layout must stay below this count, as the writes below are not range-checked.
    std::vector<ImagePlane> planes(static_cast<std::size_t>(sections));
    for (std::size_t page = 0; page < layout.Places.size(); ++page) {
        const auto [channel, section] = layout.Places[page];
        if (channel == 0 && page < d.Image.Planes.size()) planes[std::size_t(section)] = d.Image.Planes[page];
    }
    d.Image.Planes = planes;
    return d;
}

} // namespace

bool WriteFileAsStore(TImageFile& source, OmeFileSet* set, const std::string& folder, const std::string& name,
                      std::string& error, const zarr::StoreFormat& format)
{
    const int frames = set ? int(set->Metadata().Planes.size()) : source.NumFrames();
    const uint32_t depth = source.PixelDepth();
    // Checked before the store is created, so a refused file never reaches Create.
    if (source.ComponentsPerPixel() != 1 || (depth != 8 && depth != 16 && depth != 32)) {
        error = "an OME-Zarr store holds one 8, 16 or 32-bit value per pixel; " + source.FileName() + " has " +
                std::to_string(source.ComponentsPerPixel()) + " of " + std::to_string(depth) + " bits";
        return false;
    }
    const ImageMetadata dataset = ConsistentDataset(set ? set->Metadata() : SourceMetadata(source), frames);
    const PageLayout layout = LayoutOf(dataset, frames);
    OmeZarrDescription description = DescriptionOf(source, dataset, frames, layout);
    description.Image.Name = name;
    description.Format = format;
    OmeZarrWriter store;
    if (!store.Create(folder, description, error)) return false;
    std::vector<uint8_t> buffer;
    for (int32_t k = 1; k <= frames; ++k) {
        // The set checks its own pages' sizes against the source's.
        if (set) {
            // The set counts pages from 0, the single file counts frames from 1.
            if (!set->LoadPage(k - 1, buffer, error)) return false;
        } else if (!LoadFrameGrowingBuffer(source, k, buffer)) {
            error = source.ErrorMessage().empty() ? "unable to read frame " + std::to_string(k) : source.ErrorMessage();
            return false;
        }
        if (!set && (source.FrameWidth() != uint32_t(description.Image.SizeX) ||
                     source.FrameHeight() != uint32_t(description.Image.SizeY) || source.PixelDepth() != depth)) {
            error = "frame " + std::to_string(k) + " differs in size from the first frame; one store holds one size";
            return false;
        }
        const auto [channel, section] = layout.Places[std::size_t(k - 1)];
        if (!store.WritePlane(channel, section, buffer.data(), error)) return false;
    }
    // Finish runs only if SetSections succeeded; either one's failure is the result of the whole
    // copy.
    return store.SetSections(frames / layout.Channels, description, error) && store.Finish(error);
}

} // namespace kestrava
