#pragma once
// One shard being written: its chunks are appended as they come, and the
// shard is published (given its name, with an index of every chunk so far at
// its end) whenever its writer says the chunks so far are whole.
//
// The shard that has its name is never written: a reader that opens it reads
// a whole shard. So the shard is kept as two hidden copies beside its name,
// used in turn: the chunks go into the copy that is not published; publishing
// writes that copy's index, gives it the shard's name (a hard link renamed into
// place, which replaces the name at once) and turns to the other copy, which
// first takes from the published one the chunks it lacks. Each chunk is
// written twice (once by a copy from the file system's cache), whatever the
// shard's length. A copy is written again only once the other has the name;
// then its chunks stay as they were (a reader holding its index still reads
// them) and only its old index is overwritten. A chunk stored again (a section
// averaged over more frames) leaves its old bytes unused; once unused bytes
// outweigh the chunks in use, the copy taking the chunks slides those down over
// them, so a shard never holds more than twice its chunks whatever the number
// of frames averaged (the other copy takes the new layout from it when its
// turn comes). Closing removes the hidden names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/Zarr3ShardIndex.h"

namespace kestrava::zarr {

class ShardFile {
public:
    // The shard named `path`, of `chunks` chunks.
    ShardFile(std::string path, uint64_t chunks, bool checksum);
    ~ShardFile();
    ShardFile(const ShardFile&) = delete;
    ShardFile& operator=(const ShardFile&) = delete;

    // Appends the stored bytes of chunk `ordinal` (C order within the shard);
    // a chunk stored again replaces the earlier one in the next index.
    bool Add(uint64_t ordinal, const uint8_t* data, std::size_t bytes, std::string& error);
    // Gives the shard its name with every chunk added so far (nothing when no chunk came since).
    bool Publish(std::string& error);
    // Publishes and removes the hidden copies; a later Add starts them again from the published shard.
    bool Close(std::string& error);
    const std::string& Path() const { return path_; }

private:
    struct Copy {
        std::string Path;
        int Fd = -1;
        uint64_t DataEnd = 0; // the chunk bytes it holds: [0, DataEnd)
    };
    bool Open(Copy& copy, std::string& error);
    bool CatchUp(Copy& copy, std::string& error);
    bool Compact(Copy& copy, std::string& error);

    std::string path_;
    bool checksum_;
    std::vector<ShardEntry> index_;
    uint64_t dataEnd_ = 0;
    uint64_t unusedBytes_ = 0; // of chunks stored again since
    Copy copies_[2];
    int active_ = 0;     // the copy that takes the chunks
    int published_ = -1; // the copy that has the shard's name, if any
    bool changed_ = false;
};

} // namespace kestrava::zarr
