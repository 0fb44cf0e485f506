/*
 * Lays an image out as a pyramid of Zarr arrays, taking one plane at a time and building each
 * smaller level from the one above. Calls run in a fixed order: Create, WritePlane for the
 * channels of a section, SetSections to show that section to readers, and Finish at the end.
 * Shapes, chunk positions, axis names and scales all follow one axis layout, chosen by
 * StackSeries, RowAxis and TimeAxis, so a change to one of them must be made in the others. The
 * section count, the finished flag and the description are shared state that the array shapes and
 * the JSON attributes are both derived from.
 */
#include "files/OmeZarrStore.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "files/Zarr3Metadata.h"

namespace kestrava {

using nlohmann::json;

namespace {

// Zero, negative and NaN sizes all fail the comparison and become 1, so a scale written from the
// result is positive.
double OrOne(double value) { return value > 0.0 ? value : 1.0; }

// A line scan has a time axis whatever TimeAxis says, because its rows are themselves points in
// time.
bool HasTimeAxis(const OmeZarrDescription& d) { return d.RowAxis == 't' || d.TimeAxis || d.StackSeries; }
// A time series of frames keeps a z axis of length 1; a line scan alone goes without, as in Shape.
bool HasZAxis(const OmeZarrDescription& d) { return d.RowAxis != 't'; }

// The order here, t, c, z, y, x, has to match the order of the extents in Shape. LevelMeta also
// takes version 3's dimension names from this list.
json Axes(const OmeZarrDescription& d)
{
    const json space = {{"type", "space"}, {"unit", "micrometer"}};
    json axes = json::array();
    if (HasTimeAxis(d)) axes.push_back({{"name", "t"}, {"type", "time"}, {"unit", "second"}});
    axes.push_back({{"name", "c"}, {"type", "channel"}});
    for (const char* name : {"z", "y", "x"}) {
        if (name[0] == 'z' && !HasZAxis(d)) continue;
        json axis = space;
        axis["name"] = name;
        axes.push_back(axis);
    }
    return axes;
}

// Level n's pixels are 2^n times larger; its first pixel's centre lies half a
// larger pixel from the image's edge, so the levels overlay one another. A
// line scan's lines and an XZ image's rows are halved as a frame's rows are.
json Dataset(const OmeZarrDescription& d, std::size_t level)
{
    const ImageMetadata& m = d.Image;
    const double factor = double(uint64_t(1) << level), rowFactor = factor;
    const double sx = OrOne(m.PhysicalSizeX), sy = OrOne(m.PhysicalSizeY);
    const double z0 = m.Planes.empty() ? 0.0 : m.Planes.front().PositionZMicrons;
    // The sections lie in the order they were taken: a downward stack's
    // scale is negative, so every section sits at the depth it was taken.
    const double sz = m.PhysicalSizeZ != 0.0 ? m.PhysicalSizeZ : 1.0;
    // At level 2 with 0.5 um pixels the factor is 4 and the shift 3 * 0.5 / 2 = 0.75 um, the
    // middle of the four pixel centres at 0, 0.5, 1 and 1.5. Level 0 has factor 1 and so no shift.
    const double x0 = d.OriginXMicrons + (factor - 1.0) * sx / 2.0;
    json scale, shift;
    // A line scan or XZ image holds one line: as wide in y as a pixel in x.
    if (d.RowAxis == 't') {
        // The entries run t, c, y, x. Halving merges lines in time: with 2 ms lines, level 1 has a
        // scale of 4 ms and starts 1 ms later.
        const double line = OrOne(m.RowIntervalSeconds);
        scale = {line * rowFactor, 1.0, sx, sx * factor};
        shift = {(rowFactor - 1.0) * line / 2.0, 0.0, d.OriginYMicrons, x0};
        return {{"path", std::to_string(level)},
                {"coordinateTransformations",
                 {{{"type", "scale"}, {"scale", scale}}, {{"type", "translation"}, {"translation", shift}}}}};
    }
    // Here halving falls on z, and the sign of the step carries into the shift: with a step of -2
    // um, level 1 begins 1 um below the first plane's position.
    if (d.RowAxis == 'z') {
        scale = {1.0, sz * rowFactor, sx, sx * factor};
        shift = {0.0, z0 + (rowFactor - 1.0) * sz / 2.0, d.OriginYMicrons, x0};
    } else {
        // The sections of a frame stack are not merged in the smaller levels, so z keeps the same
        // scale and start at every level.
        scale = {1.0, sz, sy * factor, sx * factor};
        shift = {0.0, z0, d.OriginYMicrons + (factor - 1.0) * sy / 2.0, x0};
    }
    // The transforms need one entry per axis, so time goes in front when Axes lists it. A line
    // scan has already returned with its own time entry.
    if (d.TimeAxis || d.StackSeries) {
        scale.insert(scale.begin(), OrOne(m.TimeIncrementSeconds));
        shift.insert(shift.begin(), 0.0);
    }
    return {{"path", std::to_string(level)},
            {"coordinateTransformations",
             {{{"type", "scale"}, {"scale", scale}}, {{"type", "translation"}, {"translation", shift}}}}};
}

json Omero(const OmeZarrDescription& d, const std::vector<std::pair<uint64_t, uint64_t>>& ranges)
{
    // Two bytes give 65535. The shift is done in 64 bits so that four-byte pixels do not overflow
    // it.
    const double typeMax = double((uint64_t(1) << (8 * d.BytesPerPixel)) - 1);
    json channels = json::array();
    for (std::size_t c = 0; c < d.Image.Channels.size(); ++c) {
        const ImageChannel& channel = d.Image.Channels[c];
        // The display window comes from the channel's own range, else from the data written, else
        // from the whole range of the type. A channel with no data yet still has its minimum above
        // its maximum, which the second test rejects.
        std::pair<double, double> window{0.0, typeMax};
        if (channel.HasDisplayRange)
            window = {channel.DisplayMin, channel.DisplayMax};
        else if (c < ranges.size() && ranges[c].first <= ranges[c].second)
            window = {double(ranges[c].first), double(ranges[c].second)};
        const std::string colour = ColourHex(channel.Colour);
        channels.push_back(
            {{"label", channel.Name},
             {"active", true},
             {"color", colour.empty() ? "FFFFFF" : colour},
             {"window", {{"min", 0.0}, {"max", typeMax}, {"start", window.first}, {"end", window.second}}}});
    }
    return {{"name", d.Image.Name}, {"version", "0.4"}, {"channels", channels}, {"rdefs", {{"model", "greyscale"}}}};
}

// What OME-Zarr has no field for, kept for a reader that converts the store back.
json ProgramAttributes(const OmeZarrDescription& d, int sections)
{
    const ImageMetadata& m = d.Image;
    json planes = json::array();
    // At least 1, because the section number is divided by it below.
    const int steps = d.StackSeries ? std::max(m.SizeZ, 1) : 1;
    // Planes described beyond the section count are left out, so the list does not run ahead of
    // what the store shows.
    for (std::size_t k = 0; k < m.Planes.size() && int(k) < sections; ++k) {
        const ImagePlane& p = m.Planes[k];
        if (!p.Acquired) continue; // a section of a dataset cut short, never taken
        // With 5 steps to a stack, section 13 is time point 2, step 3. Without stacks, a section
        // counts along time or along z, and the other index stays 0.
        const int t = d.StackSeries ? int(k) / steps : HasTimeAxis(d) ? int(k) : 0;
        const int z = d.StackSeries ? int(k) % steps : HasTimeAxis(d) ? 0 : int(k);
        json plane = {{"section", k}, {"t", t}, {"z", z}, {"position_z_um", p.PositionZMicrons},
                      {"delta_t_s", p.DeltaTSeconds}};
        // An unknown stage position is left out rather than written as 0, which would read as a
        // real place.
        if (p.StageXYKnown) {
            plane["position_x_um"] = p.PositionXMicrons;
            plane["position_y_um"] = p.PositionYMicrons;
        }
        planes.push_back(plane);
    }
    json annotations = json::object();
    for (const auto& [key, value] : m.Annotations) annotations[key] = value;
    json channels = json::array();
    for (const ImageChannel& c : m.Channels) {
        json channel = {{"name", c.Name}};
        if (!c.Detector.empty()) channel.update({{"detector", c.Detector}, {"control_volts", c.ControlVolts}});
        if (c.InputRangeVolts > 0) channel["input_range_volts"] = c.InputRangeVolts;
        channels.push_back(channel);
    }
    json attributes = {{"sections", sections},
                       {"channels", channels},
                       {"row_axis", std::string(1, d.RowAxis)},
                       {"rows", m.SizeY},
                       {"row_interval_s", m.RowIntervalSeconds},
                       {"pixel_size_um", {m.PhysicalSizeX, m.PhysicalSizeY, m.PhysicalSizeZ}},
                       {"time_increment_s", m.TimeIncrementSeconds},
                       {"planes", planes},
                       {"acquisition_date", m.AcquisitionDate},
                       {"creator", m.Creator},
                       {"position", m.Position},
                       {"partial", m.Partial},
                       {"annotations", annotations}};
    if (!d.AcquisitionJson.empty()) {
        // Parsing runs with exceptions off: text that is not valid JSON yields a discarded value,
        // and the store is then written without the records.
        const json records = json::parse(d.AcquisitionJson, nullptr, false);
        if (!records.is_discarded()) attributes["acquisition"] = records;
    }
    return attributes;
}

// Running minima and maxima over a row of lanes side by side, which the compiler
// keeps in vector registers; std::minmax_element takes one value at a time,
// which took over a tenth of the writer's time.
template <typename T>
void WidenRange(const T* values, std::size_t count, std::pair<uint64_t, uint64_t>& range)
{
    if (count == 0) return;
    // Lanes fill 64 bytes: 64 of one-byte values, 32 of two-byte, 16 of four-byte.
    constexpr std::size_t kLanes = 64 / sizeof(T);
    T lo[kLanes], hi[kLanes];
    std::fill(lo, lo + kLanes, std::numeric_limits<T>::max());
    std::fill(hi, hi + kLanes, T(0));
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) {
            const T v = values[i + k]; // by value: std::min's reference result defeats the vectorizer
            lo[k] = v < lo[k] ? v : lo[k];
            hi[k] = v > hi[k] ? v : hi[k];
        }
    }
    // Fewer than kLanes values remain, so k stays within the arrays.
    for (std::size_t k = 0; i < count; ++i, ++k) {
        lo[k] = std::min(lo[k], values[i]);
        hi[k] = std::max(hi[k], values[i]);
    }
    // The result is merged into the range passed in, so a channel's range spans all the planes
    // noted for it.
    range.first = std::min<uint64_t>(range.first, *std::min_element(lo, lo + kLanes));
    range.second = std::max<uint64_t>(range.second, *std::max_element(hi, hi + kLanes));
}

} // namespace

// The document is built in the version 2 layout whatever the store's format; WriteAttributes
// converts it for version 3.
std::string OmeZarrAttributes(const OmeZarrDescription& description, std::size_t levels, int sections,
                              const std::vector<std::pair<uint64_t, uint64_t>>& ranges)
{
    json datasets = json::array();
    for (std::size_t level = 0; level < levels; ++level) datasets.push_back(Dataset(description, level));
    const json multiscale = {{"version", "0.4"},
                             {"name", description.Image.Name},
                             {"axes", Axes(description)},
                             {"datasets", datasets},
                             {"type", "mean"},
                             {"metadata", {{"method", "2 x 2 block averages"}}}};
    const json doc = {{"multiscales", {multiscale}},
                      {"omero", Omero(description, ranges)},
                      {"kestrava", ProgramAttributes(description, sections)}};
    return doc.dump(2) + "\n";
}

bool OmeZarrWriter::Create(const std::string& folder, const OmeZarrDescription& description, std::string& error)
{
    const ImageMetadata& m = description.Image;
    if (m.SizeX < 1 || m.SizeY < 1 || m.Channels.empty()) {
        error = "Unable to create " + folder + ": an image needs a size and a channel";
        return false;
    }
    if (description.Format.Version != 2 && description.Format.Version != 3) {
        error = "Unable to create " + folder + ": Zarr version " + std::to_string(description.Format.Version) +
                " is neither 2 nor 3";
        return false;
    }
    if (!zarr::CreateFolder(folder, error)) return false;
    if (description.StackSeries && (description.RowAxis != 'y' || m.SizeZ < 1)) {
        error = "Unable to create " + folder + ": a series of stacks holds frames, a focus step count to each";
        return false;
    }
    // These members come before the arrays are created, because LevelMeta and Shape read the
    // description, the levels, the steps and the finished flag.
    folder_ = folder;
    description_ = description;
    // Checked above to be at least 1 for a stack series, and 1 otherwise, so it can be used as a
    // divisor.
    stackSteps_ = description.StackSeries ? m.SizeZ : 1;
    finished_ = false;
    levels_ = zarr::PyramidLevels(uint64_t(m.SizeX), uint64_t(m.SizeY));
    arrays_.clear();
    arrays_.resize(levels_.size());
    constexpr uint64_t kEmpty = std::numeric_limits<uint64_t>::max();
    // A minimum above the maximum marks a channel with no data; the first value written replaces
    // both ends.
    ranges_.assign(m.Channels.size(), {kEmpty, 0});
    // A version 3 group's metadata is its attributes' file, written below.
    if (description.Format.Version == 2 &&
        !zarr::WriteFileAtomically(folder_ + "/.zgroup", std::string("{\n  \"zarr_format\": 2\n}\n"), error))
        return false;
    for (std::size_t level = 0; level < levels_.size(); ++level)
        if (!arrays_[level].Create(folder_ + "/" + std::to_string(level), LevelMeta(level), error)) return false;
    return WriteAttributes(error);
}

// Version 3 names the axes and keeps each channel's sections in shards: every
// chunk of a section, and ShardSections sections along the axis that grows.
zarr::ArrayMeta OmeZarrWriter::LevelMeta(std::size_t level) const
{
    zarr::ArrayMeta meta;
    // No sections yet: the growing axis starts at 0 and SetSections extends it.
    meta.Shape = Shape(level, 0);
    meta.Chunks = ChunkShape(level);
    meta.BytesPerValue = description_.BytesPerPixel;
    if (description_.Format.Version != 3) return meta;
    meta.Format = 3;
    int channelAxis = -1;
    for (const json& axis : Axes(description_)) {
        meta.DimensionNames.push_back(axis["name"].get<std::string>());
        if (meta.DimensionNames.back() == "c") channelAxis = int(meta.DimensionNames.size()) - 1;
    }
    // A series of stacks grows by whole time points.
    const uint64_t unit = uint64_t(stackSteps_);
    // The growing axis is found by comparing the shapes for one and two units instead of repeating
    // Shape's cases. The unit must be a whole stack: with 5 steps, one and two sections would both
    // show 0 time points and no axis would differ.
    const std::vector<uint64_t> one = Shape(level, unit), two = Shape(level, 2 * unit);
    int growing = -1;
    for (std::size_t k = 0; k < one.size(); ++k)
        if (one[k] != two[k]) growing = int(k);
    meta.Shard = zarr::SectionShardShape(meta.Chunks, one, growing, channelAxis,
                                         uint64_t(std::max(description_.Format.ShardSections, 1)));
    return meta;
}

// Searches downward for the largest divisor: 1500 rows give chunks of 750. A prime count above the
// limit, such as 1031, ends with one row to a chunk.
uint64_t ChunkRows(uint64_t rows)
{
    // No rows still gives 1, since callers divide by the result.
    if (rows <= kMaxTileSide) return std::max<uint64_t>(rows, 1);
    for (uint64_t d = kMaxTileSide; d > 1; --d)
        if (rows % d == 0) return d;
    return 1;
}

uint64_t OmeZarrWriter::TimePointsShown(uint64_t sections) const
{
    const uint64_t steps = uint64_t(stackSteps_);
    // With 5 steps, 13 sections show 2 time points while writing goes on and 3 once finished, when
    // the incomplete stack is counted too.
    return finished_ ? (sections + steps - 1) / steps : sections / steps;
}

// Sections either have an axis position of their own or, for a line scan and an XZ image without
// time, are laid end to end: 3 sections of 256 rows make an extent of 768. ChunkShape and
// ChunkIndex depend on the same cases.
std::vector<uint64_t> OmeZarrWriter::Shape(std::size_t level, uint64_t sections) const
{
    const uint64_t channels = description_.Image.Channels.size();
    const zarr::LevelSize& size = levels_[level];
    const bool time = description_.TimeAxis;
    if (description_.StackSeries)
        return {TimePointsShown(sections), channels, uint64_t(stackSteps_), size.Height, size.Width};
    switch (description_.RowAxis) {
    case 't': return {sections * size.Height, channels, 1, size.Width};
    case 'z':
        if (time) return {sections, channels, size.Height, 1, size.Width};
        return {channels, sections * size.Height, 1, size.Width};
    default:
        if (time) return {sections, channels, 1, size.Height, size.Width};
        return {channels, sections, size.Height, size.Width};
    }
}

// One channel of one section, in tiles: a frame's rows and columns, or the
// rows of a line scan or XZ image along their axis.
std::vector<uint64_t> OmeZarrWriter::ChunkShape(std::size_t level) const
{
    // The shape is used here just for its number of axes; every extent starts at 1, which keeps
    // one channel and one section to a chunk.
    std::vector<uint64_t> chunks(Shape(level, 1).size(), 1);
    const zarr::LevelSize& size = levels_[level];
    chunks.back() = std::min(size.Width, kMaxTileSide);
    // Rows lie on y, next to last, for a frame; on t, the first axis, for a line scan; and on z,
    // third from last, for an XZ image, whose y is the single line.
    const std::size_t rowAxis = description_.RowAxis == 'y'   ? chunks.size() - 2
                                : description_.RowAxis == 't' ? 0
                                                              : chunks.size() - 3;
    // A frame's tiles begin afresh with each section, so the last may overhang the edge. Rows that
    // share an axis with other sections need chunks that divide the height exactly.
    chunks[rowAxis] = description_.RowAxis == 'y' ? std::min(size.Height, kMaxTileSide) : ChunkRows(size.Height);
    return chunks;
}

// Where sections are laid end to end, the row tile counts the chunks of all earlier sections: a
// height of 1500 makes two chunks of 750, so tile 1 of section 3 is at 3 * 2 + 1 = 7. The division
// is exact because ChunkRows returns a divisor.
std::vector<uint64_t> OmeZarrWriter::ChunkIndex(std::size_t level, int channel, int section, uint64_t tileY,
                                                uint64_t tileX) const
{
    const uint64_t c = uint64_t(channel), s = uint64_t(section);
    const bool time = description_.TimeAxis;
    if (description_.StackSeries) {
        const uint64_t steps = uint64_t(stackSteps_);
        return {s / steps, c, s % steps, tileY, tileX};
    }
    // The tiles of a section whose rows follow the earlier sections' on one axis.
    const uint64_t rowTile = s * (levels_[level].Height / ChunkRows(levels_[level].Height)) + tileY;
    switch (description_.RowAxis) {
    case 't': return {rowTile, c, 0, tileX};
    case 'z':
        if (time) return {s, c, tileY, 0, tileX};
        return {c, rowTile, 0, tileX};
    default:
        if (time) return {s, c, 0, tileY, tileX};
        return {c, s, tileY, tileX};
    }
}

// Writes chunks without changing any shape; SetSections makes the section count visible, so call
// it once all the section's channels are written.
bool OmeZarrWriter::WritePlane(int channel, int section, const void* pixels, std::string& error)
{
    if (channel < 0 || channel >= int(description_.Image.Channels.size()) || section < 0) {
        error = "No channel " + std::to_string(channel) + " of section " + std::to_string(section) + " in " + folder_;
        return false;
    }
    // Taken from the full-size plane alone, before averaging narrows the extremes. Writing a
    // section again can widen the range but not shrink it.
    NoteRange(channel, pixels);
    const uint8_t* level = static_cast<const uint8_t*>(pixels);
    for (std::size_t n = 0; n < levels_.size(); ++n) {
        if (n > 0) {
            const zarr::LevelSize& above = levels_[n - 1];
            half_.resize(levels_[n].Width * levels_[n].Height * description_.BytesPerPixel);
            zarr::HalveImage(level, above.Width, above.Height, description_.BytesPerPixel, half_.data());
            // The buffers trade places so that the level just made is the source for the next
            // while half_ is free to be overwritten. The pointer must be set again after the swap.
            level_.swap(half_);
            level = level_.data();
        }
        if (!WriteLevel(n, channel, section, level, error)) return false;
    }
    return true;
}

// One chunk per tile; a tile that is the whole image is written from the image itself.
bool OmeZarrWriter::WriteLevel(std::size_t n, int channel, int section, const uint8_t* pixels, std::string& error)
{
    const uint64_t width = levels_[n].Width, height = levels_[n].Height;
    // Tile sizes must equal those of ChunkShape, since WriteChunk is handed a buffer of exactly
    // one chunk.
    const uint64_t tileW = std::min(width, kMaxTileSide);
    const uint64_t tileH = description_.RowAxis == 'y' ? std::min(height, kMaxTileSide) : ChunkRows(height);
    const std::size_t bpp = std::size_t(description_.BytesPerPixel);
    if (tileW == width && tileH == height)
        return arrays_[n].WriteChunk(ChunkIndex(n, channel, section, 0, 0), pixels, error);
    tile_.resize(tileW * tileH * bpp);
    for (uint64_t ty = 0; ty * tileH < height; ++ty) {
        for (uint64_t tx = 0; tx * tileW < width; ++tx) {
            // Needed for each tile, because the buffer still holds the previous one.
            std::fill(tile_.begin(), tile_.end(), 0); // the fill value beyond the image's edge
            // The last tile may be partial: at a width of 2500, the third holds 2500 - 2048 = 452
            // columns.
            const uint64_t rows = std::min(tileH, height - ty * tileH), cols = std::min(tileW, width - tx * tileW);
            // Rows are copied one by one because the image's rows are `width` long and the tile's
            // `tileW`.
            for (uint64_t r = 0; r < rows; ++r)
                std::memcpy(tile_.data() + r * tileW * bpp, pixels + ((ty * tileH + r) * width + tx * tileW) * bpp,
                            cols * bpp);
            if (!arrays_[n].WriteChunk(ChunkIndex(n, channel, section, ty, tx), tile_.data(), error)) return false;
        }
    }
    return true;
}

void OmeZarrWriter::NoteRange(int channel, const void* pixels)
{
    const std::size_t count = std::size_t(description_.Image.SizeX) * std::size_t(description_.Image.SizeY);
    auto& range = ranges_[channel];
    // Values are taken as unsigned, and any size other than 1 or 2 bytes is read as 32-bit.
    switch (description_.BytesPerPixel) {
    case 1: WidenRange(static_cast<const uint8_t*>(pixels), count, range); break;
    case 2: WidenRange(static_cast<const uint16_t*>(pixels), count, range); break;
    default: WidenRange(static_cast<const uint32_t*>(pixels), count, range); break;
    }
}

bool OmeZarrWriter::SetSections(int sections, const OmeZarrDescription& description, std::string& error)
{
    // Capturing by reference is enough, as the function is called, if at all, before this method
    // returns.
    const std::function<OmeZarrDescription()> same = [&description] { return description; };
    if (!SetSections(sections, same, error)) return false;
    TakeDescription(description); // what Finish writes
    return true;
}

bool OmeZarrWriter::SetSections(int sections, const std::function<OmeZarrDescription()>& describe, std::string& error)
{
    // True for powers of two: 8 & 7 is 0, while 6 & 5 is 4. Other counts update the full-size
    // level and leave the attributes as they were.
    const bool doubled = sections > 0 && (sections & (sections - 1)) == 0;
    // Set first, since ShowSections and TakeDescription both compute from it.
    sections_ = sections; // their chunks are on the disk at every level
    if (!ShowSections(doubled ? levels_.size() : 1, error)) return false;
    if (!doubled) return true;
    TakeDescription(describe());
    return WriteAttributes(error);
}

// In a stack series the shape often stays put: with 5 steps, sections 6 to 9 still show one time
// point, so the array is published without a new shape.
bool OmeZarrWriter::ShowSections(std::size_t levels, std::string& error)
{
    for (std::size_t level = 0; level < levels; ++level) {
        const std::vector<uint64_t> shape = Shape(level, uint64_t(sections_));
        // A section written again (more frames averaged) changes no shape, but its shard has new chunks.
        if (arrays_[level].Meta().Shape != shape ? !arrays_[level].SetShape(shape, error)
                                                 : !arrays_[level].Publish(error))
            return false;
    }
    return true;
}

bool OmeZarrWriter::Finish(std::string& error)
{
    // Set before anything else so that the sizes and shapes below count a stack left incomplete.
    // The arrays are closed last, after the shapes and attributes are written.
    finished_ = true;
    ShowSizes();
    if (!ShowSections(levels_.size(), error) || !WriteAttributes(error)) return false;
    for (zarr::ArrayWriter& array : arrays_)
        if (!array.Close(error)) return false;
    return true;
}

bool OmeZarrWriter::Finish(const OmeZarrDescription& description, std::string& error)
{
    // The sizes are worked out here with the finished flag not yet set by this call; Finish works
    // them out again after setting it.
    TakeDescription(description);
    return Finish(error);
}

// What may change as sections arrive; the axes and levels stay as created.
void OmeZarrWriter::TakeDescription(const OmeZarrDescription& description)
{
    // The new image must keep the width, height and number of channels given to Create: Shape and
    // NoteRange read them from here, while the levels and ranges were sized once.
    description_.Image = description.Image;
    description_.AcquisitionJson = description.AcquisitionJson;
    ShowSizes();
}

void OmeZarrWriter::ShowSizes()
{
    // The sizes in the caller's image are overwritten by the writer's own count. A stack series
    // keeps the step count from Create, which ProgramAttributes divides by.
    if (description_.StackSeries) {
        description_.Image.SizeZ = stackSteps_;
        description_.Image.SizeT = int(TimePointsShown(uint64_t(sections_)));
        return;
    }
    description_.Image.SizeZ = description_.TimeAxis ? 1 : sections_;
    description_.Image.SizeT = description_.TimeAxis ? sections_ : 1;
}

bool OmeZarrWriter::WriteAttributes(std::string& error)
{
    // The whole document is rebuilt on each call from the current description, section count and
    // ranges, then replaces the group's metadata file.
    const std::string attributes = OmeZarrAttributes(description_, levels_.size(), sections_, ranges_);
    if (description_.Format.Version == 3)
        return zarr::WriteFileAtomically(folder_ + "/zarr.json",
                                         zarr::GroupJsonV3(zarr::AttributesV3FromV2(attributes)), error);
    return zarr::WriteFileAtomically(folder_ + "/.zattrs", attributes, error);
}

} // namespace kestrava
