// Replacing a file so that a crash, a full disk or a failed write during a
// save leaves the last good copy: the bytes go to a temporary file in the same
// folder, are flushed to the disk, and only then take the target's name.
// This is the platform seam for durable writes (POSIX here).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

// Writes size bytes as the whole new content of path. On failure returns
// false, leaves any existing file untouched, removes the temporary file and
// puts a reason naming the file into reason. An existing target keeps its
// permissions; a symbolic link is followed and the file it names replaced.
bool SafeWriteFile(const std::string& path, const void* data, std::size_t size, std::string& reason);

bool SafeWriteFile(const QString& path, const QByteArray& bytes, QString& reason);

// For writers that need the file itself (random access, several calls): write to
// TemporaryNameBeside(target), then CommitTemporary. The temporary name lies in
// the folder of the file the target names (a link's target) and keeps the
// target's extension, so the writer picks the same format from it. Empty when
// the target exists and is not a regular file (a device, a pipe, a folder): such
// an entry is never replaced, so the writer then opens the target itself.
// Stale temporaries of the target (RemoveStaleTemporaries) are removed first.
std::string TemporaryNameBeside(const std::string& target);
// Flushes the finished temporary file to the disk and gives it the target's name,
// replacing any file there (keeping that file's permissions). On failure returns
// false with a reason naming the target, and removes the temporary file.
bool CommitTemporary(const std::string& temporary, const std::string& target, std::string& reason);
// Whether the folder of `target` takes a new file under the longest name a
// temporary for it can get: one is created and removed at once. This is what a
// look at the folder alone cannot tell: a name too long for the file system, a
// file system that takes no files (/proc), one mounted read-only. False with
// the reason, naming the target.
bool FolderTakesFileBeside(const std::string& target, std::string& reason);
// Removes the temporary files TemporaryNameBeside made for this target in runs
// that ended before committing them (killed, or the machine went down): those
// whose process no longer runs. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& target);
