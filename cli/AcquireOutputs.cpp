/*
 * Answers, before a scan starts, whether its results can be written, and puts the reason into
 * words when they cannot. A layout planned from the settings describes the files to expect, and
 * their names then go through the checks of folder, existing entries and longest name. A store has
 * a check of its own because it is a folder, not a file. Room is judged per file system, since the
 * export and the raw section file may share one. No state is kept between calls, so an answer
 * holds only for the moment it is given.
 */
#include "cli/AcquireOutputs.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/Formatted.h"
#include "core/RawSectionStore.h"
#include "files/SafeFileWrite.h"
#include "files/ZarrStoreFolder.h"

// Normalises a copy, so the caller's channel selection stays as it was. A channel keeps its own
// index in its name: with 0 and 2 enabled after normalising, the names are PMT0 and PMT2.
ExportLayout PlannedExportLayout(const ScanSettings& settings, TImageMode mode)
{
    ScanSettings normalised = settings;
    NormalisePMTSelection(normalised);
    ExportLayout layout;
    for (int n = 0; n < MaxChannels; ++n) {
        if (normalised.PMT[n].Enabled) layout.ChannelNames.push_back("PMT" + std::to_string(n));
    }
    layout.NumSections = TraitsOf(mode).SectionPerFrame ? settings.NumZSections : 1;
    layout.MultiPage = settings.SaveAsMultipageTIFF;
    layout.ImageJHyperstack = settings.SaveAsImageJHyperstack;
    return layout;
}

namespace {

QFileInfo Info(const std::string& path) { return QFileInfo(QString::fromStdString(path)); }

bool FolderTakesFiles(const std::string& folder, std::string& reason)
{
    // An empty folder stands for the current one: it is tested as "." and shown as "./".
    const std::string shown = folder.empty() ? "./" : folder;
    const QFileInfo info = Info(folder.empty() ? "." : folder);
    if (!info.exists()) {
        reason = "Unable to create files in " + shown + ": No such file or directory";
        return false;
    }
    if (!info.isDir()) {
        reason = "Unable to create files in " + shown + ": Not a directory";
        return false;
    }
    // Creating an entry in a folder takes both write and search permission, so lacking either
    // refuses it.
    if (access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
        reason = "Unable to create files in " + shown + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

OutputCheck CheckOutputs(const std::string& outputFile, const std::vector<std::string>& files, bool overwrite,
                         std::string& reason, const std::string& howToReplace)
{
    // A folder given as the file name is a mistake in the option itself, so it is tested first and
    // gets its own result.
    if (Info(outputFile).isDir()) {
        reason = "--out " + outputFile + " names a folder; give a file name such as " + outputFile + "/image.tif";
        return OutputCheck::UsageError;
    }
    if (!FolderTakesFiles(FolderOf(outputFile), reason)) return OutputCheck::NotWritable;
    for (const std::string& file : files) {
        const QFileInfo info = Info(file);
        // QFileInfo follows links, so a dangling link does not exist yet is still a link. It goes
        // on to the next test and is refused even with overwrite, while a link to a regular file
        // counts as that file.
        if (!info.exists() && !info.isSymLink()) continue;
        if (!info.isFile()) {
            reason = "Unable to replace " + file + ": it is not a regular file";
            return OutputCheck::NotWritable;
        }
        if (!overwrite) {
            reason = "File " + file + " already exists; " + howToReplace;
            return OutputCheck::Exists;
        }
    }
    // The folder's file system must take a file of the longest name the export writes.
    const auto longest = std::max_element(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return NameOf(a).size() < NameOf(b).size();
    });
    // With no files there is no longest name, and this probe is skipped.
    if (longest != files.end() && !FolderTakesFileBeside(*longest, reason)) return OutputCheck::NotWritable;
    return OutputCheck::Writable;
}

OutputCheck CheckStoreOutput(const std::string& store, bool overwrite, std::string& reason,
                             const std::string& howToReplace)
{
    if (!FolderTakesFiles(FolderOf(store), reason) || !FolderTakesFileBeside(store, reason))
        return OutputCheck::NotWritable;
    const QFileInfo info = Info(store);
    if (!info.exists() && !info.isSymLink()) return OutputCheck::Writable;
    // Overwriting does not help here: a link is refused even when it points to a store, so that
    // only a real store is ever replaced.
    if (info.isSymLink() || !kestrava::zarr::IsStore(store)) {
        reason = "Unable to replace " + store + ": it is not an OME-Zarr store";
        return OutputCheck::NotWritable;
    }
    if (overwrite) return OutputCheck::Writable;
    reason = "File " + store + " already exists; " + howToReplace;
    return OutputCheck::Exists;
}

std::string PartialStoreName(const std::string& store, const std::function<bool(const std::string&)>& exists)
{
    // The ending is cut off by length without being compared, so the caller must pass a name that
    // has it.
    constexpr std::size_t kEnding = 9; // ".ome.zarr"
    const std::string stem = store.substr(0, store.size() - kEnding) + ".partial";
    const std::string ending = store.substr(store.size() - kEnding);
    for (long long n = 1;; ++n) {
        const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ending;
        if (!exists(name)) return name;
    }
}

namespace {

struct FileSystemRoom {
    std::uint64_t freeBytes = 0;
    dev_t device = 0;
};

bool RoomOf(const std::string& folder, FileSystemRoom& room)
{
    struct statvfs space {};
    struct stat info {};
    const std::string path = folder.empty() ? "." : folder;
    if (statvfs(path.c_str(), &space) != 0 || stat(path.c_str(), &info) != 0) return false;
    // f_bavail counts the blocks open to ordinary users in units of f_frsize; widening before
    // multiplying keeps the product in 64 bits.
    room.freeBytes = std::uint64_t(space.f_bavail) * space.f_frsize;
    room.device = info.st_dev;
    return true;
}

std::string Mebibytes(std::uint64_t bytes) { return Formatted("%.1f MiB", double(bytes) / (1024.0 * 1024.0)); }

} // namespace

bool RoomForSections(const std::string& outputFile, const std::string& rawFile, std::uint64_t sectionBytes,
                     bool exportCounts, std::string& reason)
{
    FileSystemRoom out, raw;
    // Where the room cannot be known, the export's own write says what is wrong.
    if (!RoomOf(FolderOf(outputFile), out) || !RoomOf(FolderOf(rawFile), raw)) return true;
    // The raw file is never truncated: only what lies beyond its end is new.
    struct stat rawInfo {};
    const std::uint64_t rawNow = stat(rawFile.c_str(), &rawInfo) == 0 ? std::uint64_t(rawInfo.st_size) : 0;
    const std::uint64_t rawEnd = kRawSectionHeaderSize + sectionBytes;
    // The comparison keeps the unsigned subtraction from wrapping when the raw file is already
    // long enough.
    const std::uint64_t rawGrowth = rawEnd > rawNow ? rawEnd - rawNow : 0;
    const bool shared = out.device == raw.device;
    // For 100 MiB of sections and a raw file of 40 MiB, the growth is 60 MiB plus the header. On a
    // shared file system a TIFF export therefore needs 160 MiB plus the header here; on separate
    // ones it needs 100 MiB here and the growth is checked below.
    const std::uint64_t outNeeds = (exportCounts ? sectionBytes : 0) + (shared ? rawGrowth : 0);
    if (out.freeBytes < outNeeds) {
        const std::string folder = FolderOf(outputFile).empty() ? "./" : FolderOf(outputFile);
        reason = "Not enough room for the scan's images in " + folder + ": " + Mebibytes(out.freeBytes) +
                 " free, at least " + Mebibytes(outNeeds) + " needed" +
                 (shared ? " (the export and the raw section file " + rawFile + ")" : "");
        return false;
    }
    if (!shared && raw.freeBytes < rawGrowth) {
        reason = "Not enough room for the raw section file " + rawFile + ": " + Mebibytes(raw.freeBytes) +
                 " free, at least " + Mebibytes(rawGrowth) + " needed";
        return false;
    }
    return true;
}

bool RegionInsideFrame(const ImageSelection& region, int frameWidth, int frameHeight, std::string& reason)
{
    // The edges are inclusive, so in a 512 pixel wide frame a right edge of 511 passes and 512
    // does not. Left and top are not compared, so they must already be non-negative and not beyond
    // right and bottom.
    if (region.right < frameWidth && region.bottom < frameHeight) return true;
    reason = Formatted("--zoom %d,%d,%d,%d lies outside the %d x %d frame: L and R must lie from 0 to %d, T and B "
                       "from 0 to %d",
                       region.left, region.top, region.right, region.bottom, frameWidth, frameHeight, frameWidth - 1,
                       frameHeight - 1);
    return false;
}

ExportLayout LastScanLayout(const ScanSession& session, const ScanSettings& settings)
{
    // Channels and section count come from what the session holds, not from the settings, which
    // may have changed since the scan; only the file form follows the settings.
    ExportLayout layout;
    for (int ch = 0; ch < session.NumChannels(); ++ch) layout.ChannelNames.push_back(session.ChannelName(ch));
    layout.NumSections = session.SectionsAvailable();
    layout.MultiPage = settings.SaveAsMultipageTIFF;
    layout.ImageJHyperstack = settings.SaveAsImageJHyperstack;
    return layout;
}
