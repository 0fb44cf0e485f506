// Reads any input as a Zarr version 3 array's "zarr.json" and the array's
// first shard (the two parts split at the first NUL byte), through the
// store's chunk reader. Whatever the bytes, every chunk of the shard either
// reads as exactly one chunk of values (decoded, or the fill value with a
// note) or fails with a reason, and the check of the array names a problem
// or none without fault.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/Zarr3Metadata.h"
#include "files/ZarrArrayReader.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrava::zarr;
    const std::uint8_t* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t textBytes = split ? std::size_t(split - data) : size;
    ArrayMeta meta;
    std::string error;
    if (!ParseArrayMetaV3(std::string(reinterpret_cast<const char*>(data), textBytes), meta, error)) return 0;
    // A reader refuses chunks of more than a frame; these bounds keep each input quick.
    const std::uint64_t chunkBytes = meta.ChunkValues() * std::uint64_t(meta.BytesPerValue);
    if (meta.ChunkValues() > (1u << 20) || chunkBytes > (1u << 20) || ChunksInShard(meta) > 4096) return 0;
    uint64_t grid = 1;
    for (uint64_t g : meta.ChunkGrid()) grid *= std::max<uint64_t>(g, 1);
    if (grid > 4096) return 0;

    const std::string folder = "/tmp/kestrava-fuzz-" + std::to_string(getpid()) + ".zarr";
    const std::vector<std::uint64_t> first(meta.Shape.size(), 0);
    const std::string key = ChunkKeyV3(first);
    std::filesystem::create_directories(folder + "/" + key.substr(0, key.find_last_of('/')));
    if (FILE* file = std::fopen((folder + "/" + key).c_str(), "wb")) {
        const std::size_t from = std::min(size, textBytes + 1);
        if (size > from) std::fwrite(data + from, 1, size - from, file);
        std::fclose(file);
    }
    ArrayReader reader;
    reader.Open(folder, "fuzz", meta);
    const std::vector<std::uint64_t> per = ChunksPerShard(meta);
    std::vector<std::uint64_t> index(per.size(), 0);
    std::vector<std::uint8_t> values;
    std::vector<std::string> notes;
    for (uint64_t n = 0; n < ChunksInShard(meta); ++n) {
        uint64_t rest = n;
        for (std::size_t k = per.size(); k-- > 0;) {
            index[k] = rest % per[k];
            rest /= per[k];
        }
        error.clear();
        if (reader.Load(index, values, notes, error))
            FUZZ_CHECK(values.size() == chunkBytes);
        else
            FUZZ_CHECK(!error.empty());
    }
    reader.Check(20);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
