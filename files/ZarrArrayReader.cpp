/*
 * Loads single chunks by index, or inspects a whole array without decoding it. Open must come
 * first, as it supplies the folder and metadata. Load reads either a chunk's own file or, through
 * LoadFromShard, a byte range inside a shard, and both paths leave the stored bytes in stored_ for
 * Decode. The shard index read last and the shards already noted are kept between loads. Check
 * goes over the chunk grid on its own, reading headers and shard indexes afresh without touching
 * that state.
 */
#include "files/ZarrArrayReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "files/Zarr3Metadata.h"
#include "files/ZarrChunkCodec.h"

namespace kestrava::zarr {

namespace {

constexpr std::size_t kFrameHeaderBytes = 16;
// Load and LoadFromShard add this to the decoded chunk size to cap what they read: a chunk of
// 524288 bytes may take up to 525312 on the disk.
constexpr std::size_t kMaxFrameOverhead = 1024; // what Blosc may add to a chunk it cannot shrink

// Reads exactly size bytes or fails: reaching the end of the file early returns false, unlike
// ReadWholeFile, which accepts a shorter result.
bool ReadAt(int fd, uint8_t* data, std::size_t size, uint64_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// What is wrong with a chunk's stored bytes, from their length and header alone; empty when nothing.
std::string StoredChunkProblem(const uint8_t* head, std::size_t headBytes, uint64_t length, std::size_t bytes,
                               bool compressed)
{
    if (!compressed) return length == bytes ? "" : "of the wrong length";
    std::string reason;
    ChunkFrame frame;
    // Passes the full stored length once the header is there, although head holds only its 16
    // bytes; a shorter chunk passes the few bytes it has.
    if (!ReadChunkFrame(head, headBytes < kFrameHeaderBytes ? headBytes : std::size_t(length), frame, reason))
        return reason;
    if (frame.StoredBytes > length) return "truncated: " + std::to_string(length) + " of " + std::to_string(frame.StoredBytes) + " bytes";
    return frame.DecodedBytes == bytes ? "" : "of the wrong size";
}

std::string FileChunkProblem(const std::string& path, std::size_t bytes, bool compressed, uint64_t fill)
{
    std::error_code ec;
    const uint64_t length = std::filesystem::file_size(path, ec);
    if (ec) {
        // Check recognises an absent chunk by this text beginning with "missing", so the two must
        // stay in step.
        if (ec == std::errc::no_such_file_or_directory)
            return "missing (reads as the fill value " + std::to_string(fill) + ")";
        return ec.message();
    }
    uint8_t head[kFrameHeaderBytes] = {};
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(head), sizeof head);
    return StoredChunkProblem(head, std::size_t(file.gcount()), length, bytes, compressed);
}

std::string Joined(const std::vector<uint64_t>& index)
{
    return ChunkKey(index);
}

// Every index of a grid, in C order.
template <typename Visit>
void ForEachIndex(const std::vector<uint64_t>& grid, Visit visit)
{
    // A grid with an axis of 0 gives a total of 0, so nothing is visited and the division below
    // never meets a 0.
    uint64_t total = 1;
    for (uint64_t g : grid) total *= g;
    std::vector<uint64_t> index(grid.size(), 0);
    for (uint64_t n = 0; n < total; ++n) {
        uint64_t rest = n;
        // Splits n into one digit per axis, the last axis changing fastest. For a grid of {2, 3},
        // n = 4 gives 4 % 3 = 1 for the last axis, then 4 / 3 = 1 for the first: {1, 1}.
        for (std::size_t k = grid.size(); k-- > 0;) {
            index[k] = rest % grid[k];
            rest /= grid[k];
        }
        if (!visit(index)) return;
    }
}

} // namespace

void ArrayReader::Open(std::string folder, std::string storeName, const ArrayMeta& meta)
{
    folder_ = std::move(folder);
    storeName_ = std::move(storeName);
    meta_ = meta;
    // Shards are remembered by key alone, and another array can use the same keys, so both
    // memories are emptied here.
    shard_ = {};
    notedShards_.clear();
}

std::string ArrayReader::ChunkFileKey(const std::vector<uint64_t>& index) const
{
    return meta_.Format == 3 ? ChunkKeyV3(index) : ChunkKey(index);
}

void ArrayReader::Fill(std::vector<uint8_t>& values) const
{
    const std::size_t bytes = std::size_t(meta_.ChunkValues()) * std::size_t(meta_.BytesPerValue);
    values.resize(bytes);
    // Lays the fill value out low byte first, as stored values are: 0x0102 in 2 bytes repeats as
    // 02 01 02 01.
    for (std::size_t k = 0; k < bytes; ++k) values[k] = uint8_t(meta_.FillValue >> (8 * (k % meta_.BytesPerValue)));
}

// stored_ holds the chunk's bytes as stored.
bool ArrayReader::Decode(const std::string& name, std::vector<uint8_t>& values, std::string& error)
{
    const std::size_t bytes = std::size_t(meta_.ChunkValues()) * std::size_t(meta_.BytesPerValue);
    std::string reason;
    if (meta_.Compressed) {
        if (!DecompressChunk(stored_, bytes, values, reason)) {
            error = name + " of " + storeName_ + " is " + reason;
            return false;
        }
        return true;
    }
    if (stored_.size() != bytes) {
        error = name + " of " + storeName_ + " holds " + std::to_string(stored_.size()) + " of " +
                std::to_string(bytes) + " bytes";
        return false;
    }
    // Swapping hands over the buffer without a copy; stored_ gets the caller's old one, which the
    // next load resizes before use.
    values.swap(stored_);
    return true;
}

bool ArrayReader::Load(const std::vector<uint64_t>& index, std::vector<uint8_t>& values,
                       std::vector<std::string>& notes, std::string& error)
{
    // Set before anything can fail, so LastFound still says Chunk after a false return; it tells
    // something only when Load succeeded.
    lastFound_ = Found::Chunk;
    if (!meta_.Shard.empty()) return LoadFromShard(index, values, notes, error);
    const std::string key = ChunkFileKey(index);
    const std::size_t bytes = std::size_t(meta_.ChunkValues()) * std::size_t(meta_.BytesPerValue);
    const std::string path = folder_ + "/" + key;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        Fill(values);
        lastFound_ = Found::Missing;
        notes.push_back("chunk " + key + " is missing: read as the fill value " + std::to_string(meta_.FillValue));
        return true;
    }
    std::string reason;
    if (!ReadWholeFile(path, bytes + kMaxFrameOverhead, stored_, reason)) {
        error = "chunk " + key + " of " + storeName_ + ": " + reason;
        return false;
    }
    return Decode("chunk " + key, values, error);
}

// Splits each axis into a shard and a place within it, then folds the places into one C-order
// position. With 4 x 4 chunks per shard, index {5, 2} lies in shard {1, 0} at places 1 and 2, so
// ordinal = 1 * 4 + 2 = 6.
void ArrayReader::ShardIndexOf(const std::vector<uint64_t>& index, std::vector<uint64_t>& shard,
                               uint64_t& ordinal) const
{
    const std::vector<uint64_t> per = ChunksPerShard(meta_);
    shard.resize(index.size());
    ordinal = 0;
    for (std::size_t k = 0; k < index.size(); ++k) {
        shard[k] = index[k] / per[k];
        ordinal = ordinal * per[k] + index[k] % per[k];
    }
}

ArrayReader::Shard ArrayReader::ReadShard(const std::string& key) const
{
    Shard shard;
    shard.Key = key;
    const std::string path = folder_ + "/" + key;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // An absent file is an ordinary state, so Present stays false; another failure to open
        // marks the shard as present but damaged.
        if (errno != ENOENT) {
            shard.Present = true;
            shard.Damage = std::strerror(errno);
        }
        return shard;
    }
    shard.Present = true;
    struct stat info {};
    const uint64_t chunks = ChunksInShard(meta_);
    const uint64_t indexBytes = ShardIndexBytes(chunks, meta_.IndexChecksum);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        shard.Damage = "not a regular file";
    } else {
        shard.Bytes = uint64_t(info.st_size);
        // The index lies at the start or in the last bytes: in a file of 1000 bytes, an index of
        // 260 begins at 740. A file shorter than its index is read from 0, since the subtraction
        // would wrap around.
        const uint64_t at = meta_.IndexAtStart || shard.Bytes < indexBytes ? 0 : shard.Bytes - indexBytes;
        std::vector<uint8_t> index(std::size_t(std::min(indexBytes, shard.Bytes)));
        if (!ReadAt(fd, index.data(), index.size(), at))
            shard.Damage = "its index cannot be read";
        else
            DecodeShardIndex(index.data(), index.size(), chunks, meta_.IndexChecksum, shard.Bytes, at, shard.Entries,
                             shard.Damage);
    }
    ::close(fd);
    return shard;
}

bool ArrayReader::LoadFromShard(const std::vector<uint64_t>& index, std::vector<uint8_t>& values,
                                std::vector<std::string>& notes, std::string& error)
{
    std::vector<uint64_t> shardIndex;
    uint64_t ordinal = 0;
    ShardIndexOf(index, shardIndex, ordinal);
    const std::string key = ChunkKeyV3(shardIndex);
    // Only a change of shard reads an index, so loads that stay within one shard reuse it. A
    // missing or damaged shard is remembered in the same way.
    if (shard_.Key != key) shard_ = ReadShard(key);
    const std::string fill = std::to_string(meta_.FillValue);
    if (!shard_.Present || !shard_.Damage.empty()) {
        Fill(values);
        lastFound_ = shard_.Present ? Found::Unreadable : Found::Missing;
        if (std::find(notedShards_.begin(), notedShards_.end(), key) == notedShards_.end()) {
            notedShards_.push_back(key);
            notes.push_back("shard " + key + (shard_.Present ? " is damaged (" + shard_.Damage + ")" : " is missing") +
                            ": its chunks read as the fill value " + fill);
        }
        return true;
    }
    // With Damage empty, the entries are taken to cover the whole shard, in the order ShardIndexOf
    // counts them.
    const ShardEntry& entry = shard_.Entries[std::size_t(ordinal)];
    const std::string name = "chunk " + Joined(index) + " (shard " + key + ")";
    if (!entry.Stored()) {
        Fill(values);
        lastFound_ = Found::Missing;
        notes.push_back(name + " is missing: read as the fill value " + fill);
        return true;
    }
    const std::size_t bytes = std::size_t(meta_.ChunkValues()) * std::size_t(meta_.BytesPerValue);
    if (entry.Bytes > bytes + kMaxFrameOverhead) {
        error = name + " of " + storeName_ + " holds " + std::to_string(entry.Bytes) + " bytes, more than a chunk of " +
                std::to_string(bytes);
        return false;
    }
    stored_.resize(std::size_t(entry.Bytes));
    const std::string path = folder_ + "/" + key;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const bool read = fd >= 0 && ReadAt(fd, stored_.data(), stored_.size(), entry.Offset);
    if (fd >= 0) ::close(fd);
    if (!read) {
        error = name + " of " + storeName_ + " cannot be read";
        return false;
    }
    return Decode(name, values, error);
}

void ArrayReader::CheckShard(const std::vector<uint64_t>& shardIndex, std::vector<std::string>& problems,
                             std::size_t& count, std::size_t maxLines, const ChunkTest& neverWritten) const
{
    const auto problem = [&](const std::string& line) {
        if (++count <= maxLines) problems.push_back(line);
    };
    const std::string key = ChunkKeyV3(shardIndex);
    const Shard shard = ReadShard(key);
    const std::string fill = std::to_string(meta_.FillValue);
    if (!shard.Present || !shard.Damage.empty()) {
        problem("Shard " + key + ": " + (shard.Present ? "damaged: " + shard.Damage : "missing") +
                " (its chunks read as the fill value " + fill + ")");
        return;
    }
    const std::vector<uint64_t> per = ChunksPerShard(meta_), grid = meta_.ChunkGrid();
    const std::size_t bytes = std::size_t(meta_.ChunkValues()) * std::size_t(meta_.BytesPerValue);
    const int fd = ::open((folder_ + "/" + key).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    std::vector<uint64_t> chunk(per.size());
    uint64_t ordinal = 0;
    ForEachIndex(per, [&](const std::vector<uint64_t>& inner) {
        // ordinal must advance for each inner index, including those skipped below, or later
        // chunks would be matched with the wrong entries. ForEachIndex runs in the same C order as
        // ShardIndexOf: with 4 x 4 chunks per shard, shard {1, 0} and inner {1, 2} give chunk {5,
        // 2} and entry 6.
        const ShardEntry& entry = shard.Entries[std::size_t(ordinal++)];
        for (std::size_t k = 0; k < per.size(); ++k) chunk[k] = shardIndex[k] * per[k] + inner[k];
        // A shard at the edge may reach past the grid: with 10 chunks on an axis and 4 per shard,
        // the third shard spans 8 to 11, but 10 and 11 do not exist.
        for (std::size_t k = 0; k < per.size(); ++k)
            if (chunk[k] >= grid[k]) return true; // beyond the array's shape: never read
        const std::string name = "Chunk " + Joined(chunk) + " (shard " + key + "): ";
        if (!entry.Stored()) {
            if (!neverWritten || !neverWritten(chunk)) problem(name + "missing (reads as the fill value " + fill + ")");
            return true;
        }
        uint8_t head[kFrameHeaderBytes] = {};
        // A chunk smaller than a header is read only to its own end, so a neighbour's bytes are
        // not taken for its header.
        const std::size_t headBytes = std::size_t(std::min<uint64_t>(entry.Bytes, sizeof head));
        const std::string why = fd >= 0 && ReadAt(fd, head, headBytes, entry.Offset)
                                    ? StoredChunkProblem(head, headBytes, entry.Bytes, bytes, meta_.Compressed)
                                    : "cannot be read";
        if (!why.empty()) problem(name + why);
        return true;
    });
    if (fd >= 0) ::close(fd);
}

std::vector<std::string> ArrayReader::Check(std::size_t maxLines, const ChunkTest& neverWritten) const
{
    std::vector<std::string> problems;
    std::size_t count = 0;
    const std::size_t bytes = std::size_t(meta_.ChunkValues()) * std::size_t(meta_.BytesPerValue);
    if (meta_.Shard.empty()) {
        ForEachIndex(meta_.ChunkGrid(), [&](const std::vector<uint64_t>& index) {
            const std::string problem =
                FileChunkProblem(folder_ + "/" + ChunkFileKey(index), bytes, meta_.Compressed, meta_.FillValue);
            const bool expected = neverWritten && problem.rfind("missing", 0) == 0 && neverWritten(index);
            if (!problem.empty() && !expected && ++count <= maxLines)
                problems.push_back("Chunk " + ChunkKey(index) + ": " + problem);
            return true;
        });
    } else {
        std::vector<uint64_t> shards = meta_.ChunkGrid();
        const std::vector<uint64_t> per = ChunksPerShard(meta_);
        // Turns chunks per axis into shards per axis, rounding up: 10 chunks at 4 per shard give
        // (10 + 3) / 4 = 3.
        for (std::size_t k = 0; k < shards.size(); ++k) shards[k] = (shards[k] + per[k] - 1) / per[k];
        ForEachIndex(shards, [&](const std::vector<uint64_t>& shard) {
            CheckShard(shard, problems, count, maxLines, neverWritten);
            return true;
        });
    }
    // maxLines limits the problem lines only, so this closing line comes on top of them.
    if (count > maxLines) problems.push_back("... " + std::to_string(count - maxLines) + " more chunks with problems");
    return problems;
}

} // namespace kestrava::zarr
