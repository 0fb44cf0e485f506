/*
 * Wraps one POSIX descriptor and turns partial or interrupted system calls into whole reads and
 * writes at given offsets. ReadAt and WriteAt loop over pread and pwrite, so no file position is
 * shared between calls. ReadAtCached serves small reads from a window that it fills through
 * ReadAt; opening, closing and writing empty that window. As even this const read changes the
 * window, concurrent calls on one object need a lock.
 */
#include "files/RandomAccessFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrava {

namespace {
// One system call moves at most this much, so a count never overflows ssize_t.
constexpr uint64_t kMaxChunk = uint64_t(1) << 30;
constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<off_t>::max());
} // namespace

TRandomAccessFile::~TRandomAccessFile() { Close(); }

bool TRandomAccessFile::Open(const std::string& path, TMode mode)
{
    Close();
    int flags = O_CLOEXEC;
    switch (mode) {
    case TMode::ReadOnly: flags |= O_RDONLY; break;
    case TMode::ReadWrite: flags |= O_RDWR; break;
    case TMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case TMode::OpenOrCreate: flags |= O_RDWR | O_CREAT; break;
    }
    do {
        fd_ = ::open(path.c_str(), flags, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        // The cause is saved first, because Close may overwrite errno. If fstat failed, st is
        // still zeroed, so the directory test is false and errno is used.
        const int reason = S_ISDIR(st.st_mode) ? EISDIR : errno;
        Close();
        errno = reason;
        return false;
    }
    return true;
}

bool TRandomAccessFile::OpenRegularForReading(const std::string& path, std::string& reason)
{
    Close();
    // Without O_NONBLOCK, opening a pipe that has no writer waits for ever.
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st {};
    const bool known = ::fstat(fd_, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        reason = known ? "it is not a regular file" : std::strerror(errno);
        Close();
        return false;
    }
    // Reads of a regular file never wait on O_NONBLOCK, but it is cleared all the same.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
}

bool TRandomAccessFile::Close()
{
    window_.clear();
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    // Forgotten even if close failed, so the descriptor is not closed a second time by the
    // destructor.
    fd_ = -1;
    return ok;
}

uint64_t TRandomAccessFile::ReadAt(uint64_t offset, void* buffer, uint64_t count) const
{
    auto* out = static_cast<char*>(buffer);
    uint64_t done = 0;
    while (fd_ >= 0 && done < count) {
        if (offset + done > kMaxOffset) break;
        const uint64_t chunk = std::min(count - done, kMaxChunk);
        const ssize_t got = ::pread(fd_, out + done, chunk, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the end of the file and a negative value an error; both end the loop with the
        // bytes gathered so far.
        if (got <= 0) break;
        done += uint64_t(got);
    }
    return done;
}

uint64_t TRandomAccessFile::ReadAtCached(uint64_t offset, void* buffer, uint64_t count) const
{
    // Subtracting instead of adding avoids overflow. With 65536 bytes held from offset 1000, a
    // read of 8 at 1100 fits, as 8 <= 65536 - 100.
    const bool inWindow = offset >= windowOffset_ && offset - windowOffset_ <= window_.size() &&
                          count <= window_.size() - (offset - windowOffset_);
    if (!inWindow) {
        if (count > kWindowBytes) return ReadAt(offset, buffer, count);
        window_.resize(kWindowBytes);
        // Shrinks the window to the bytes that arrived, so a later hit cannot return filler from
        // behind the end of the file.
        window_.resize(ReadAt(offset, window_.data(), kWindowBytes));
        windowOffset_ = offset;
        count = std::min<uint64_t>(count, window_.size());
    }
    std::memcpy(buffer, window_.data() + (offset - windowOffset_), count);
    return count;
}

bool TRandomAccessFile::WriteAt(uint64_t offset, const void* buffer, uint64_t count)
{
    window_.clear(); // a later cached read must see what was written
    const auto* in = static_cast<const char*>(buffer);
    uint64_t done = 0;
    while (done < count) {
        if (fd_ < 0 || offset + done > kMaxOffset) {
            errno = fd_ < 0 ? EBADF : EFBIG;
            return false;
        }
        const uint64_t chunk = std::min(count - done, kMaxChunk);
        const ssize_t put = ::pwrite(fd_, in + done, chunk, off_t(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for callers that report it.
            if (put == 0) errno = EIO;
            return false;
        }
        done += uint64_t(put);
    }
    return true;
}

uint64_t TRandomAccessFile::Size() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
    return uint64_t(st.st_size);
}

} // namespace kestrava
