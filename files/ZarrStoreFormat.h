#pragma once
// Which layout an OME-Zarr store is written in: NGFF 0.4 on Zarr version 2
// (one file per chunk; what most readers take today), or NGFF 0.5 on Zarr
// version 3 with each channel's chunks in shards of a number of sections.

namespace kestrava::zarr {

inline constexpr int kDefaultShardSections = 32;
inline constexpr int kMaxShardSections = 4096;

struct StoreFormat {
    int Version = 2; // 2 or 3
    int ShardSections = kDefaultShardSections; // version 3: sections of one channel in one shard
};

} // namespace kestrava::zarr
