#pragma once
// A file reached by positioned reads and writes with 64-bit offsets. This is the
// only place that talks to the operating system's file calls, so the image
// formats above it deal in offsets and byte counts only.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrava {

class TRandomAccessFile {
public:
    // OpenOrCreate keeps what an existing file holds (nothing is truncated).
    enum class TMode { ReadOnly, ReadWrite, Create, OpenOrCreate };

    TRandomAccessFile() = default;
    ~TRandomAccessFile();
    TRandomAccessFile(const TRandomAccessFile&) = delete;
    TRandomAccessFile& operator=(const TRandomAccessFile&) = delete;

    // Create replaces any file of that name. False when the file cannot be opened
    // (errno says why; a folder gives EISDIR).
    bool Open(const std::string& path, TMode mode);
    // For reading a file whose name comes from another file (an ICS header names
    // its data file): anything but a regular file is refused without waiting (a
    // pipe would block the open, a device the reads). False with the reason.
    bool OpenRegularForReading(const std::string& path, std::string& reason);
    // False when the operating system reports that buffered data could not be kept.
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Reads up to count bytes; returns how many arrived (fewer at the end of the file
    // or on an error).
    uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t count) const;
    bool ReadExactAt(uint64_t offset, void* buffer, uint64_t count) const
    {
        return ReadAt(offset, buffer, count) == count;
    }
    // As ReadAt, through a 64 KiB read-ahead window: for the many small reads of
    // directories and tag values, which would otherwise cost one system call each.
    uint64_t ReadAtCached(uint64_t offset, void* buffer, uint64_t count) const;
    // Writes all count bytes or reports false (errno says why).
    bool WriteAt(uint64_t offset, const void* buffer, uint64_t count);
    // Current length in bytes; 0 for files without a length.
    uint64_t Size() const;

private:
    static constexpr uint64_t kWindowBytes = 64 * 1024;
    int fd_ = -1;
    mutable std::vector<uint8_t> window_;
    mutable uint64_t windowOffset_ = 0;
};

} // namespace kestrava
