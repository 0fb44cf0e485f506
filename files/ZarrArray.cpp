/*
 * Turns array metadata into ".zarray" text and back, and writes chunks into files named by their
 * index. ArrayWriter::Create must come first: it sets the folder and metadata that WriteChunk and
 * SetShape work from or, for Format 3, makes a ShardedArrayWriter to which the other calls are
 * handed on. In version 2 both chunks and metadata end in WriteFileAtomically, which renames a
 * finished temporary file over the target. Failures come back as false with a reason in the
 * caller's error string.
 */
#include "files/ZarrArray.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "files/JsonMemberText.h"
#include "files/Zarr3ArrayWriter.h"
#include "files/ZarrChunkCodec.h"

namespace kestrava::zarr {

namespace {

using nlohmann::json;

std::string DtypeText(int bytes) { return bytes == 1 ? "|u1" : "<u" + std::to_string(bytes); }

// Returns 0 for a type that is not accepted, which ParseArrayMeta turns into an error. Big-endian
// types such as ">u2" end there too.
int DtypeBytes(const std::string& dtype)
{
    if (dtype == "|u1" || dtype == "<u1") return 1;
    if (dtype == "<u2") return 2;
    if (dtype == "<u4") return 4;
    return 0;
}

std::string Errno() { return std::strerror(errno); }

bool WriteAll(int fd, const uint8_t* data, std::size_t size)
{
    // write may take only part of the data, so each pass moves on by what was taken. An
    // interrupted call is repeated, and a result of 0 counts as failure, which keeps the loop from
    // running forever.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Axis lengths must be whole numbers that an index can address.
bool ReadSizes(const json& value, const char* field, std::vector<uint64_t>& sizes, std::string& error)
{
    sizes.clear();
    if (!value.is_array() || value.empty()) {
        error = std::string("\"") + field + "\" is not a list of sizes";
        return false;
    }
    for (const json& v : value) {
        // The bound of 2^40 is inclusive, and 0 passes here; ParseArrayMeta rejects 0 for chunks
        // only, so a shape may have an empty axis. Negative numbers and fractions, even 4.0, fail
        // the unsigned test.
        if (!v.is_number_unsigned() || v.get<uint64_t>() > (uint64_t(1) << 40)) {
            error = std::string("\"") + field + "\" holds " + v.dump() + ", not a size";
            return false;
        }
        sizes.push_back(v.get<uint64_t>());
    }
    return true;
}

bool ReadCompressor(const json& doc, ArrayMeta& meta, std::string& error)
{
    const json& compressor = doc.value("compressor", json());
    // An absent member and an explicit null both arrive as null here and mean raw chunks.
    meta.Compressed = !compressor.is_null();
    if (meta.Compressed && MemberText(compressor, "id") != "blosc") {
        error = "compressor " + compressor.dump() + " is not Blosc";
        return false;
    }
    const json& filters = doc.value("filters", json());
    if (!filters.is_null() && !(filters.is_array() && filters.empty())) {
        error = "filters " + filters.dump() + " are not supported";
        return false;
    }
    return true;
}

bool ReadFillValue(const json& doc, ArrayMeta& meta, std::string& error)
{
    const json& fill = doc.value("fill_value", json());
    if (fill.is_null()) return true; // missing chunks then hold no defined value; 0 is shown
    if (!fill.is_number_unsigned()) {
        error = "fill_value " + fill.dump() + " is not a value of the array's type";
        return false;
    }
    meta.FillValue = fill.get<uint64_t>();
    return true;
}

} // namespace

uint64_t ArrayMeta::ChunkValues() const
{
    uint64_t n = 1;
    for (uint64_t c : Chunks) n *= c;
    return n;
}

std::vector<uint64_t> ArrayMeta::ChunkGrid() const
{
    std::vector<uint64_t> grid;
    // Rounds up, so a partly covered edge chunk counts: a length of 2050 with chunks of 512 gives
    // (2050 + 511) / 512 = 5. A length of 0 gives 0. Chunks must have an entry above 0 for each
    // axis, which ParseArrayMeta checks.
    for (std::size_t k = 0; k < Shape.size(); ++k) grid.push_back((Shape[k] + Chunks[k] - 1) / Chunks[k]);
    return grid;
}

std::string ArrayMetaJson(const ArrayMeta& meta)
{
    json compressor = nullptr;
    if (meta.Compressed)
        compressor = {{"id", "blosc"},
                      {"cname", kCompressorName},
                      {"clevel", kCompressionLevel},
                      {"shuffle", kByteShuffle},
                      {"blocksize", kBlockBytes}};
    const json doc = {{"zarr_format", 2},
                      {"shape", meta.Shape},
                      {"chunks", meta.Chunks},
                      {"dtype", DtypeText(meta.BytesPerValue)},
                      {"compressor", compressor},
                      {"fill_value", meta.FillValue},
                      {"order", "C"},
                      {"filters", nullptr},
                      {"dimension_separator", "/"}};
    return doc.dump(2) + "\n";
}

bool ParseArrayMeta(const std::string& text, ArrayMeta& meta, std::string& error)
{
    // With exceptions switched off, bad JSON yields a discarded value instead of a throw.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "not a JSON object";
        return false;
    }
    if (doc.value("zarr_format", json()) != 2) {
        error = "zarr_format is not 2";
        return false;
    }
    // Fields are gathered in a local copy and handed over at the end, so the caller's meta is
    // untouched when a check fails.
    ArrayMeta read;
    if (!ReadSizes(doc.value("shape", json()), "shape", read.Shape, error) ||
        !ReadSizes(doc.value("chunks", json()), "chunks", read.Chunks, error))
        return false;
    if (read.Shape.size() != read.Chunks.size()) {
        error = "shape and chunks differ in length";
        return false;
    }
    for (uint64_t c : read.Chunks) {
        if (c == 0) {
            error = "a chunk size is 0";
            return false;
        }
    }
    read.BytesPerValue = DtypeBytes(MemberText(doc, "dtype"));
    if (read.BytesPerValue == 0) {
        error = "dtype " + doc.value("dtype", json()).dump() + " is not an unsigned integer of 1, 2 or 4 bytes";
        return false;
    }
    if (MemberText(doc, "order", "C") != "C") {
        error = "order is not C";
        return false;
    }
    if (MemberText(doc, "dimension_separator", "/") != "/") {
        error = "dimension_separator is not \"/\"";
        return false;
    }
    if (!ReadCompressor(doc, read, error) || !ReadFillValue(doc, read, error)) return false;
    meta = read;
    return true;
}

std::string ChunkKey(const std::vector<uint64_t>& index)
{
    std::string key;
    for (uint64_t i : index) key += (key.empty() ? "" : "/") + std::to_string(i);
    return key;
}

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size, std::string& error)
{
    const std::filesystem::path target(path);
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // The process id keeps two processes that write the same target from sharing one temporary
    // file.
    const std::string temporary =
        (target.parent_path() / (".~" + std::to_string(getpid()) + "-" + target.filename().string())).string();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "Unable to create " + path + ": " + Errno();
        return false;
    }
    const bool written = WriteAll(fd, static_cast<const uint8_t*>(data), size);
    // The reason is taken before close, which could overwrite errno.
    const std::string reason = written ? "" : Errno();
    // close runs whether or not the write succeeded, so the descriptor is released; the rename is
    // reached only when both went well, so a failed write leaves an existing target as it was.
    if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "Unable to write " + path + ": " + (reason.empty() ? Errno() : reason);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error)
{
    return WriteFileAtomically(path, text.data(), text.size(), error);
}

bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the check
    // for a regular file then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": " + Errno();
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > maxBytes) {
        error = path + (S_ISREG(info.st_mode) ? ": larger than " + std::to_string(maxBytes) + " bytes"
                                              : " is not a regular file");
        ::close(fd);
        return false;
    }
    bytes.resize(std::size_t(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    ::close(fd);
    bytes.resize(done); // a file cut while it was read is read as far as it went
    return true;
}

bool CreateFolder(const std::string& folder, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) return true;
    error = "Unable to create " + folder + ": " + ec.message();
    return false;
}

// Defined here rather than in the header because destroying the unique_ptr needs the complete
// ShardedArrayWriter, which the header only declares.
ArrayWriter::ArrayWriter() = default;
ArrayWriter::~ArrayWriter() = default;
ArrayWriter::ArrayWriter(ArrayWriter&&) noexcept = default;
ArrayWriter& ArrayWriter::operator=(ArrayWriter&&) noexcept = default;

// Create leaves meta_ alone for version 3, so the inner writer has to be asked.
const ArrayMeta& ArrayWriter::Meta() const { return v3_ ? v3_->Meta() : meta_; }

bool ArrayWriter::Publish(std::string& error) { return !v3_ || v3_->Publish(error); }

bool ArrayWriter::Close(std::string& error) { return !v3_ || v3_->Close(error); }

bool ArrayWriter::Create(const std::string& folder, const ArrayMeta& meta, std::string& error)
{
    if (meta.Format == 3) {
        v3_ = std::make_unique<ShardedArrayWriter>();
        return v3_->Create(folder, meta, error);
    }
    if (!CreateFolder(folder, error)) return false;
    folder_ = folder;
    meta_ = meta;
    return WriteFileAtomically(folder_ + "/.zarray", ArrayMetaJson(meta_), error);
}

bool ArrayWriter::WriteChunk(const std::vector<uint64_t>& index, const void* values, std::string& error)
{
    if (v3_) return v3_->WriteChunk(index, values, error);
    const std::string key = ChunkKey(index);
    const std::size_t slash = key.find_last_of('/');
    // Only a change of folder costs a CreateFolder call: after "2/0/0", chunk "2/0/1" has the same
    // "2/0" and skips it. A one-axis key has no slash and lies directly in the array's folder.
    if (slash != std::string::npos && key.compare(0, slash, madeFolder_) != 0) {
        if (!CreateFolder(folder_ + "/" + key.substr(0, slash), error)) return false;
        madeFolder_ = key.substr(0, slash);
    }
    const std::size_t bytes = std::size_t(meta_.ChunkValues()) * std::size_t(meta_.BytesPerValue);
    if (!meta_.Compressed) return WriteFileAtomically(folder_ + "/" + key, values, bytes, error);
    // stored_ may be longer than this frame because it never shrinks, so the returned length, not
    // its size, says how much to write.
    const std::size_t stored = CompressChunk(values, bytes, std::size_t(meta_.BytesPerValue), stored_);
    if (stored == 0) {
        error = "Unable to compress chunk " + key + " of " + folder_;
        return false;
    }
    return WriteFileAtomically(folder_ + "/" + key, stored_.data(), stored, error);
}

bool ArrayWriter::SetShape(const std::vector<uint64_t>& shape, std::string& error)
{
    if (v3_) return v3_->SetShape(shape, error);
    // Chunk files keep their names, since a key depends on the index and not on the shape; only
    // the metadata is replaced.
    meta_.Shape = shape;
    return WriteFileAtomically(folder_ + "/.zarray", ArrayMetaJson(meta_), error);
}

} // namespace kestrava::zarr
