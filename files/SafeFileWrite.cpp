#include "files/SafeFileWrite.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrorText(const std::string& what, const std::string& path)
{
    const int error = errno;
    return what + " " + path + ": " + std::strerror(error);
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save really replaces: the target of a symbolic link, so the
// link itself survives.
std::string ResolvedTarget(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A new file of a name no one else uses, beside the target; created with the
// umask applied like any new file.
int CreateTemporary(const std::string& target, std::string& tempPath)
{
    const std::string folder = FolderOf(target);
    const std::string base = target.substr(target.find_last_of('/') + 1);
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "/." + base + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(seed());
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// Makes the rename itself durable. Some file systems cannot sync a folder;
// the data is already in place then, so that is not a failure.
void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

} // namespace

bool SafeWriteFile(const std::string& path, const void* data, std::size_t size, std::string& reason)
{
    if (path.empty()) {
        reason = "No file name given";
        return false;
    }
    const std::string target = ResolvedTarget(path);
    std::string tempPath;
    const int fd = CreateTemporary(target, tempPath);
    if (fd < 0) {
        reason = ErrorText("Unable to create a file beside", path);
        return false;
    }
    struct stat existing {};
    bool ok = true;
    if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) fchmod(fd, existing.st_mode & 07777);
    if (!WriteAll(fd, static_cast<const char*>(data), size)) {
        reason = ErrorText("Unable to write", path);
        ok = false;
    } else if (fsync(fd) != 0) {
        reason = ErrorText("Unable to flush", path);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        reason = ErrorText("Unable to write", path);
        ok = false;
    }
    if (ok && rename(tempPath.c_str(), target.c_str()) != 0) {
        reason = ErrorText("Unable to replace", path);
        ok = false;
    }
    if (!ok) {
        unlink(tempPath.c_str());
        return false;
    }
    SyncFolder(FolderOf(target));
    return true;
}

// Only a regular file may be replaced by renaming another over it: a device, a
// pipe or a folder of that name is no file to replace (renaming over a device
// node would remove the device).
bool ReplaceableByRename(const std::string& resolved)
{
    struct stat info {};
    return lstat(resolved.c_str(), &info) != 0 ? errno == ENOENT : S_ISREG(info.st_mode);
}

namespace {

// Hidden, and unique to this process and `unique`; the name ends as the target's.
std::string TemporaryNameFor(const std::string& resolved, unsigned unique)
{
    const std::string base = resolved.substr(resolved.find_last_of('/') + 1);
    return FolderOf(resolved) + "/.~" + std::to_string(getpid()) + "-" + std::to_string(unique) + "-" + base;
}

} // namespace

std::string TemporaryNameBeside(const std::string& target)
{
    const std::string resolved = ResolvedTarget(target);
    if (!ReplaceableByRename(resolved)) return {};
    // What an earlier run that was killed left of this file goes before a new one is made.
    RemoveStaleTemporaries(target);
    std::random_device seed;
    return TemporaryNameFor(resolved, seed());
}

bool FolderTakesFileBeside(const std::string& target, std::string& reason)
{
    const std::string resolved = ResolvedTarget(target);
    // The longest name TemporaryNameBeside gives: the largest number it draws.
    const std::string probe = TemporaryNameFor(resolved, std::random_device::max());
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        reason = ErrorText("Unable to create", target);
        return false;
    }
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
    }
    return true;
}

namespace {

// The process of a temporary name ".~PID-RANDOM-base" for `base`; 0 when the
// name is not one.
pid_t TemporaryOwner(const std::string& name, const std::string& base)
{
    if (name.rfind(".~", 0) != 0 || name.size() <= base.size() + 2 ||
        name.compare(name.size() - base.size(), base.size(), base) != 0)
        return 0;
    const std::string middle = name.substr(2, name.size() - base.size() - 2); // "PID-RANDOM-"
    const std::size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || middle.back() != '-') return 0;
    const std::string digits = middle.substr(0, dash) + middle.substr(dash + 1, middle.size() - dash - 2);
    if (digits.find_first_not_of("0123456789") != std::string::npos || dash > 9) return 0;
    return static_cast<pid_t>(std::stol(middle.substr(0, dash)));
}

bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

} // namespace

int RemoveStaleTemporaries(const std::string& target)
{
    const std::string resolved = ResolvedTarget(target);
    const std::string folder = FolderOf(resolved);
    const std::string base = resolved.substr(resolved.find_last_of('/') + 1);
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        const pid_t owner = TemporaryOwner(name, base);
        if (owner <= 0 || owner == getpid() || ProcessRuns(owner)) continue;
        struct stat info {};
        const std::string path = folder + "/" + name;
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && unlink(path.c_str()) == 0) ++removed;
    }
    closedir(listing);
    return removed;
}

bool CommitTemporary(const std::string& temporary, const std::string& target, std::string& reason)
{
    const std::string resolved = ResolvedTarget(target);
    bool ok = true;
    const int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (!ReplaceableByRename(resolved)) {
        errno = EEXIST;
        reason = "Unable to replace " + target + ": it is not a regular file";
        ok = false;
    } else if (fd < 0) {
        reason = ErrorText("Unable to write", target);
        ok = false;
    } else {
        struct stat existing {};
        if (stat(resolved.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) fchmod(fd, existing.st_mode & 07777);
        // A full disk can surface only here, when the file system places the data.
        if (fsync(fd) != 0) {
            reason = ErrorText("Unable to write", target);
            ok = false;
        }
    }
    if (fd >= 0) close(fd);
    if (ok && rename(temporary.c_str(), resolved.c_str()) != 0) {
        reason = ErrorText("Unable to replace", target);
        ok = false;
    }
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(FolderOf(resolved));
    return true;
}

bool SafeWriteFile(const QString& path, const QByteArray& bytes, QString& reason)
{
    std::string why;
    const QByteArray nativePath = QFile::encodeName(path);
    const bool ok = SafeWriteFile(nativePath.toStdString(), bytes.constData(), std::size_t(bytes.size()), why);
    if (!ok) reason = QFile::decodeName(QByteArray::fromStdString(why));
    return ok;
}
