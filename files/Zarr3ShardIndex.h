#pragma once
// The index of a Zarr version 3 shard: for each chunk of the shard, in C
// order, where its bytes start in the shard and how many there are (two
// little-endian 64-bit numbers; both all ones for a chunk not stored),
// followed by the CRC-32C of those numbers. Plain functions over bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrava::zarr {

struct ShardEntry {
    static constexpr uint64_t kNone = ~uint64_t(0);
    uint64_t Offset = kNone;
    uint64_t Bytes = kNone;
    bool Stored() const { return !(Offset == kNone && Bytes == kNone); }
};

// The CRC-32C (Castagnoli) of `size` bytes.
uint32_t Crc32c(const uint8_t* data, std::size_t size);

// The index's length on the disk for `chunks` chunks.
uint64_t ShardIndexBytes(uint64_t chunks, bool checksum);

// The index of `entries`, as it ends the shard.
std::vector<uint8_t> EncodeShardIndex(const std::vector<ShardEntry>& entries, bool checksum);

// Reads the index of a shard of `shardBytes` bytes whose index is `index`
// (ShardIndexBytes long) and lies at `indexOffset`. False with a reason when
// the checksum fails or an entry points outside the shard's chunk bytes or
// into the index itself.
bool DecodeShardIndex(const uint8_t* index, std::size_t indexBytes, uint64_t chunks, bool checksum,
                      uint64_t shardBytes, uint64_t indexOffset, std::vector<ShardEntry>& entries,
                      std::string& error);

} // namespace kestrava::zarr
