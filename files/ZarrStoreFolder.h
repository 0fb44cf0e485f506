#pragma once
// An OME-Zarr store is a folder, not a file: it is built under a temporary
// name beside its target and takes the target's name when complete, replacing
// an earlier store of that name only when asked, and never a folder that is not
// a store (whose files would be lost).

#include <string>

namespace kestrava::zarr {

// Whether the name ends in ".zarr" (any case): the name of a store.
bool IsStoreName(const std::string& path);
// Whether path is a folder holding a Zarr group or array (version 2 or 3).
bool IsStore(const std::string& path);
// A hidden name in the target's folder, unique to this process and call.
std::string TemporaryStoreBeside(const std::string& target);
// Gives the complete store at `temporary` the name `target`. An existing store
// there is replaced (removed once the new one has its name); anything else there
// is refused and left alone. On failure the temporary store is kept, and the
// reason names it.
bool CommitStore(const std::string& temporary, const std::string& target, std::string& error);
// Removes a store folder (only one that is a store).
void RemoveStore(const std::string& path);

} // namespace kestrava::zarr
