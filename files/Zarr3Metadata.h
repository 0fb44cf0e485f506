#pragma once
// The metadata of Zarr version 3: an array's or a group's "zarr.json". An
// array's chunks are stored as the bytes codec lays them out (little-endian),
// then Blosc (zstd, byte shuffle); with shards, many chunks share one file,
// followed by the shard's index (Zarr3ShardIndex.h). A group's attributes hold
// the OME-Zarr image under "ome".

#include <cstdint>
#include <string>
#include <vector>

#include "files/ZarrArray.h"

namespace kestrava::zarr {

// The "zarr.json" of an array (meta.Format is taken as 3).
std::string ArrayMetaJsonV3(const ArrayMeta& meta);
// Reads an array's "zarr.json": false with a reason (naming the field) when it
// is not JSON, not a Zarr 3 array, or describes what this reader cannot read
// (another data type, chunk grid, key encoding or codec, shards that do not
// hold whole chunks).
bool ParseArrayMetaV3(const std::string& text, ArrayMeta& meta, std::string& error);

// "c/2/0/0" for chunk (or shard) index {2, 0, 0}.
std::string ChunkKeyV3(const std::vector<uint64_t>& index);

// The chunks of one shard along each axis, and in all.
std::vector<uint64_t> ChunksPerShard(const ArrayMeta& meta);
uint64_t ChunksInShard(const ArrayMeta& meta);

// The shape of a shard that holds, of one channel, whole sections: every
// chunk of a section along each axis of `perSection` (one section's shape),
// and `sections` of them along `growingAxis` (none: -1). `channelAxis` keeps
// its chunk size, so each channel has shards of its own.
std::vector<uint64_t> SectionShardShape(const std::vector<uint64_t>& chunks, const std::vector<uint64_t>& perSection,
                                        int growingAxis, int channelAxis, uint64_t sections);

// A group's "zarr.json" holding `attributes` (a JSON object's text).
std::string GroupJsonV3(const std::string& attributes);

// The attributes of an OME-Zarr image as version 2 keeps them (".zattrs":
// "multiscales" with their version, "omero", and the program's own) and as
// version 3 does ("ome" with the version, holding "multiscales" and "omero";
// the program's own beside it). Each returns a JSON object's text; empty when
// the input is not a JSON object.
std::string AttributesV3FromV2(const std::string& v2);
std::string AttributesV2FromV3(const std::string& v3);

// The NGFF version each layout carries.
inline constexpr const char* kNgffVersionV2 = "0.4";
inline constexpr const char* kNgffVersionV3 = "0.5";

} // namespace kestrava::zarr
