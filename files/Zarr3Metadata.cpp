/*
 * Converts array and group metadata between structs and "zarr.json" text, and image attributes
 * between the two OME-Zarr layouts, with nlohmann's json as the form in between. Reading an array
 * runs a chain of small functions, each filling its part of an ArrayMeta; the first that fails
 * sets the error and ends the chain. The order counts: the shape gives the rank that chunk sizes
 * and dimension names are held against, and the value size must be known before the bytes codec is
 * judged. An empty Shard marks an array without shards for the writer and the chunk arithmetic
 * alike.
 */
#include "files/Zarr3Metadata.h"

#include <nlohmann/json.hpp>

#include "files/JsonMemberText.h"
#include "files/ZarrChunkCodec.h"

namespace kestrava::zarr {

namespace {

using nlohmann::json;

// Beyond this many chunks a shard's index alone would need more memory than a reader should give a file it trusts.
constexpr uint64_t kMaxChunksPerShard = uint64_t(1) << 20;

std::string DataTypeText(int bytes) { return "uint" + std::to_string(8 * bytes); }

// Returns 0 for a name outside the three, which ParseArrayMetaV3 turns into its refusal.
int DataTypeBytes(const std::string& name)
{
    if (name == "uint8") return 1;
    if (name == "uint16") return 2;
    if (name == "uint32") return 4;
    return 0;
}

// The doubled braces matter: a list of pairs that start with a string becomes a JSON object, while
// {"endian", "little"} alone would be a list of two strings.
json BytesCodec() { return {{"name", "bytes"}, {"configuration", {{"endian", "little"}}}}; }

// The order is the order of encoding, and ReadChunkCodecs takes no other: bytes first, then blosc.
// The typesize must be the width of a value, since the shuffle groups bytes by their place in it.
json ChunkCodecs(const ArrayMeta& meta)
{
    json codecs = json::array({BytesCodec()});
    if (meta.Compressed)
        codecs.push_back({{"name", "blosc"},
                          {"configuration",
                           {{"cname", kCompressorName},
                            {"clevel", kCompressionLevel},
                            {"shuffle", "shuffle"},
                            {"typesize", meta.BytesPerValue},
                            {"blocksize", kBlockBytes}}}});
    return codecs;
}

bool ReadSizeList(const json& value, const std::string& field, std::vector<uint64_t>& sizes, std::string& error)
{
    sizes.clear();
    if (!value.is_array() || value.empty()) {
        error = "\"" + field + "\" is not a list of sizes";
        return false;
    }
    for (const json& v : value) {
        // The type is tested first because get throws on text. Negative and fractional numbers
        // fail here, but 0 passes, as an array's shape may be empty along an axis. The upper bound
        // also keeps the product in ReadSharding from overflowing.
        if (!v.is_number_unsigned() || v.get<uint64_t>() > (uint64_t(1) << 40)) {
            error = "\"" + field + "\" holds " + v.dump() + ", not a size";
            return false;
        }
        sizes.push_back(v.get<uint64_t>());
    }
    return true;
}

bool ReadPositiveSizes(const json& value, const std::string& field, std::size_t rank, std::vector<uint64_t>& sizes,
                       std::string& error)
{
    if (!ReadSizeList(value, field, sizes, error)) return false;
    if (sizes.size() != rank) {
        error = "\"" + field + "\" has " + std::to_string(sizes.size()) + " sizes for " + std::to_string(rank) + " axes";
        return false;
    }
    // ReadSharding and ChunksPerShard divide by these sizes, so a 0 must not get past this point.
    for (uint64_t s : sizes) {
        if (s == 0) {
            error = "\"" + field + "\" holds a size of 0";
            return false;
        }
    }
    return true;
}

// A codec may be given as plain text or as an object: "crc32c" and {"name": "crc32c"} read alike.
std::string CodecName(const json& codec) { return codec.is_string() ? codec.get<std::string>() : MemberText(codec, "name"); }

// Returns a reference into `codec`, which must outlive it, or to the static empty object, so
// callers can look up members without first asking whether there is a configuration.
const json& Configuration(const json& codec)
{
    static const json none = json::object();
    if (!codec.is_object()) return none;
    const auto found = codec.find("configuration");
    return found != codec.end() && found->is_object() ? *found : none;
}

// The bytes codec, little-endian (a single byte has no order).
bool ReadBytesCodec(const json& codec, int bytesPerValue, const std::string& where, std::string& error)
{
    if (CodecName(codec) != "bytes") {
        error = where + " does not start with the \"bytes\" codec but " + codec.dump();
        return false;
    }
    const std::string endian = MemberText(Configuration(codec), "endian", "little");
    // An empty endian passes for one-byte values only; "big" is refused even for them.
    if (endian != "little" && !(bytesPerValue == 1 && endian.empty())) {
        error = where + ": the bytes codec is not little-endian";
        return false;
    }
    return true;
}

// [bytes] or [bytes, blosc]: what a chunk's bytes are.
bool ReadChunkCodecs(const json& codecs, ArrayMeta& meta, const std::string& where, std::string& error)
{
    if (!codecs.is_array() || codecs.empty() || codecs.size() > 2) {
        error = where + " is not a list of one or two codecs (bytes, then blosc)";
        return false;
    }
    if (!ReadBytesCodec(codecs[0], meta.BytesPerValue, where, error)) return false;
    // The count alone decides: one codec means plain bytes, two mean compressed, and the second
    // must then be blosc.
    meta.Compressed = codecs.size() == 2;
    if (meta.Compressed && CodecName(codecs[1]) != "blosc") {
        error = where + ": codec " + codecs[1].dump() + " is not one this reader takes (blosc)";
        return false;
    }
    return true;
}

// [bytes] or [bytes, crc32c]: how the shard's index is stored.
bool ReadIndexCodecs(const json& codecs, ArrayMeta& meta, std::string& error)
{
    const std::string where = "the shard's index_codecs";
    if (!codecs.is_array() || codecs.empty() || codecs.size() > 2) {
        error = where + " are not bytes, then crc32c";
        return false;
    }
    // Index entries are 64-bit numbers, so their byte order counts even when the array holds
    // single bytes.
    if (!ReadBytesCodec(codecs[0], 8, where, error)) return false;
    meta.IndexChecksum = codecs.size() == 2;
    if (meta.IndexChecksum && CodecName(codecs[1]) != "crc32c") {
        error = where + ": codec " + codecs[1].dump() + " is not crc32c";
        return false;
    }
    return true;
}

// Needs meta.Chunks to hold the grid's chunk shape already. The codecs inside the sharding
// configuration, not the outer list, then decide how a chunk is compressed.
bool ReadSharding(const json& codec, ArrayMeta& meta, std::string& error)
{
    const json& config = Configuration(codec);
    meta.Shard = meta.Chunks; // the grid's chunks are the shards; the chunks lie inside
    if (!ReadPositiveSizes(config.value("chunk_shape", json()), "sharding chunk_shape", meta.Shape.size(), meta.Chunks,
                           error))
        return false;
    uint64_t inShard = 1;
    for (std::size_t k = 0; k < meta.Shard.size(); ++k) {
        if (meta.Shard[k] % meta.Chunks[k] != 0) {
            error = "the shard shape does not hold whole chunks along axis " + std::to_string(k);
            return false;
        }
        // Checked after every axis, so the product cannot wrap: it is at most 2^20 before a step,
        // and a factor is at most 2^40.
        inShard *= meta.Shard[k] / meta.Chunks[k];
        if (inShard > kMaxChunksPerShard) {
            error = "a shard holds more than " + std::to_string(kMaxChunksPerShard) + " chunks";
            return false;
        }
    }
    const std::string location = MemberText(config, "index_location", "end");
    if (location != "end" && location != "start") {
        error = "index_location \"" + location + "\" is neither start nor end";
        return false;
    }
    meta.IndexAtStart = location == "start";
    return ReadChunkCodecs(config.value("codecs", json()), meta, "the shard's codecs", error) &&
           ReadIndexCodecs(config.value("index_codecs", json()), meta, error);
}

// Sharding is taken only as the sole codec. Next to another one it falls through to
// ReadChunkCodecs, which refuses it for not being bytes.
bool ReadCodecs(const json& doc, ArrayMeta& meta, std::string& error)
{
    const json& codecs = doc.value("codecs", json());
    if (codecs.is_array() && codecs.size() == 1 && CodecName(codecs[0]) == "sharding_indexed")
        return ReadSharding(codecs[0], meta, error);
    return ReadChunkCodecs(codecs, meta, "codecs", error);
}

// Chunks are found by the keys ChunkKeyV3 builds, so an array with keys of another form has to be
// refused.
bool ReadKeyEncoding(const json& doc, std::string& error)
{
    const json& encoding = doc.value("chunk_key_encoding", json());
    if (MemberText(encoding, "name") != "default" || MemberText(Configuration(encoding), "separator", "/") != "/") {
        error = "chunk_key_encoding " + encoding.dump() + " is not the default one with \"/\"";
        return false;
    }
    return true;
}

bool ReadDimensionNames(const json& doc, ArrayMeta& meta, std::string& error)
{
    const json& names = doc.value("dimension_names", json());
    meta.DimensionNames.clear();
    if (names.is_null()) return true;
    if (!names.is_array() || names.size() != meta.Shape.size()) {
        error = "dimension_names " + names.dump().substr(0, 200) + " do not name each axis";
        return false;
    }
    // A name that is not text, such as null, becomes an empty one, so that the names stay in step
    // with the axes.
    for (const json& n : names) meta.DimensionNames.push_back(n.is_string() ? n.get<std::string>() : "");
    return true;
}

} // namespace

std::string ArrayMetaJsonV3(const ArrayMeta& meta)
{
    json codecs = ChunkCodecs(meta);
    std::vector<uint64_t> grid = meta.Chunks;
    // With shards the shapes trade places, the reverse of ReadSharding: the grid takes the shard's
    // shape, and the chunk shape moves into the sharding codec. The index location is "end"
    // whatever meta.IndexAtStart says, since ShardFile writes the index behind the chunks.
    if (!meta.Shard.empty()) {
        grid = meta.Shard;
        json indexCodecs = json::array({BytesCodec()});
        if (meta.IndexChecksum) indexCodecs.push_back({{"name", "crc32c"}});
        // The chunk codecs are copied into the new list before it replaces them.
        codecs = json::array({{{"name", "sharding_indexed"},
                               {"configuration",
                                {{"chunk_shape", meta.Chunks},
                                 {"codecs", codecs},
                                 {"index_codecs", indexCodecs},
                                 {"index_location", "end"}}}}});
    }
    json doc = {{"zarr_format", 3},
                {"node_type", "array"},
                {"shape", meta.Shape},
                {"data_type", DataTypeText(meta.BytesPerValue)},
                {"chunk_grid", {{"name", "regular"}, {"configuration", {{"chunk_shape", grid}}}}},
                {"chunk_key_encoding", {{"name", "default"}, {"configuration", {{"separator", "/"}}}}},
                {"fill_value", meta.FillValue},
                {"codecs", codecs},
                {"attributes", json::object()}};
    if (!meta.DimensionNames.empty()) doc["dimension_names"] = meta.DimensionNames;
    return doc.dump(2) + "\n";
}

// Fills a local ArrayMeta and assigns it at the very end, so `meta` is untouched on failure.
bool ParseArrayMetaV3(const std::string& text, ArrayMeta& meta, std::string& error)
{
    // The last argument makes malformed text yield a discarded value instead of an exception.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "not a JSON object";
        return false;
    }
    if (doc.value("zarr_format", json()) != 3 || MemberText(doc, "node_type") != "array") {
        error = "not a Zarr 3 array (zarr_format 3, node_type \"array\")";
        return false;
    }
    ArrayMeta read;
    read.Format = 3;
    // The list must have at least one axis, though a length may be 0.
    if (!ReadSizeList(doc.value("shape", json()), "shape", read.Shape, error)) return false;
    const json& grid = doc.value("chunk_grid", json());
    if (MemberText(grid, "name") != "regular") {
        error = "chunk_grid " + grid.dump().substr(0, 200) + " is not a regular grid";
        return false;
    }
    if (!ReadPositiveSizes(Configuration(grid).value("chunk_shape", json()), "chunk_grid chunk_shape",
                           read.Shape.size(), read.Chunks, error))
        return false;
    read.BytesPerValue = DataTypeBytes(MemberText(doc, "data_type"));
    if (read.BytesPerValue == 0) {
        error = "data_type " + doc.value("data_type", json()).dump() + " is not uint8, uint16 or uint32";
        return false;
    }
    const json& fill = doc.value("fill_value", json());
    // Refuses a missing, negative, fractional or textual fill value, as FillValue is an unsigned
    // integer.
    if (!fill.is_number_unsigned()) {
        error = "fill_value " + fill.dump() + " is not a value of the array's type";
        return false;
    }
    read.FillValue = fill.get<uint64_t>();
    if (!ReadKeyEncoding(doc, error) || !ReadCodecs(doc, read, error) || !ReadDimensionNames(doc, read, error))
        return false;
    meta = read;
    return true;
}

// An empty index gives "c" alone.
std::string ChunkKeyV3(const std::vector<uint64_t>& index)
{
    std::string key = "c";
    for (uint64_t i : index) key += "/" + std::to_string(i);
    return key;
}

// Without shards each axis counts 1, so ChunksInShard gives 1. The division is exact for metadata
// that passed ReadSharding: shard {64, 512, 512} over chunks {1, 256, 256} gives {64, 2, 2}, 256
// chunks in all.
std::vector<uint64_t> ChunksPerShard(const ArrayMeta& meta)
{
    std::vector<uint64_t> per(meta.Chunks.size(), 1);
    if (meta.Shard.empty()) return per;
    for (std::size_t k = 0; k < per.size(); ++k) per[k] = meta.Shard[k] / meta.Chunks[k];
    return per;
}

uint64_t ChunksInShard(const ArrayMeta& meta)
{
    uint64_t n = 1;
    for (uint64_t c : ChunksPerShard(meta)) n *= c;
    return n;
}

// Rounds each axis up to whole chunks, as ReadSharding demands. With chunks {1, 1, 256, 256}, a
// section of {1, 2, 1000, 600}, growing axis 0, channel axis 1 and 16 sections, the shard is {16,
// 1, 1024, 768}. The chunk sizes must not be 0.
std::vector<uint64_t> SectionShardShape(const std::vector<uint64_t>& chunks, const std::vector<uint64_t>& perSection,
                                        int growingAxis, int channelAxis, uint64_t sections)
{
    std::vector<uint64_t> shard(chunks.size());
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const uint64_t whole = (std::max<uint64_t>(perSection[k], 1) + chunks[k] - 1) / chunks[k] * chunks[k];
        shard[k] = int(k) == channelAxis ? chunks[k] : whole;
        // Multiplies the rounded size, so with chunks of 4 along this axis a section counts as 4.
        // A count of 0 is taken as 1 to keep the shard from having no size.
        if (int(k) == growingAxis) shard[k] *= std::max<uint64_t>(sections, 1);
    }
    return shard;
}

// Text that is not a JSON object is replaced by empty attributes, so the result is a valid group
// either way.
std::string GroupJsonV3(const std::string& attributes)
{
    json parsed = json::parse(attributes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) parsed = json::object();
    const json doc = {{"zarr_format", 3}, {"node_type", "group"}, {"attributes", parsed}};
    return doc.dump(2) + "\n";
}

std::string AttributesV3FromV2(const std::string& v2)
{
    json attributes = json::parse(v2, nullptr, false);
    if (attributes.is_discarded() || !attributes.is_object()) return "";
    json ome = {{"version", kNgffVersionV3}};
    for (const char* key : {"multiscales", "omero"}) {
        const auto found = attributes.find(key);
        if (found == attributes.end()) continue;
        json value = *found;
        // The version is the whole image's now, not each part's.
        if (value.is_array())
            for (json& item : value)
                if (item.is_object()) item.erase("version");
        if (value.is_object()) value.erase("version");
        // The member moves rather than being doubled: it is copied under "ome", then erased from
        // the top level.
        ome[key] = value;
        attributes.erase(key);
    }
    // Replaces an "ome" that the input already had.
    attributes["ome"] = ome;
    return attributes.dump(2) + "\n";
}

// Puts the version back on each item of "multiscales" and on "omero". Other members of "ome" are
// not carried over; those beside it stay.
std::string AttributesV2FromV3(const std::string& v3)
{
    json attributes = json::parse(v3, nullptr, false);
    if (attributes.is_discarded() || !attributes.is_object()) return "";
    const json ome = attributes.value("ome", json::object());
    attributes.erase("ome");
    // An "ome" that is not an object is dropped and the rest is kept.
    if (!ome.is_object()) return attributes.dump(2) + "\n";
    for (const char* key : {"multiscales", "omero"}) {
        const auto found = ome.find(key);
        if (found == ome.end()) continue;
        json value = *found;
        if (value.is_array())
            for (json& item : value)
                if (item.is_object()) item["version"] = kNgffVersionV2;
        if (value.is_object()) value["version"] = kNgffVersionV2;
        attributes[key] = value;
    }
    return attributes.dump(2) + "\n";
}

} // namespace kestrava::zarr
