/*
 * Writes a shard's chunks into one of two hidden files and turns that file into the shard through
 * a hard link and a rename. Add readies the active copy, appends the chunk and records its place;
 * Publish writes the index behind the chunks and swaps the copies' roles. index_ and dataEnd_
 * describe one layout shared by both copies, and a copy's DataEnd tells how much of it that copy
 * holds, so catching up means copying only the tail. Nothing here locks, so calls on one shard
 * must not overlap.
 */
#include "files/Zarr3ShardFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kestrava::zarr {

namespace {

std::string ErrnoText() { return std::strerror(errno); }

// pwrite may store less than asked, so the loop goes on from where it stopped.
bool WriteAt(int fd, const uint8_t* data, std::size_t size, uint64_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// Copies [offset, offset + length) of one file to the same place in another:
// inside the kernel where it can, through a buffer where it cannot.
bool CopyRange(int from, int to, uint64_t offset, uint64_t length)
{
    // copy_file_range moves both offsets itself, so the buffered loop resumes exactly where the
    // kernel's copy ended.
    loff_t in = loff_t(offset), out = loff_t(offset);
    while (length > 0) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, std::size_t(length), 0);
        if (n < 0 && errno == EINTR) continue;
        // Not yet a failure: the second loop tries the rest, and a real fault shows there.
        if (n <= 0) break;
        length -= uint64_t(n);
    }
    std::vector<uint8_t> buffer(std::size_t(std::min<uint64_t>(length, 1 << 20)));
    while (length > 0) {
        const ssize_t n = ::pread(from, buffer.data(), std::size_t(std::min<uint64_t>(length, buffer.size())), in);
        if (n < 0 && errno == EINTR) continue;
        // Reading 0 bytes means the source ends too early; without this test the loop would never
        // finish.
        if (n <= 0 || !WriteAt(to, buffer.data(), std::size_t(n), uint64_t(out))) return false;
        in += n;
        out += n;
        length -= uint64_t(n);
    }
    return true;
}

// The name stays in the shard's own folder because link and rename work only within one file
// system. For process 71, "c/2/0" with ".a" gives "c/2/.~71-0.a".
std::string HiddenBeside(const std::string& path, const std::string& suffix)
{
    const std::filesystem::path p(path);
    return (p.parent_path() / (".~" + std::to_string(getpid()) + "-" + p.filename().string() + suffix)).string();
}

} // namespace

// Every index entry starts as not stored, and no file is made until the first Add.
ShardFile::ShardFile(std::string path, uint64_t chunks, bool checksum)
    : path_(std::move(path)), checksum_(checksum), index_(std::size_t(chunks))
{
    copies_[0].Path = HiddenBeside(path_, ".a");
    copies_[1].Path = HiddenBeside(path_, ".b");
}

// Does not publish: chunks added since the last Publish are lost. A published shard stays, as its
// own name still links to the file.
ShardFile::~ShardFile()
{
    for (Copy& copy : copies_) {
        if (copy.Fd < 0) continue;
        ::close(copy.Fd);
        ::unlink(copy.Path.c_str());
    }
}

bool ShardFile::Open(Copy& copy, std::string& error)
{
    if (copy.Fd >= 0) return true;
    copy.Fd = ::open(copy.Path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The file was just emptied, so CatchUp must copy from its start.
    copy.DataEnd = 0;
    if (copy.Fd >= 0) return true;
    error = "Unable to create " + copy.Path + ": " + ErrnoText();
    return false;
}

// The chunks the copy lacks come from the shard as published (this writer's
// other copy, or the shard left by an earlier Close).
bool ShardFile::CatchUp(Copy& copy, std::string& error)
{
    if (copy.DataEnd >= dataEnd_) return true;
    // After Close published_ is -1, and the shard is opened by its name instead. If the published
    // copy holds 300 bytes and this one 200, only bytes 200 to 299 are copied.
    const bool own = published_ >= 0 && copies_[published_].Fd >= 0;
    const int from = own ? copies_[published_].Fd : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool copied = from >= 0 && CopyRange(from, copy.Fd, copy.DataEnd, dataEnd_ - copy.DataEnd);
    // Taken before the close, which may change errno.
    const std::string reason = ErrnoText();
    if (!own && from >= 0) ::close(from);
    if (!copied) {
        error = "Unable to copy the chunks of " + path_ + ": " + reason;
        return false;
    }
    copy.DataEnd = dataEnd_;
    return true;
}

// Moves the chunks in use, in the order they lie, down over the unused bytes
// before them: each lands at or below where it was, so none is overwritten
// before it moves. The other copy's layout is then another; it takes this one
// whole when it next takes chunks.
bool ShardFile::Compact(Copy& copy, std::string& error)
{
    std::vector<ShardEntry*> inUse;
    for (ShardEntry& entry : index_)
        if (entry.Stored()) inUse.push_back(&entry);
    std::sort(inUse.begin(), inUse.end(), [](const ShardEntry* a, const ShardEntry* b) { return a->Offset < b->Offset; });
    std::vector<uint8_t> chunk;
    uint64_t end = 0;
    for (ShardEntry* entry : inUse) {
        if (entry->Offset != end) {
            // Read whole before it is written, as the new place may overlap the old one.
            chunk.resize(std::size_t(entry->Bytes));
            if (::pread(copy.Fd, chunk.data(), chunk.size(), off_t(entry->Offset)) != ssize_t(chunk.size()) ||
                !WriteAt(copy.Fd, chunk.data(), chunk.size(), end)) {
                error = "Unable to rewrite " + copy.Path + ": " + ErrnoText();
                return false;
            }
            entry->Offset = end;
        }
        end += entry->Bytes;
    }
    dataEnd_ = copy.DataEnd = end;
    unusedBytes_ = 0;
    copies_[1 - active_].DataEnd = 0;
    return true;
}

bool ShardFile::Add(uint64_t ordinal, const uint8_t* data, std::size_t bytes, std::string& error)
{
    if (ordinal >= index_.size()) {
        error = "No chunk " + std::to_string(ordinal) + " in shard " + path_;
        return false;
    }
    Copy& copy = copies_[active_];
    if (!Open(copy, error) || !CatchUp(copy, error)) return false;
    // The old entry is cleared first so that Compact leaves its bytes out. With three chunks of
    // 100 bytes and one stored again and again, the third time finds 300 unused against 200 in
    // use; Compact then leaves 200 bytes, and the new chunk lands there.
    if (index_[std::size_t(ordinal)].Stored()) {
        unusedBytes_ += index_[std::size_t(ordinal)].Bytes;
        index_[std::size_t(ordinal)] = {};
        if (unusedBytes_ > dataEnd_ - unusedBytes_ && !Compact(copy, error)) return false;
    }
    if (!WriteAt(copy.Fd, data, bytes, dataEnd_)) {
        error = "Unable to write " + copy.Path + ": " + ErrnoText();
        return false;
    }
    // Recorded only once the bytes are written, so no entry points at a failed write.
    index_[std::size_t(ordinal)] = {dataEnd_, bytes};
    dataEnd_ += bytes;
    copy.DataEnd = dataEnd_;
    changed_ = true;
    return true;
}

bool ShardFile::Publish(std::string& error)
{
    if (!changed_) return true;
    Copy& copy = copies_[active_];
    const std::vector<uint8_t> index = EncodeShardIndex(index_, checksum_);
    // The cut removes what an earlier, longer layout left behind, since readers look for the index
    // at the very end of the file.
    if (!WriteAt(copy.Fd, index.data(), index.size(), dataEnd_) ||
        ::ftruncate(copy.Fd, off_t(dataEnd_ + index.size())) != 0) {
        error = "Unable to write the index of " + path_ + ": " + ErrnoText();
        return false;
    }
    // The name is replaced in one step: a reader opens the old shard or the new one.
    const std::string link = HiddenBeside(path_, ".link");
    ::unlink(link.c_str());
    if (::link(copy.Path.c_str(), link.c_str()) != 0 || std::rename(link.c_str(), path_.c_str()) != 0) {
        error = "Unable to name the shard " + path_ + ": " + ErrnoText();
        ::unlink(link.c_str());
        return false;
    }
    // Roles change only after the rename; if a step above fails, changed_ stays set and a later
    // Publish tries again.
    published_ = active_;
    active_ = 1 - active_;
    changed_ = false;
    return true;
}

bool ShardFile::Close(std::string& error)
{
    if (!Publish(error)) return false;
    for (Copy& copy : copies_) {
        if (copy.Fd < 0) continue;
        ::close(copy.Fd);
        ::unlink(copy.Path.c_str());
        copy.Fd = -1;
        copy.DataEnd = 0;
    }
    // index_ and dataEnd_ are kept, as they still describe the file under the shard's name.
    published_ = -1;
    return true;
}

} // namespace kestrava::zarr
