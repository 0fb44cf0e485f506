#pragma once
// One Zarr version 3 array in a folder: its "zarr.json" and its chunks, in
// shards (Zarr3ShardFile.h) or, without a shard shape, one file per chunk
// under "c/". The shape grows only once the shards holding the chunks it
// covers are published, so a reader sees whole sections at every moment.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/Zarr3ShardFile.h"
#include "files/ZarrArray.h"

namespace kestrava::zarr {

class ShardedArrayWriter {
public:
    ShardedArrayWriter();
    ~ShardedArrayWriter();
    bool Create(const std::string& folder, const ArrayMeta& meta, std::string& error);
    // Compresses one whole chunk's values into its shard (not yet published).
    bool WriteChunk(const std::vector<uint64_t>& index, const void* values, std::string& error);
    // Publishes every shard that took a chunk since the last time.
    bool Publish(std::string& error);
    // Publishes, then writes the new shape.
    bool SetShape(const std::vector<uint64_t>& shape, std::string& error);
    // Publishes and removes every shard's hidden copies.
    bool Close(std::string& error);
    const ArrayMeta& Meta() const { return meta_; }

private:
    ShardFile* ShardOf(const std::vector<uint64_t>& index, uint64_t& ordinal, std::string& error);
    bool CloseAllBut(ShardFile* keep, std::string& error);

    static constexpr std::size_t kMaxOpenShards = 32;

    std::string folder_;
    ArrayMeta meta_;
    std::map<std::string, std::unique_ptr<ShardFile>> shards_; // by key
    std::vector<ShardFile*> changed_; // took chunks since the last Publish
    std::vector<ShardFile*> open_;    // took chunks before the last Publish
    std::string madeFolder_;
    std::vector<uint8_t> stored_;
};

} // namespace kestrava::zarr
