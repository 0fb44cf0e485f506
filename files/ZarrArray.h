#pragma once
// One Zarr (version 2) array in a folder: its ".zarray" metadata and its chunk
// files, named by chunk index with "/" between the indices. Every file is
// written under a temporary name and renamed into place, so a reader never
// sees half a chunk or half a metadata document.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrava::zarr {

struct ArrayMeta {
    std::vector<uint64_t> Shape;
    std::vector<uint64_t> Chunks;
    int BytesPerValue = 2;  // unsigned little-endian integers of 1, 2 or 4 bytes
    bool Compressed = true; // Blosc; false: chunks stored raw (a reader takes both)
    uint64_t FillValue = 0;
    // Zarr version 3 (Zarr3Metadata.h): the format, the axes' names, and the
    // shard shape when chunks are stored in shards (empty: one file per chunk).
    int Format = 2;
    std::vector<std::string> DimensionNames;
    std::vector<uint64_t> Shard;
    bool IndexChecksum = true; // the shard index ends in a CRC-32C
    bool IndexAtStart = false; // another writer's choice; ours ends the shard

    uint64_t ChunkValues() const;
    // Chunks along each axis that the shape covers.
    std::vector<uint64_t> ChunkGrid() const;
};

// The ".zarray" document.
std::string ArrayMetaJson(const ArrayMeta& meta);
// Reads a ".zarray" document: false with a reason (naming the field) when it is
// not JSON, not a Zarr 2 array, or describes what this reader cannot read
// (another order, filters, an unsigned type other than u1/u2/u4, another separator).
bool ParseArrayMeta(const std::string& text, ArrayMeta& meta, std::string& error);

// "2/0/0" for chunk index {2, 0, 0}.
std::string ChunkKey(const std::vector<uint64_t>& index);

// Writes bytes as the whole file `path`, through a temporary name in its folder.
bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size, std::string& error);
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);
// Creates the folder and those above it; false with "Unable to create ..." and the reason.
bool CreateFolder(const std::string& folder, std::string& error);
// Reads a whole regular file of at most maxBytes; false with a reason.
bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error);

class ShardedArrayWriter;

// Writes version 2, or version 3 (Zarr3ArrayWriter.h) when the metadata's Format is 3.
class ArrayWriter {
public:
    ArrayWriter();
    ~ArrayWriter();
    ArrayWriter(ArrayWriter&&) noexcept;
    ArrayWriter& operator=(ArrayWriter&&) noexcept;

    // Creates the array's folder and writes its metadata.
    bool Create(const std::string& folder, const ArrayMeta& meta, std::string& error);
    // Writes the chunk at `index` from the values of one whole chunk (edge chunks
    // are padded to the chunk size by the caller, as the format stores them).
    bool WriteChunk(const std::vector<uint64_t>& index, const void* values, std::string& error);
    // A new shape, written only once the chunks it covers are on the disk.
    bool SetShape(const std::vector<uint64_t>& shape, std::string& error);
    // Version 3: makes the chunks written so far visible in their shards
    // (SetShape does so too), and ends the shards' writing; version 2 has
    // nothing to do.
    bool Publish(std::string& error);
    bool Close(std::string& error);
    const ArrayMeta& Meta() const;

private:
    std::string folder_;
    ArrayMeta meta_;
    std::string madeFolder_; // the chunk folder made last, which the next chunk most likely shares
    std::vector<uint8_t> stored_; // the compressed chunk, kept to spare an allocation per chunk
    std::unique_ptr<ShardedArrayWriter> v3_;
};

} // namespace kestrava::zarr
