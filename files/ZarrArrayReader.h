#pragma once
// Reads the chunks of one Zarr array of either version, by chunk index: a
// version 2 chunk file, a version 3 chunk file under "c/", or a chunk inside a
// version 3 shard found through the shard's index. What is missing reads as
// the fill value, as the format says, with a note; a shard whose index is
// damaged reads so too (its chunks cannot be found), naming the damage; a
// chunk whose bytes are damaged fails, naming the chunk.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/Zarr3ShardIndex.h"
#include "files/ZarrArray.h"

namespace kestrava::zarr {

class ArrayReader {
public:
    // `folder`: the array's folder; `storeName` names the store in messages.
    void Open(std::string folder, std::string storeName, const ArrayMeta& meta);
    // The chunk's values (ChunkValues x BytesPerValue bytes). A missing one
    // reads as the fill value and its note is appended to `notes` (once per
    // shard for a missing or damaged shard); a damaged one returns false.
    bool Load(const std::vector<uint64_t>& index, std::vector<uint8_t>& values, std::vector<std::string>& notes,
              std::string& error);
    // Looks at every chunk's presence and header (and every shard's index)
    // without decoding: one line per problem (at most `maxLines`, then a count).
    // A chunk `neverWritten` names (of a dataset cut short) is no problem when missing.
    using ChunkTest = std::function<bool(const std::vector<uint64_t>& index)>;
    std::vector<std::string> Check(std::size_t maxLines, const ChunkTest& neverWritten = {}) const;
    // What the last Load found: the chunk, nothing (it reads as the fill
    // value), or a shard it lies in whose index cannot be read (so do its values).
    enum class Found { Chunk, Missing, Unreadable };
    Found LastFound() const { return lastFound_; }

private:
    struct Shard {
        std::string Key;
        bool Present = false;
        std::string Damage; // why its index cannot be read; empty when it can
        uint64_t Bytes = 0;
        std::vector<ShardEntry> Entries;
    };
    Shard ReadShard(const std::string& key) const;
    std::string ChunkFileKey(const std::vector<uint64_t>& index) const;
    void Fill(std::vector<uint8_t>& values) const;
    bool Decode(const std::string& name, std::vector<uint8_t>& values, std::string& error);
    bool LoadFromShard(const std::vector<uint64_t>& index, std::vector<uint8_t>& values,
                       std::vector<std::string>& notes, std::string& error);
    void ShardIndexOf(const std::vector<uint64_t>& index, std::vector<uint64_t>& shard, uint64_t& ordinal) const;
    void CheckShard(const std::vector<uint64_t>& shardIndex, std::vector<std::string>& problems,
                    std::size_t& count, std::size_t maxLines, const ChunkTest& neverWritten) const;

    std::string folder_, storeName_;
    ArrayMeta meta_;
    Shard shard_; // the shard read last, which the next chunk most likely shares
    std::vector<std::string> notedShards_;
    std::vector<uint8_t> stored_;
    Found lastFound_ = Found::Chunk;
};

} // namespace kestrava::zarr
