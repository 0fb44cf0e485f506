/*
 * Rewrites a Zarr store level by level, decoding each chunk and storing it again in the requested
 * layout. CopyStore opens the source with OmeZarrReader, which supplies the axis names, and writes
 * the group attributes. For each dataset path it then reads the level's metadata, derives the
 * target's through LayoutOf and TargetMeta, and hands both to CopyLevel. A metadata or write
 * failure ends the copy with a reason in `error`, while an unreadable chunk only adds a line to
 * the shared report.
 */
#include "files/ZarrStoreCopy.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "files/JsonMemberText.h"
#include "files/OmeZarrReader.h"
#include "files/Zarr3Metadata.h"
#include "files/ZarrArray.h"
#include "files/ZarrArrayReader.h"

namespace kestrava {

using nlohmann::json;

namespace {

constexpr uint64_t kMaxArrayMetadataBytes = 64 << 20;

// Dataset paths come from the source's attributes and are appended to both store folders, so an
// absolute path or a ".." part would read and write elsewhere. The test is on whole parts: "a..b"
// passes, "a/../b" is refused.
bool InsideStore(const std::string& path)
{
    if (path.empty() || path.front() == '/') return false;
    for (const auto& part : std::filesystem::path(path))
        if (part == "..") return false;
    return true;
}

bool ReadLevelMeta(const std::string& folder, int version, zarr::ArrayMeta& meta, std::string& error)
{
    const std::string path = folder + (version == 3 ? "/zarr.json" : "/.zarray");
    std::vector<uint8_t> bytes;
    if (!zarr::ReadWholeFile(path, kMaxArrayMetadataBytes, bytes, error)) return false;
    const std::string text(bytes.begin(), bytes.end());
    std::string reason;
    if (!(version == 3 ? zarr::ParseArrayMetaV3(text, meta, reason) : zarr::ParseArrayMeta(text, meta, reason))) {
        error = path + ": " + reason;
        return false;
    }
    return true;
}

// Where a level's sections lie: the axis that grows with them and one
// section's extent along each axis (a line scan's or XZ image's rows along
// their own axis, as many as the program's attributes say a section has).
struct SectionLayout {
    int Growing = -1, Channel = -1;
    std::vector<uint64_t> PerSection;
};

// Needs one axis name per dimension of `shape`, since positions found in `axes` index PerSection;
// CopyStore compares the two counts first.
SectionLayout LayoutOf(const std::vector<std::string>& axes, const std::vector<uint64_t>& shape, const json& own,
                       std::size_t level)
{
    SectionLayout layout;
    // Axes not changed below belong to a section in full.
    layout.PerSection = shape;
    const auto axis = [&axes](const char* name) {
        const auto found = std::find(axes.begin(), axes.end(), name);
        return found == axes.end() ? -1 : int(found - axes.begin());
    };
    layout.Channel = axis("c");
    const std::string rowAxis = MemberText(own, "row_axis", "y");
    const json rows = own.is_object() ? own.value("rows", json()) : json();
    // Stays -1 for rows along y, whose extent at this level the shape already gives.
    const int rowsAt = rowAxis == "t" || rowAxis == "z" ? axis(rowAxis.c_str()) : -1;
    // Rows along t make t the growing axis; otherwise t grows if the image has it, else z. With
    // neither, Growing is -1 and no extent is set to 1.
    layout.Growing = rowAxis == "t" ? axis("t") : axis("t") >= 0 ? axis("t") : axis("z");
    if (layout.Growing >= 0) layout.PerSection[std::size_t(layout.Growing)] = 1;
    // Comes after the growing axis is set to 1, because with rows along t both are the same axis
    // and the row count must win.
    if (rowsAt >= 0 && rows.is_number_unsigned()) {
        uint64_t levelRows = std::max<uint64_t>(rows.get<uint64_t>(), 1);
        // Follows the pyramid's halving, rounded up: 525 rows are 263 at level 1 and 132 at level
        // 2.
        for (std::size_t n = 0; n < level; ++n) levelRows = (levelRows + 1) / 2;
        layout.PerSection[std::size_t(rowsAt)] = levelRows;
    }
    return layout;
}

// Shape, chunk shape and value size stay the source's, so a chunk has the same index in both
// stores and CopyLevel can pass its values on unchanged.
zarr::ArrayMeta TargetMeta(const zarr::ArrayMeta& source, const std::vector<std::string>& axes,
                           const SectionLayout& layout, const zarr::StoreFormat& format)
{
    zarr::ArrayMeta meta;
    meta.Shape = source.Shape;
    meta.Chunks = source.Chunks;
    meta.BytesPerValue = source.BytesPerValue;
    meta.Compressed = source.Compressed;
    meta.FillValue = source.FillValue;
    meta.Format = format.Version;
    if (format.Version != 3) return meta;
    meta.DimensionNames = axes;
    // The lower bound of 1 also keeps a negative count from turning into a huge unsigned one.
    meta.Shard = zarr::SectionShardShape(meta.Chunks, layout.PerSection, layout.Growing, layout.Channel,
                                         uint64_t(std::max(format.ShardSections, 1)));
    return meta;
}

// Takes the attributes in their version 2 form: version 3 converts them and keeps everything in
// one file, version 2 needs a group marker and a separate attributes file.
bool WriteGroup(const std::string& to, const json& attributes, int version, std::string& error)
{
    if (!zarr::CreateFolder(to, error)) return false;
    if (version == 3)
        return zarr::WriteFileAtomically(to + "/zarr.json", zarr::GroupJsonV3(zarr::AttributesV3FromV2(attributes.dump())),
                                         error);
    return zarr::WriteFileAtomically(to + "/.zgroup", std::string("{\n  \"zarr_format\": 2\n}\n"), error) &&
           zarr::WriteFileAtomically(to + "/.zattrs", attributes.dump(2) + "\n", error);
}

// Every chunk of one level, in C order; the writer publishes its shards as
// the outermost index moves on, so that only the shards under way stay open.
bool CopyLevel(const std::string& from, const std::string& to, const zarr::ArrayMeta& source,
               const zarr::ArrayMeta& target, const std::string& storeName, StoreCopyReport& report,
               std::string& error)
{
    zarr::ArrayReader reader;
    reader.Open(from, storeName, source);
    zarr::ArrayWriter writer;
    if (!writer.Create(to, target, error)) return false;
    const std::vector<uint64_t> grid = source.ChunkGrid();
    uint64_t total = 1;
    for (uint64_t g : grid) total *= g;
    std::vector<uint64_t> index(grid.size(), 0);
    std::vector<uint8_t> values;
    // A zero in the grid makes the total 0, so the divisions by grid[k] are not reached.
    for (uint64_t n = 0; n < total; ++n) {
        uint64_t rest = n;
        // Unravels n with the last axis fastest: in a 2 x 3 grid, n = 4 gives 4 % 3 = 1, then 1 %
        // 2 = 1, index (1, 1).
        for (std::size_t k = grid.size(); k-- > 0;) {
            index[k] = rest % grid[k];
            rest /= grid[k];
        }
        // All later indices at 0 means the outermost one has just advanced, as at n = 3 in a 2 x 3
        // grid. At n = 0 nothing has been written yet.
        if (n > 0 && std::all_of(index.begin() + 1, index.end(), [](uint64_t i) { return i == 0; }) &&
            !writer.Publish(error))
            return false;
        std::vector<std::string> notes;
        std::string damage;
        const bool read = reader.Load(index, values, notes, damage);
        if (!read) notes = {damage};
        // A chunk can be unreadable in two ways: Load fails with a reason, or it succeeds with
        // notes and LastFound tells. Both go to Damage, and neither is written as if it held real
        // values.
        const bool unreadable = !read || reader.LastFound() == zarr::ArrayReader::Found::Unreadable;
        for (const std::string& note : notes)
            (unreadable ? report.Damage : report.Notes).push_back(note + (unreadable ? ": left out of the copy" : ""));
        // Missing in the source, missing in the copy.
        if (unreadable || reader.LastFound() == zarr::ArrayReader::Found::Missing) continue;
        if (!writer.WriteChunk(index, values.data(), error)) return false;
        ++report.Chunks;
    }
    // No Publish follows the last outermost index, so the result of Close decides whether the
    // level succeeded.
    return writer.Close(error);
}

} // namespace

// Levels written before a failure stay at `to`, and the report keeps what was counted up to then.
bool CopyStore(const std::string& from, const std::string& to, const zarr::StoreFormat& format,
               StoreCopyReport& report, std::string& error)
{
    // The image must open as the reader takes it: axes, level 0, sizes.
    OmeZarrReader check;
    if (!check.Open(from, error)) return false;
    // The source's layout, which picks the metadata parser; format.Version is the target's, and
    // the two may differ.
    int version = 2;
    json attributes;
    if (!ReadStoreAttributes(from, version, attributes, error)) return false;
    // value() returns a temporary, which this const reference keeps alive to the end of the
    // function.
    const json& datasets = attributes["multiscales"][0].value("datasets", json());
    const json own = attributes.value("kestrava", json::object());
    if (!WriteGroup(to, attributes, format.Version, error)) return false;
    for (std::size_t level = 0; level < datasets.size(); ++level) {
        // An entry that is not an object gets an empty path, which InsideStore refuses.
        const std::string path = datasets[level].is_object() ? MemberText(datasets[level], "path") : "";
        if (!InsideStore(path)) {
            error = from + ": dataset path \"" + path + "\" leads out of the store";
            return false;
        }
        zarr::ArrayMeta source;
        if (!ReadLevelMeta(from + "/" + path, version, source, error)) return false;
        if (source.Shape.size() != check.AxisNames().size()) {
            error = from + "/" + path + ": the shape has " + std::to_string(source.Shape.size()) +
                    " axes where the image names " + std::to_string(check.AxisNames().size());
            return false;
        }
        const SectionLayout layout = LayoutOf(check.AxisNames(), source.Shape, own, level);
        const zarr::ArrayMeta target = TargetMeta(source, check.AxisNames(), layout, format);
        if (!CopyLevel(from + "/" + path, to + "/" + path, source, target, from, report, error)) return false;
        ++report.Levels;
    }
    return true;
}

} // namespace kestrava
