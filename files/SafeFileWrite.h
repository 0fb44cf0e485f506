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
