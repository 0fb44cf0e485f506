/*
 * Opens an OME-Zarr store, Zarr version 2 or 3, and serves the first dataset of its first image as
 * numbered planes. Open reads the attributes and then fills the axes, array shape, scale, line
 * layout and plane list in that order, each step using what the earlier ones left in the members.
 * ReadFrame looks a page up in the plane list and assembles its pixels from chunks, keeping the
 * last loaded chunk so that neighbouring reads need not load it again. Oddities that do not
 * prevent reading are collected in notes_, while the others fail with a message in error.
 */
#include "files/OmeZarrReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "files/JsonMemberText.h"
#include "files/Zarr3Metadata.h"

namespace kestrava {

using nlohmann::json;

namespace {

// 64 MiB, the limit for each JSON file read here, attributes and array description alike.
constexpr uint64_t kMaxMetadataBytes = 64 << 20;
// Compared with the chunk's values times the bytes per value, so it bounds the pixel data of a
// chunk, not its compressed size.
constexpr uint64_t kMaxChunkBytes = uint64_t(1) << 31;
constexpr uint64_t kMaxFrameBytes = (uint64_t(1) << 32) - 1; // what one image file frame can hold
constexpr uint64_t kMaxPages = 100'000'000;

// An unchecked cast: p must be the address of a json value, and the reference is good only as long
// as that value lives.
const json& Of(const void* p) { return *static_cast<const json*>(p); }

bool ReadJson(const std::string& path, json& doc, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!zarr::ReadWholeFile(path, kMaxMetadataBytes, bytes, error)) return false;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value,
    // which the next test catches together with valid JSON that is not an object.
    doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = path + " is not a JSON object";
        return false;
    }
    return true;
}

// Micrometres per unit of a space axis; 0 when the unit is not a known length.
double MicronsPer(const std::string& unit)
{
    // Units match by their full names only, so "um" counts as unknown. A scale of 65 with
    // "nanometer" becomes 65 * 0.001 = 0.065 micrometres.
    static const std::map<std::string, double> units = {
        {"micrometer", 1.0}, {"nanometer", 1e-3}, {"millimeter", 1e3}, {"centimeter", 1e4}, {"meter", 1e6}};
    const auto found = units.find(unit);
    return found == units.end() ? 0.0 : found->second;
}

// A dataset's path names a folder inside the store, never one outside it.
bool SafeRelativePath(const std::string& path)
{
    // The test is on the path's text alone, without touching the disk. Whole components are
    // compared, so "a..b" passes, while "a/../b" is refused although it would end up inside the
    // store.
    if (path.empty() || path.front() == '/') return false;
    for (const auto& part : std::filesystem::path(path))
        if (part == "..") return false;
    return true;
}

// Null, text and other non-numbers give the fallback, which lets callers pass the result of a
// lookup with a json() default straight in.
double NumberOr(const json& v, double fallback) { return v.is_number() ? v.get<double>() : fallback; }

} // namespace

// A version 3 group keeps its attributes in its "zarr.json", the image
// under "ome"; they are read in version 2's layout, which the rest reads.
bool ReadStoreAttributes(const std::string& folder, int& format, nlohmann::json& attributes, std::string& error)
{
    std::error_code ec;
    // The presence of "zarr.json" alone decides; a folder that also has ".zattrs" is read as
    // version 3.
    format = std::filesystem::exists(folder + "/zarr.json", ec) ? 3 : 2;
    if (format == 2) return ReadJson(folder + "/.zattrs", attributes, error);
    json group;
    if (!ReadJson(folder + "/zarr.json", group, error)) return false;
    if (group.value("zarr_format", json()) != 3 || MemberText(group, "node_type") != "group") {
        error = folder + "/zarr.json is not a Zarr 3 group";
        return false;
    }
    // The reference is bound to the temporary that value() returns, which keeps it alive to the
    // end of the function.
    const json& v3 = group.value("attributes", json());
    attributes = json::parse(zarr::AttributesV2FromV3(v3.is_object() ? v3.dump() : "{}"), nullptr, false);
    // Attributes that could not be converted become an empty object, so Open then reports a
    // missing image instead of a parse failure.
    if (!attributes.is_object()) attributes = json::object();
    return true;
}

// Only the first two steps after the attributes can refuse the store. The last three fill in what
// they can and leave defaults or notes for the rest.
bool OmeZarrReader::Open(const std::string& folder, std::string& error)
{
    folder_ = folder;
    json attributes;
    if (!ReadStoreAttributes(folder, format_, attributes, error)) return false;
    const std::string attributesFile = format_ == 3 ? "/zarr.json" : "/.zattrs";
    const json& multiscales = attributes.value("multiscales", json());
    if (!multiscales.is_array() || multiscales.empty() || !multiscales[0].is_object()) {
        error = folder + attributesFile + " holds no \"multiscales\" image";
        return false;
    }
    const json& multiscale = multiscales[0];
    // The order matters. ReadLevelZero needs the axis positions, ReadScale the sizes,
    // ReadLineLayout the focus step from ReadScale, and ReadProgramAttributes the final sizes,
    // because it builds one plane for each combination of them.
    if (!ReadAxes(&multiscale, error) || !ReadLevelZero(&multiscale, error)) return false;
    ReadScale(&multiscale);
    ReadLineLayout(&attributes);
    ReadProgramAttributes(&attributes);
    return true;
}

// Fills axisNames_ in store order and axisOf_ with each letter's position. Axes may be given as
// plain strings or as objects with a "name"; a missing or empty list fails at the test for y and
// x.
bool OmeZarrReader::ReadAxes(const void* p, std::string& error)
{
    const json& axes = Of(p).value("axes", json());
    axisNames_.clear();
    axisOf_.clear();
    if (axes.is_array()) {
        for (const json& axis : axes) {
            const std::string name = axis.is_string() ? axis.get<std::string>() : MemberText(axis, "name");
            axisNames_.push_back(name);
        }
    }
    const std::string allowed = "tczyx";
    for (std::size_t k = 0; k < axisNames_.size(); ++k) {
        const std::string& name = axisNames_[k];
        // The comparison is case-sensitive and the map entry made so far reveals a repeated
        // letter. The order of the axes before y and x is left free.
        if (name.size() != 1 || allowed.find(name[0]) == std::string::npos || axisOf_.count(name[0])) {
            error = folder_ + "/.zattrs: axis \"" + name + "\" is not one of t, c, z, y, x (each once)";
            return false;
        }
        axisOf_[name[0]] = int(k);
    }
    // For t, c, z, y, x the size is 5, so y must be at 3 and x at 4. The count tests come first so
    // that the lookups after them find existing entries instead of inserting new ones. The frame
    // readers rely on this ending when they take the last two chunk lengths as height and width.
    if (!axisOf_.count('y') || !axisOf_.count('x') || axisOf_['y'] + 2 != int(axisNames_.size()) ||
        axisOf_['x'] + 1 != int(axisNames_.size())) {
        error = folder_ + "/.zattrs: the axes do not end in y, x";
        return false;
    }
    return true;
}

// Takes the first dataset only; the number of the others is kept just for the property lines.
bool OmeZarrReader::ReadLevelZero(const void* p, std::string& error)
{
    const json& datasets = Of(p).value("datasets", json());
    if (!datasets.is_array() || datasets.empty() || !datasets[0].is_object() ||
        !datasets[0].value("path", json()).is_string()) {
        error = folder_ + "/.zattrs: the image has no dataset path";
        return false;
    }
    levels_ = int(datasets.size());
    arrayPath_ = datasets[0]["path"].get<std::string>();
    // Must precede the use of the path below, where it is joined to the store's folder to find
    // files.
    if (!SafeRelativePath(arrayPath_)) {
        error = folder_ + "/.zattrs: dataset path \"" + arrayPath_ + "\" leads out of the store";
        return false;
    }
    std::vector<uint8_t> bytes;
    const std::string metaPath = folder_ + "/" + arrayPath_ + (format_ == 3 ? "/zarr.json" : "/.zarray");
    if (!zarr::ReadWholeFile(metaPath, kMaxMetadataBytes, bytes, error)) return false;
    std::string reason;
    const std::string text(bytes.begin(), bytes.end());
    if (!(format_ == 3 ? zarr::ParseArrayMetaV3(text, array_, reason) : zarr::ParseArrayMeta(text, array_, reason))) {
        error = metaPath + ": " + reason;
        return false;
    }
    // Once this holds, a position from axisOf_ is also a valid index into the shape.
    if (array_.Shape.size() != axisNames_.size()) {
        error = metaPath + ": the shape has " + std::to_string(array_.Shape.size()) + " axes where the image names " +
                std::to_string(axisNames_.size());
        return false;
    }
    // An axis the store does not have counts as length 1, so an image of y and x alone gets one
    // section, one channel and one time point.
    auto size = [&](char axis) { return axisOf_.count(axis) ? array_.Shape[axisOf_[axis]] : uint64_t(1); };
    const uint64_t frameBytes = size('x') * size('y') * uint64_t(array_.BytesPerValue);
    const uint64_t chunkBytes = array_.ChunkValues() * uint64_t(array_.BytesPerValue);
    // A width or height of 0 is refused here. A z, c or t length of 0 passes and leaves an image
    // without planes.
    if (size('x') == 0 || size('y') == 0 || frameBytes > kMaxFrameBytes ||
        size('z') * size('c') * size('t') > kMaxPages || chunkBytes > kMaxChunkBytes) {
        error = metaPath + ": shape or chunks out of the range this reader takes (a plane below 4 GiB, chunks below 2 "
                           "GiB, at most 100,000,000 planes)";
        return false;
    }
    // Not a reason to refuse: the image's own axis list has already passed its checks, and it is
    // the one used for every position.
    if (!array_.DimensionNames.empty() && array_.DimensionNames != axisNames_)
        notes_.push_back(metaPath + ": dimension_names differ from the image's axes; the axes are taken");
    chunks_.Open(folder_ + "/" + arrayPath_, folder_, array_);
    metadata_.SizeX = int(size('x'));
    metadata_.SizeY = int(size('y'));
    metadata_.SizeZ = int(size('z'));
    metadata_.SizeC = int(size('c'));
    metadata_.SizeT = int(size('t'));
    return true;
}

// Runs after the axes and the first dataset have been checked, as it indexes "axes" and "datasets"
// directly. Pixel sizes keep their defaults if no usable scale is found.
void OmeZarrReader::ReadScale(const void* p)
{
    const json& multiscale = Of(p);
    metadata_.Name = MemberText(multiscale, "name");
    const json& transforms = multiscale["datasets"][0].value("coordinateTransformations", json());
    if (!transforms.is_array()) return;
    for (const json& t : transforms) {
        // Other transforms, such as a translation, are passed over.
        if (!t.is_object() || MemberText(t, "type") != "scale") continue;
        const json& scale = t.value("scale", json());
        if (!scale.is_array() || scale.size() != axisNames_.size()) {
            notes_.push_back("the scale does not give one value per axis; pixel sizes unknown");
            return;
        }
        const json& axes = multiscale["axes"];
        auto micronsOf = [&](char axis) {
            const int k = axisOf_[axis];
            const json& entry = axes[k];
            const double per = MicronsPer(MemberText(entry, "unit"));
            // An unknown unit makes the product 0, which stands for an unknown size.
            return per * NumberOr(scale[k], 0.0);
        };
        metadata_.PhysicalSizeX = micronsOf('x');
        metadata_.PhysicalSizeY = micronsOf('y');
        if (axisOf_.count('z')) metadata_.PhysicalSizeZ = micronsOf('z');
        if (axisOf_.count('t') && metadata_.SizeT > 1)
            metadata_.TimeIncrementSeconds = NumberOr(scale[axisOf_['t']], 0);
    }
}

// Recognises images stored with a y length of 1 whose rows lie along t or z, and folds them back
// into frames. A t axis of 2000 with 500 rows per section becomes 4 time points of 500 rows. Only
// the metadata changes; array_ keeps the stored shape, and lineAxis_ sends ReadFrame to
// ReadLineFrame.
void OmeZarrReader::ReadLineLayout(const void* p)
{
    const json& attributes = Of(p);
    const json own = attributes.value("kestrava", json::object());
    if (!own.is_object()) return;
    const std::string axis = MemberText(own, "row_axis");
    const json rows = own.value("rows", json());
    // A store that does not meet these conditions is an ordinary image, so it is left as it is
    // without a note.
    if ((axis != "t" && axis != "z") || !rows.is_number_integer() || !axisOf_.count(axis[0]) || metadata_.SizeY != 1)
        return;
    const long long perSection = rows.get<long long>();
    const uint64_t length = array_.Shape[std::size_t(axisOf_[axis[0]])];
    // The lower bound is tested first, which keeps the remainder from dividing by 0, and the upper
    // one lets the row count fit an int. A length of 2000 with 600 rows leaves 200 over and is
    // read as single rows.
    if (perSection < 1 || perSection > (1LL << 30) || length % uint64_t(perSection) != 0) {
        notes_.push_back("the store's " + axis + " axis of " + std::to_string(length) +
                         " does not hold whole sections of " + (rows.is_number() ? rows.dump() : std::string("?")) +
                         " rows; read as planes of one row");
        return;
    }
    lineAxis_ = axis[0];
    lineRows_ = int(perSection);
    const int sections = int(length / uint64_t(perSection));
    metadata_.SizeY = lineRows_;
    if (lineAxis_ == 't') {
        // The lines' time step is the t scale; the sections are time points.
        metadata_.RowIntervalSeconds = NumberOr(own.value("row_interval_s", json()), 0.0);
        // ReadScale has put the step along t here, which in this layout is the time between rows.
        // The time between sections comes from the program's own attributes instead.
        metadata_.TimeIncrementSeconds = NumberOr(own.value("time_increment_s", json()), 0.0);
        metadata_.PhysicalSizeY = 0.0;
        metadata_.SizeT = sections;
    } else {
        // Rows one focus step apart: their size is the step's.
        metadata_.PhysicalSizeY = std::abs(metadata_.PhysicalSizeZ);
        metadata_.SizeZ = sections;
    }
}

// Each row of the frame is a separate position on the line axis, so a frame may draw on several
// chunks along that axis as well as across its width.
bool OmeZarrReader::ReadLineFrame(const ImagePlane& plane, void* pixels, std::string& error)
{
    const std::size_t rank = array_.Shape.size(), bpp = std::size_t(array_.BytesPerValue);
    std::vector<uint64_t> at(rank, 0);
    at[axisOf_['c']] = uint64_t(plane.TheC);
    if (lineAxis_ == 'z' && axisOf_.count('t')) at[axisOf_['t']] = uint64_t(plane.TheT);
    const int section = lineAxis_ == 't' ? plane.TheT : plane.TheZ;
    const std::size_t rowAxis = std::size_t(axisOf_[lineAxis_]);
    const uint64_t width = uint64_t(metadata_.SizeX), tileW = array_.Chunks[rank - 1];
    std::vector<uint64_t> index(rank);
    for (int r = 0; r < lineRows_; ++r) {
        // With 500 rows per section, row 7 of section 2 is at 2 * 500 + 7 = 1007 on the line axis.
        at[rowAxis] = uint64_t(section) * uint64_t(lineRows_) + uint64_t(r);
        // Where the row starts inside its chunk: the leading axes' offsets, C order.
        uint64_t base = 0;
        for (std::size_t k = 0; k + 1 < rank; ++k) {
            index[k] = at[k] / array_.Chunks[k];
            // With chunks of 256 x 1 x 1 x 512 over t, c, y, x, row 1007 lies in chunk 1007 / 256
            // = 3 at offset 1007 % 256 = 239. The base then becomes 239 * 512 = 122368 values.
            base = base * array_.Chunks[k] + at[k] % array_.Chunks[k];
        }
        base *= tileW;
        for (uint64_t tx = 0; tx * tileW < width; ++tx) {
            index[rank - 1] = tx;
            if (!LoadChunk(index, error)) return false;
            // The last chunk may reach past the image: with a width of 1200 and chunks of 512, the
            // third one gives 1200 - 1024 = 176 columns.
            const uint64_t cols = std::min(tileW, width - tx * tileW);
            std::memcpy(static_cast<uint8_t*>(pixels) + (uint64_t(r) * width + tx * tileW) * bpp,
                        chunk_.data() + base * bpp, cols * bpp);
        }
    }
    return true;
}

// The sections the store's own attributes place, by time point and focus
// step: as they say, or, in a store that names neither, by the section's
// number along the one axis that holds sections.
std::map<std::pair<int, int>, const json*> OmeZarrReader::ListedPlanes(const json& planes) const
{
    // The map holds pointers into planes, so the caller must keep that value alive and unchanged
    // while using the map.
    std::map<std::pair<int, int>, const json*> listed;
    if (!planes.is_array()) return listed;
    const bool series = metadata_.SizeT > 1 && metadata_.SizeZ > 1;
    for (std::size_t k = 0; k < planes.size(); ++k) {
        const json& entry = planes[k];
        if (!entry.is_object()) continue;
        const json t = entry.value("t", json()), z = entry.value("z", json());
        int at[2] = {0, 0};
        if (t.is_number_integer() && z.is_number_integer()) {
            // The clamp keeps large numbers within an int. A negative number becomes -1, which
            // matches no plane, since planes count from 0.
            at[0] = int(std::clamp<long long>(t.get<long long>(), -1, 1LL << 30));
            at[1] = int(std::clamp<long long>(z.get<long long>(), -1, 1LL << 30));
        } else if (series) {
            // Entries without both numbers are taken as whole stacks in time order: with 5 focus
            // steps, entry 13 is time point 2, step 3.
            at[0] = int(k) / metadata_.SizeZ, at[1] = int(k) % metadata_.SizeZ;
        } else {
            (metadata_.SizeT > 1 ? at[0] : at[1]) = int(k);
        }
        // If two entries name the same place, emplace keeps the first.
        listed.emplace(std::pair{at[0], at[1]}, &entry);
    }
    return listed;
}

void OmeZarrReader::TakeListedPlace(const json& entry, ImagePlane& plane)
{
    plane.PositionZMicrons = NumberOr(entry.value("position_z_um", json()), 0.0);
    plane.DeltaTSeconds = NumberOr(entry.value("delta_t_s", json()), 0.0);
    const json x = entry.value("position_x_um", json()), y = entry.value("position_y_um", json());
    // Both coordinates must be present. The flag is what tells a stage position of 0 from a
    // missing one, as missing values are also stored as 0.
    plane.StageXYKnown = x.is_number() && y.is_number();
    plane.PositionXMicrons = NumberOr(x, 0.0);
    plane.PositionYMicrons = NumberOr(y, 0.0);
}

// A channel as omero shows it (label, colour, window) and as the program's
// own attributes record it (detector, control voltage, input range).
ImageChannel OmeZarrReader::ChannelOf(const json& shown, const json& taken, int c)
{
    const std::string label = MemberText(shown, "label");
    ImageChannel channel{.Name = label.empty() ? UnnamedChannel(c) : label};
    channel.Colour = ColourHex(MemberText(shown, "color"));
    const json window = shown.value("window", json());
    // Both ends must be numbers; with only one of them the channel is left without a display
    // range.
    if (window.is_object() && window.value("start", json()).is_number() && window.value("end", json()).is_number()) {
        channel.HasDisplayRange = true;
        channel.DisplayMin = window["start"].get<double>();
        channel.DisplayMax = window["end"].get<double>();
    }
    channel.Detector = MemberText(taken, "detector");
    channel.ControlVolts = NumberOr(taken.value("control_volts", json()), 0.0);
    channel.InputRangeVolts = NumberOr(taken.value("input_range_volts", json()), 0.0);
    return channel;
}

// Builds the channel and plane lists from the sizes settled by the earlier steps, so each channel
// and plane exists even if the attributes say nothing about it.
void OmeZarrReader::ReadProgramAttributes(const void* p)
{
    const json& attributes = Of(p);
    const json& omero = attributes.value("omero", json());
    const json channels = omero.is_object() ? omero.value("channels", json()) : json();
    const json own = attributes.value("kestrava", json::object());
    const json detectors = own.is_object() ? own.value("channels", json()) : json();
    for (int c = 0; c < metadata_.SizeC; ++c) {
        // Stands in for a channel that a list lacks or holds in another form. It must outlive
        // shown and taken, which may refer to it.
        const json none = json::object();
        const json& shown = channels.is_array() && c < int(channels.size()) && channels[c].is_object() ? channels[c]
                                                                                                        : none;
        const json& taken = detectors.is_array() && c < int(detectors.size()) && detectors[c].is_object()
                                ? detectors[c]
                                : none;
        metadata_.Channels.push_back(ChannelOf(shown, taken, c));
    }
    // A local copy that has to stay in scope as long as listed, whose pointers lead into it.
    const json planes = own.is_object() ? own.value("planes", json()) : json();
    const std::map<std::pair<int, int>, const json*> listed = ListedPlanes(planes);
    // Page order Z, C, T; the per-section places and times repeat for every channel.
    for (int t = 0; t < metadata_.SizeT; ++t)
        for (int c = 0; c < metadata_.SizeC; ++c)
            for (int z = 0; z < metadata_.SizeZ; ++z) {
                // The loops give page (t * SizeC + c) * SizeZ + z. NeverTaken computes the same
                // number, so the two must change together.
                ImagePlane plane{.TheZ = z, .TheC = c, .TheT = t};
                const auto found = listed.find({t, z});
                if (found != listed.end()) TakeListedPlace(*found->second, plane);
                metadata_.Planes.push_back(plane);
            }
    const std::size_t sections = std::size_t(metadata_.SizeZ) * std::size_t(metadata_.SizeT);
    if (own.is_object()) {
        // Anything but a JSON true leaves the store counted as complete.
        metadata_.Partial = own.value("partial", json()).is_boolean() && own["partial"].get<bool>();
        const json position = own.value("position", json());
        // The bounds are tested on the 64-bit value, before it is narrowed to an int.
        if (position.is_number_integer() && position.get<long long>() >= 0 && position.get<long long>() < (1LL << 30))
            metadata_.Position = int(position.get<long long>());
    }
    // A store cut short lists the sections it took; any other is never taken.
    if (metadata_.Partial && planes.is_array())
        for (ImagePlane& plane : metadata_.Planes)
            plane.Acquired = plane.PlaceAndTimeKnown = listed.count({plane.TheT, plane.TheZ}) > 0;
    else if (planes.is_array() && !planes.empty() && planes.size() != sections)
        notes_.push_back("the store lists " + std::to_string(planes.size()) + " section places for " +
                         std::to_string(sections) + " sections");
    // What follows comes from the program's own attributes alone; stores without them are complete
    // at this point.
    if (!own.is_object()) return;
    if (own.value("acquisition_date", json()).is_string()) metadata_.AcquisitionDate = own["acquisition_date"];
    if (own.value("creator", json()).is_string()) metadata_.Creator = own["creator"];
    const json annotations = own.value("annotations", json());
    if (annotations.is_object())
        for (const auto& [key, value] : annotations.items())
            if (value.is_string()) metadata_.Annotations.emplace_back(key, value.get<std::string>());
    // Comes after the loop because it works on the annotations gathered there.
    TakeRowIntervalFromAnnotations(metadata_);
}

// A cache of one chunk, kept in chunk_ under loadedKey_. Consecutive planes or rows that share a
// chunk load it once.
bool OmeZarrReader::LoadChunk(const std::vector<uint64_t>& index, std::string& error)
{
    const std::string key = zarr::ChunkKey(index);
    if (key == loadedKey_) return true;
    // Cleared before loading, because a failed load may have altered chunk_. Otherwise a later
    // request for the old key would be answered from that buffer.
    loadedKey_.clear();
    if (!chunks_.Load(index, chunk_, notes_, error)) return false;
    loadedKey_ = key;
    return true;
}

// Pages count from 0, though the message counts from 1. The buffer must have room for SizeX *
// SizeY values of BytesPerValue bytes; rows are written without padding.
bool OmeZarrReader::ReadFrame(int page, void* pixels, std::string& error)
{
    if (page < 0 || page >= Frames()) {
        error = "no plane " + std::to_string(page + 1) + " in " + folder_;
        return false;
    }
    const ImagePlane& plane = metadata_.Planes[page];
    if (!plane.Acquired) {
        // A plane of a store cut short that was never taken: its chunks were never written.
        std::memset(pixels, 0, std::size_t(metadata_.SizeX) * std::size_t(metadata_.SizeY) * std::size_t(array_.BytesPerValue));
        return true;
    }
    if (lineAxis_) return ReadLineFrame(plane, pixels, error);
    const std::size_t rank = array_.Shape.size(), bpp = std::size_t(array_.BytesPerValue);
    // The plane's index along each axis before y and x.
    std::vector<uint64_t> at(rank, 0);
    // The count test matters, as the [] lookup would add a missing axis at position 0 and make
    // later tests believe the store has it.
    if (axisOf_.count('z')) at[axisOf_['z']] = uint64_t(plane.TheZ);
    if (axisOf_.count('c')) at[axisOf_['c']] = uint64_t(plane.TheC);
    if (axisOf_.count('t')) at[axisOf_['t']] = uint64_t(plane.TheT);
    const uint64_t tileH = array_.Chunks[rank - 2], tileW = array_.Chunks[rank - 1];
    // Where the plane starts inside a chunk: the leading axes' offsets, C order.
    uint64_t planeBase = 0;
    // With chunks of 1 x 2 x 16 over t, c, z, channel 1 and focus step 35 give 1 * 16 + 35 % 16 =
    // 19. The plane is thus the twentieth in its chunk, and for tiles of 256 x 256 it starts at
    // value 19 * 65536 = 1245184.
    for (std::size_t k = 0; k + 2 < rank; ++k) planeBase = planeBase * array_.Chunks[k] + at[k] % array_.Chunks[k];
    planeBase *= tileH * tileW;
    const uint64_t width = uint64_t(metadata_.SizeX), height = uint64_t(metadata_.SizeY);
    std::vector<uint64_t> index(rank);
    // These indices hold for the whole plane; only the last two change in the loops below.
    for (std::size_t k = 0; k + 2 < rank; ++k) index[k] = at[k] / array_.Chunks[k];
    for (uint64_t ty = 0; ty * tileH < height; ++ty) {
        for (uint64_t tx = 0; tx * tileW < width; ++tx) {
            index[rank - 2] = ty;
            index[rank - 1] = tx;
            if (!LoadChunk(index, error)) return false;
            // At the lower and right edges only the part inside the image is copied: a height of
            // 600 with tiles of 256 leaves 88 rows for the third. The source still advances by the
            // full tileW per row, since the chunk's row stride does not shrink at the edge.
            const uint64_t rows = std::min(tileH, height - ty * tileH), cols = std::min(tileW, width - tx * tileW);
            for (uint64_t r = 0; r < rows; ++r)
                std::memcpy(static_cast<uint8_t*>(pixels) + ((ty * tileH + r) * width + tx * tileW) * bpp,
                            chunk_.data() + (planeBase + r * tileW) * bpp, cols * bpp);
        }
    }
    return true;
}

// Whether a chunk holds only planes of a store cut short that were never
// taken (whose chunks were never written): one time point and step each.
bool OmeZarrReader::NeverTaken(const std::vector<uint64_t>& index) const
{
    // False is the cautious answer: for a complete store, a line layout or a missing axis, no
    // chunk is excused as never taken.
    if (!metadata_.Partial || lineAxis_ || !axisOf_.count('t') || !axisOf_.count('z') || !axisOf_.count('c'))
        return false;
    const std::size_t t = std::size_t(axisOf_.at('t')), z = std::size_t(axisOf_.at('z')),
                      c = std::size_t(axisOf_.at('c'));
    // With lengths of 1 the chunk's index is the plane's own t, c and z, and one plane decides for
    // the whole chunk.
    if (array_.Chunks[t] != 1 || array_.Chunks[z] != 1 || array_.Chunks[c] != 1) return false;
    // With 2 channels and 5 focus steps, t 1, c 1, z 3 is page (1 * 2 + 1) * 5 + 3 = 18.
    const uint64_t page = (index[t] * uint64_t(metadata_.SizeC) + index[c]) * uint64_t(metadata_.SizeZ) + index[z];
    return page < metadata_.Planes.size() && !metadata_.Planes[std::size_t(page)].Acquired;
}

// The chunk store does the checking; NeverTaken is passed along so that it can tell planes that
// were never acquired from the rest.
std::vector<std::string> OmeZarrReader::CheckChunks(std::size_t maxLines) const
{
    return chunks_.Check(maxLines, [this](const std::vector<uint64_t>& index) { return NeverTaken(index); });
}

// Shape and chunks are given as stored, the frame size as served. For a line layout they differ:
// the shape shows a y length of 1, the frame size the rows per section.
std::vector<std::string> OmeZarrReader::Properties() const
{
    auto joined = [](const std::vector<uint64_t>& values) {
        std::string text;
        for (uint64_t v : values) text += (text.empty() ? "" : " x ") + std::to_string(v);
        return text;
    };
    std::string axes;
    for (const std::string& a : axisNames_) axes += (axes.empty() ? "" : " ") + a;
    std::vector<std::string> lines = {
        "Format: OME-Zarr (NGFF " + std::string(format_ == 3 ? zarr::kNgffVersionV3 : zarr::kNgffVersionV2) +
            ", Zarr " + std::to_string(format_) + "), " + std::to_string(levels_) + " resolution level(s)",
        "Axes: " + axes,
        "Shape: " + joined(array_.Shape) + " (uint" + std::to_string(8 * array_.BytesPerValue) + ")",
        "Chunks: " + joined(array_.Chunks) + (array_.Compressed ? " (Blosc)" : " (uncompressed)"),
        array_.Shard.empty() ? std::string() : "Shards: " + joined(array_.Shard) + " (" +
                                                   std::to_string(zarr::ChunksInShard(array_)) + " chunks each)",
        "Frame size: " + std::to_string(metadata_.SizeX) + " x " + std::to_string(metadata_.SizeY)};
    // Drops the empty entry left when the array has no shards. It is done before the metadata
    // lines are added, so those are passed on as they come.
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    for (std::string& line : MetadataPropertyLines(metadata_)) lines.push_back(std::move(line));
    return lines;
}

} // namespace kestrava
