/*
 * Copies a dataset page by page into one file, or into one file per channel when the target format
 * holds no channels. ConsistentDataset first makes the description fit the number of pages,
 * PlanFiles then lists the source pages and metadata of each file, and WritePlan stores them.
 * DatasetFileNames and WriteDatasetFiles start from the same ConsistentDataset and KindOf, so the
 * names from the first match the files the second makes. The planning steps index planes and
 * channels without checks and rely on ConsistentDataset having run.
 */
#include "files/DatasetCopy.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "files/CarriedMetadata.h"
#include "files/FileFormats.h"
#include "files/ImageJDescription.h"

namespace kestrava {

namespace {

enum class TargetKind { OmeTiff, ImageJTiff, PlainTiff, OneChannel };

// A plain ".tif" keeps channels and time points apart as ImageJ lays them out;
// a stack of one channel stays a plain multi-page TIFF, as before.
TargetKind KindOf(const ImageMetadata& m, const std::string& output)
{
    // A name of no known format falls through to the choice between the two TIFF layouts.
    const FileFormat* format = FormatOfName(output);
    if (format && !format->HoldsChannels()) return TargetKind::OneChannel;
    if (format && format->DescribedByOmeXml()) return TargetKind::OmeTiff;
    return m.SizeC > 1 || m.SizeT > 1 ? TargetKind::ImageJTiff : TargetKind::PlainTiff;
}

// A channel's name as part of a file name: a name from a file never leads
// elsewhere (no separator, no "..").
std::string NamePart(const std::string& name, int channel)
{
    // "GFP/488 nm" becomes "GFP_488_nm", and an empty name for channel 0 becomes "C1". The cast
    // matters because isalnum is undefined for negative char values.
    std::string part;
    for (const char c : name)
        part += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '+' ? c : '_';
    return part.empty() ? "C" + std::to_string(channel + 1) : part;
}

std::string WithPart(const std::string& output, const std::string& part)
{
    const std::size_t slash = output.find_last_of('/');
    const std::size_t dot = output.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/v1.2/stack" becomes "/v1.2/stack.GFP",
    // while "stack.stk" becomes "stack.GFP.stk" and keeps its extension last.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return output + "." + part;
    return output.substr(0, dot) + "." + part + output.substr(dot);
}

// What one file of the set holds: its pages (source page numbers, in its own
// order) and the dataset as that file describes it.
struct FilePlan {
    ImageMetadata Metadata;
    std::vector<int> Pages;
    TargetKind Kind = TargetKind::PlainTiff;
};

// Finds the source page of a plane, whatever order the pages come in. The table runs Z fastest,
// then channel, then time: with 2 channels and 5 slices, c=1, z=3, t=2 is entry (2*2+1)*5+3 = 28.
// It keeps a reference, so the dataset must outlive it.
struct PlaneIndex {
    const ImageMetadata& m;
    std::vector<int> pages = PageOfEveryPlane(m);
    int operator()(int c, int z, int t) const { return pages[std::size_t((t * m.SizeC + c) * m.SizeZ + z)]; }
};

FilePlan Plan(const ImageMetadata& d, TargetKind kind, std::vector<int> pages, const std::string& order)
{
    FilePlan plan{d, std::move(pages), kind};
    plan.Metadata.Planes.clear();
    // Planes are rebuilt in page order, so entry k describes the file's frame k. They are read
    // from d because the plan's own list was just cleared.
    for (const int page : plan.Pages) plan.Metadata.Planes.push_back(d.Planes[std::size_t(page)]);
    if (!order.empty()) plan.Metadata.DimensionOrder = order;
    return plan;
}

// Channel c alone, its planes renumbered as the only channel.
FilePlan ChannelPlan(const ImageMetadata& d, const PlaneIndex& at, int c)
{
    std::vector<int> pages;
    for (int t = 0; t < d.SizeT; ++t)
        for (int z = 0; z < d.SizeZ; ++z) pages.push_back(at(c, z, t));
    FilePlan plan = Plan(d, TargetKind::OneChannel, pages, "XYZCT");
    ImageMetadata& m = plan.Metadata;
    m.SizeC = 1;
    // Channels has an entry for every c because ConsistentDataset fills it up to SizeC; Detectors
    // is not filled up, hence the check below.
    m.Channels = {d.Channels[std::size_t(c)]};
    m.Detectors = std::size_t(c) < d.Detectors.size() ? std::vector<std::string>{d.Detectors[std::size_t(c)]}
                                                      : std::vector<std::string>{};
    for (ImagePlane& p : m.Planes) p.TheC = 0;
    return plan;
}

std::vector<FilePlan> PlanFiles(const ImageMetadata& d, const std::string& output)
{
    const TargetKind kind = KindOf(d, output);
    const PlaneIndex at{d};
    std::vector<FilePlan> plans;
    if (kind == TargetKind::OneChannel) {
        for (int c = 0; c < d.SizeC; ++c) plans.push_back(ChannelPlan(d, at, c));
        return plans;
    }
    std::vector<int> pages;
    if (kind == TargetKind::ImageJTiff) {
        // Channel runs fastest, then Z, then time: with 2 channels the file starts c0 z0, c1 z0,
        // c0 z1.
        for (int t = 0; t < d.SizeT; ++t)
            for (int z = 0; z < d.SizeZ; ++z)
                for (int c = 0; c < d.SizeC; ++c) pages.push_back(at(c, z, t));
        plans.push_back(Plan(d, kind, pages, "XYCZT"));
        return plans;
    }
    // An OME-TIFF maps every page to its plane, in whatever order they come.
    for (int page = 0; page < int(d.Planes.size()); ++page) pages.push_back(page);
    plans.push_back(Plan(d, kind, pages, ""));
    return plans;
}

// The ImageJ description and calibration, or, for a source whose pixel sizes
// name no length, its resolution fields as they are.
void DescribeForImageJ(const DatasetPages& source, const ImageMetadata& m, TImageFile& to)
{
    if (!CarryImageJHyperstack(m, to) && source.KeepResolutions) source.KeepResolutions(to);
}

// Creates the file under `written`, while `target` decides its description and appears in
// messages. The text in `error` is what marks a failed copy, so it must be empty on entry.
bool WritePlan(const DatasetPages& source, const FilePlan& plan, const std::string& written, const std::string& target,
               std::string& error)
{
    TImageFile to;
    if (!to.CreateFile(written, int32_t(source.Width), int32_t(source.Height), int32_t(source.BitsPerSample),
                       int32_t(source.Components), int32_t(plan.Pages.size()))) {
        error = to.ErrorMessage();
        return false;
    }
    // Checked before any pixel is copied: SaveFrame gets a buffer of the source's frame size,
    // which has to be the target's too.
    if (to.NumBytesPerFrame() != source.FrameBytes) {
        error = "convert: the frames of " + source.Name + " cannot be stored in " + target;
        to.CloseFile();
        return false;
    }
    if (plan.Kind == TargetKind::ImageJTiff) {
        DescribeForImageJ(source, plan.Metadata, to);
    } else {
        // The order matters: the source's raw fields go in first, then CarryMetadata replaces
        // those it knows in micrometres. Both branches run before the first frame, while a
        // description can still be set.
        if (source.KeepResolutions) source.KeepResolutions(to);
        CarryMetadata(plan.Metadata, to, target);
    }
    std::vector<uint8_t> pixels;
    for (std::size_t k = 0; k < plan.Pages.size(); ++k) {
        if (!source.Read(plan.Pages[k], pixels, error)) break;
        // Pages count from 0 and frames from 1, so page entry 0 becomes frame 1.
        if (!to.SaveFrame(int32_t(k + 1), pixels.data())) {
            error = to.ErrorMessage().empty() ? "convert: unable to write to " + target : to.ErrorMessage();
            break;
        }
    }
    if (!error.empty()) {
        to.CloseFile();
        return false;
    }
    if (!to.CloseFile()) {
        error = to.ErrorMessage().empty() ? "convert: unable to finish " + target : to.ErrorMessage();
        return false;
    }
    return true;
}

} // namespace

ImageMetadata ConsistentDataset(const ImageMetadata& m, int pages)
{
    ImageMetadata d = m;
    // The description is kept only if it accounts for each plane and has as many planes as the
    // file has pages. One of 3 channels by 4 slices over 10 pages becomes a single channel of 10
    // slices.
    if (!PageOfEveryPlane(d).empty() && int(d.Planes.size()) == pages) {
        // Channels the description does not name keep their place, by number.
        for (int c = int(d.Channels.size()); c < d.SizeC; ++c)
            d.Channels.push_back({UnnamedChannel(c)});
        // Surplus names are dropped, so Channels ends with exactly SizeC entries.
        d.Channels.resize(std::size_t(d.SizeC));
        return d;
    }
    d.SizeZ = pages;
    d.SizeC = d.SizeT = 1;
    d.DimensionOrder = "XYZCT";
    if (d.Channels.size() != 1) d.Channels = {{UnnamedChannel(0)}};
    // Planes already listed keep their other values, and added ones are marked as unknown. A
    // negative page count is raised to 0, as it would otherwise turn into a huge size.
    d.Planes.resize(std::size_t(std::max(pages, 0)), ImagePlane{.PlaceAndTimeKnown = false});
    // Planes that were kept still carry their old indices, so all are renumbered along Z.
    for (int k = 0; k < pages; ++k) {
        d.Planes[std::size_t(k)].TheZ = k;
        d.Planes[std::size_t(k)].TheC = d.Planes[std::size_t(k)].TheT = 0;
    }
    return d;
}

std::vector<std::string> DatasetFileNames(const DatasetPages& source, const std::string& output)
{
    const ImageMetadata dataset = ConsistentDataset(source.Metadata, source.Pages);
    if (KindOf(dataset, output) != TargetKind::OneChannel || dataset.SizeC <= 1) return {output};
    std::vector<std::string> names;
    std::set<std::string> used;
    for (int c = 0; c < dataset.SizeC; ++c) {
        std::string part =
            NamePart(std::size_t(c) < dataset.Channels.size() ? dataset.Channels[std::size_t(c)].Name : "", c);
        // Names may repeat, or become equal in NamePart, as "A B" and "A/B" do: a second "GFP" in
        // channel 1 becomes "GFP-2". The changed name is recorded too, for later channels to be
        // compared with.
        if (!used.insert(part).second) part += "-" + std::to_string(c + 1);
        used.insert(part);
        names.push_back(WithPart(output, part));
    }
    return names;
}

bool WriteDatasetFiles(const DatasetPages& source, const std::vector<std::string>& written,
                       const std::vector<std::string>& targets, std::string& error)
{
    const ImageMetadata dataset = ConsistentDataset(source.Metadata, source.Pages);
    // The first target alone decides the kind for the whole set, so all targets must share one
    // format.
    const std::vector<FilePlan> plans = PlanFiles(dataset, targets.empty() ? std::string() : targets.front());
    // Compared before any file is created, so a wrong number of names leaves nothing on disk.
    if (plans.size() != written.size() || plans.size() != targets.size()) {
        error = "convert: the dataset makes " + std::to_string(plans.size()) + " files";
        return false;
    }
    // Stops at the first failure; files finished before it stay where they are.
    for (std::size_t f = 0; f < plans.size(); ++f)
        if (!WritePlan(source, plans[f], written[f], targets[f], error)) return false;
    return true;
}

} // namespace kestrava
