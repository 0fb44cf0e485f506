#include "files/Zarr3ArrayWriter.h"

#include <algorithm>

#include "files/Zarr3Metadata.h"
#include "files/ZarrChunkCodec.h"

namespace kestrava::zarr {

ShardedArrayWriter::ShardedArrayWriter() = default;
ShardedArrayWriter::~ShardedArrayWriter() = default;

bool ShardedArrayWriter::Create(const std::string& folder, const ArrayMeta& meta, std::string& error)
{
    if (!CreateFolder(folder, error)) return false;
    folder_ = folder;
    meta_ = meta;
    meta_.Format = 3;
    return WriteFileAtomically(folder_ + "/zarr.json", ArrayMetaJsonV3(meta_), error);
}

ShardFile* ShardedArrayWriter::ShardOf(const std::vector<uint64_t>& index, uint64_t& ordinal, std::string& error)
{
    const std::vector<uint64_t> per = ChunksPerShard(meta_);
    std::vector<uint64_t> shard(index.size());
    ordinal = 0;
    for (std::size_t k = 0; k < index.size(); ++k) {
        shard[k] = index[k] / per[k];
        ordinal = ordinal * per[k] + index[k] % per[k];
    }
    const std::string key = ChunkKeyV3(shard);
    auto& file = shards_[key];
    if (!file) {
        const std::string parent = key.substr(0, key.find_last_of('/'));
        if (parent != madeFolder_ && !CreateFolder(folder_ + "/" + parent, error)) return nullptr;
        madeFolder_ = parent;
        file = std::make_unique<ShardFile>(folder_ + "/" + key, ChunksInShard(meta_), meta_.IndexChecksum);
    }
    return file.get();
}

bool ShardedArrayWriter::WriteChunk(const std::vector<uint64_t>& index, const void* values, std::string& error)
{
    const std::size_t bytes = std::size_t(meta_.ChunkValues()) * std::size_t(meta_.BytesPerValue);
    const uint8_t* stored = static_cast<const uint8_t*>(values);
    std::size_t storedBytes = bytes;
    if (meta_.Compressed) {
        storedBytes = CompressChunk(values, bytes, std::size_t(meta_.BytesPerValue), stored_);
        if (storedBytes == 0) {
            error = "Unable to compress chunk " + ChunkKey(index) + " of " + folder_;
            return false;
        }
        stored = stored_.data();
    }
    if (meta_.Shard.empty()) {
        const std::string key = ChunkKeyV3(index);
        const std::string parent = key.substr(0, key.find_last_of('/'));
        if (parent != madeFolder_ && !CreateFolder(folder_ + "/" + parent, error)) return false;
        madeFolder_ = parent;
        return WriteFileAtomically(folder_ + "/" + key, stored, storedBytes, error);
    }
    uint64_t ordinal = 0;
    ShardFile* shard = ShardOf(index, ordinal, error);
    if (!shard || !shard->Add(ordinal, stored, storedBytes, error)) return false;
    if (std::find(changed_.begin(), changed_.end(), shard) == changed_.end()) changed_.push_back(shard);
    return changed_.size() + open_.size() <= kMaxOpenShards || CloseAllBut(shard, error);
}

// Chunks written in an order that touches many shards in turn (a copy of a
// store laid out otherwise) would keep two files open for each: all but the
// one in hand are published and closed, and start afresh if they take more.
bool ShardedArrayWriter::CloseAllBut(ShardFile* keep, std::string& error)
{
    for (std::vector<ShardFile*>* shards : {&changed_, &open_})
        for (ShardFile* shard : *shards)
            if (shard != keep && !shard->Close(error)) return false;
    open_.clear();
    changed_ = {keep};
    return true;
}

// A shard that took no chunk since the last time is most likely whole: its
// hidden copies go, so that a long series keeps two files open per channel,
// not two per shard. One that takes a chunk again starts them afresh.
bool ShardedArrayWriter::Publish(std::string& error)
{
    for (ShardFile* shard : changed_)
        if (!shard->Publish(error)) return false;
    for (ShardFile* shard : open_)
        if (std::find(changed_.begin(), changed_.end(), shard) == changed_.end() && !shard->Close(error)) return false;
    open_.swap(changed_);
    changed_.clear();
    return true;
}

bool ShardedArrayWriter::SetShape(const std::vector<uint64_t>& shape, std::string& error)
{
    if (!Publish(error)) return false;
    meta_.Shape = shape;
    return WriteFileAtomically(folder_ + "/zarr.json", ArrayMetaJsonV3(meta_), error);
}

bool ShardedArrayWriter::Close(std::string& error)
{
    changed_.clear();
    open_.clear();
    for (auto& [key, shard] : shards_)
        if (!shard->Close(error)) return false;
    return true;
}

} // namespace kestrava::zarr
