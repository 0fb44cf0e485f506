#pragma once
// Copies an OME-Zarr store into a new one of either layout (Zarr version 2 /
// NGFF 0.4, or version 3 / NGFF 0.5 with shards): every resolution level's
// every chunk, decoded and stored again, and every attribute, the image's as
// the target layout places them and the program's own as they are. What the
// source lacks stays missing in the copy; a chunk or shard that cannot be
// read is left out of it too, and named.

#include <string>
#include <vector>

#include "files/ZarrStoreFormat.h"

namespace kestrava {

struct StoreCopyReport {
    int Levels = 0;
    uint64_t Chunks = 0; // copied
    std::vector<std::string> Notes; // what reads as the fill value, one line each
    std::vector<std::string> Damage; // what was left out because it could not be read
};

// Writes the copy at `to` (a new folder; the caller commits it). False with
// the reason when the source cannot be opened or the copy cannot be written.
bool CopyStore(const std::string& from, const std::string& to, const zarr::StoreFormat& format,
               StoreCopyReport& report, std::string& error);

} // namespace kestrava
