/*
 * Recognises Zarr stores by the marker files in them, and names, commits and removes them as whole
 * folders. A new store is built under a name from TemporaryStoreBeside, then CommitStore moves any
 * earlier store aside under another such name, renames the new one into place and deletes the old.
 * IsStore guards both functions that delete folders.
 */
#include "files/ZarrStoreFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace kestrava::zarr {

namespace fs = std::filesystem;

bool IsStoreName(const std::string& path)
{
    // A trailing slash leaves an empty filename, so such a path is no store name.
    std::string name = fs::path(path).filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // More than five characters are required, so ".zarr" alone does not count.
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".zarr") == 0;
}

bool IsStore(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec) &&
           (fs::is_regular_file(path + "/.zgroup", ec) || fs::is_regular_file(path + "/.zarray", ec) ||
            fs::is_regular_file(path + "/zarr.json", ec));
}

std::string TemporaryStoreBeside(const std::string& target)
{
    const fs::path path(target);
    std::random_device seed;
    // Staying in the target's folder lets CommitStore use a plain rename, which cannot cross file
    // systems.
    const std::string name =
        ".~" + std::to_string(getpid()) + "-" + std::to_string(seed()) + "-" + path.filename().string();
    return (path.parent_path() / name).string();
}

bool CommitStore(const std::string& temporary, const std::string& target, std::string& error)
{
    std::error_code ec;
    // symlink_status looks at the link itself, so even a dangling link counts as existing and is
    // refused below.
    const bool exists = fs::exists(fs::symlink_status(target, ec));
    if (exists && (fs::is_symlink(fs::symlink_status(target, ec)) || !IsStore(target))) {
        error = "Unable to replace " + target + ": it is not an OME-Zarr store; the new store is kept as " + temporary;
        return false;
    }
    // The old store steps aside first: a folder cannot be renamed over a full one.
    const std::string old = exists ? TemporaryStoreBeside(target) : std::string();
    if (exists && std::rename(target.c_str(), old.c_str()) != 0) {
        error = "Unable to replace " + target + ": " + std::strerror(errno) + "; the new store is kept as " + temporary;
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        // The message takes errno before the rename that puts the old store back, which could
        // overwrite it.
        error = "Unable to name the store " + target + ": " + std::strerror(errno) + "; it is kept as " + temporary;
        if (exists) std::rename(old.c_str(), target.c_str());
        return false;
    }
    // The new store already has its name, so an error in this removal does not fail the commit.
    if (exists) fs::remove_all(old, ec);
    return true;
}

void RemoveStore(const std::string& path)
{
    std::error_code ec;
    // A link to a store passes IsStore, hence the separate test; links and other folders are left
    // alone without a report.
    if (IsStore(path) && !fs::is_symlink(fs::symlink_status(path, ec))) fs::remove_all(path, ec);
}

} // namespace kestrava::zarr
