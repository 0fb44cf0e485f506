// Reads any input as an OME-Zarr array's ".zarray" document and one of its
// chunk files (the two parts split at the first NUL byte). Whatever the bytes,
// accepted metadata is consistent, and a chunk either decodes to exactly the
// array's chunk size or is refused with a reason.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/ZarrArray.h"
#include "files/ZarrChunkCodec.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t textBytes = split ? std::size_t(split - data) : size;
    const std::string text(reinterpret_cast<const char*>(data), textBytes);
    const std::vector<std::uint8_t> chunk(data + std::min(size, textBytes + 1), data + size);

    kestrava::zarr::ArrayMeta meta;
    std::string error;
    if (!kestrava::zarr::ParseArrayMeta(text, meta, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(meta.Shape.size() == meta.Chunks.size() && !meta.Shape.empty());
    FUZZ_CHECK(meta.BytesPerValue == 1 || meta.BytesPerValue == 2 || meta.BytesPerValue == 4);
    for (std::uint64_t c : meta.Chunks) FUZZ_CHECK(c > 0);
    // Chunk sizes are checked against the frame a reader allocates before any decode.
    const std::uint64_t expected = meta.ChunkValues() * std::uint64_t(meta.BytesPerValue);
    if (expected > (1u << 20) || meta.ChunkValues() > (1u << 20)) return 0;
    std::vector<std::uint8_t> decoded;
    if (kestrava::zarr::DecompressChunk(chunk, std::size_t(expected), decoded, error))
        FUZZ_CHECK(decoded.size() == expected);
    else
        FUZZ_CHECK(!error.empty());
    return 0;
}
