#pragma once
// One chunk of a Zarr array as it lies on the disk: Blosc-framed, zstd inside,
// with the bytes of each value shuffled so that the high bytes of 16-bit
// pixels (mostly alike) compress together. Plain functions over bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrava::zarr {

// Compresses `bytes` values of `typeSize` bytes each into a Blosc frame at the
// start of `stored`, and returns the frame's length (0: it failed). `stored` is
// grown as needed and never shrunk, so a writer that keeps it allocates once.
std::size_t CompressChunk(const void* data, std::size_t bytes, std::size_t typeSize, std::vector<uint8_t>& stored);

// What a Blosc frame's 16-byte header says: the bytes it decodes to and its own length.
struct ChunkFrame {
    std::size_t DecodedBytes = 0;
    std::size_t StoredBytes = 0;
};
// False when the header is not a Blosc header or the frame is shorter than it says.
bool ReadChunkFrame(const uint8_t* stored, std::size_t storedBytes, ChunkFrame& frame, std::string& error);

// Decodes a stored chunk into exactly `expectedBytes`; false with a reason when
// the frame is damaged, truncated or decodes to another size.
bool DecompressChunk(const std::vector<uint8_t>& stored, std::size_t expectedBytes, std::vector<uint8_t>& decoded,
                     std::string& error);

// The compressor entry of an array's metadata that these functions honour.
inline constexpr const char* kCompressorName = "zstd";
inline constexpr int kCompressionLevel = 1;
inline constexpr int kByteShuffle = 1;
// Blosc compresses a chunk in blocks of this many bytes. Its own choice for
// zstd at level 1 is 32 KiB, where zstd spends much of its time starting each
// block afresh; with blocks of 1 MiB it runs about a sixth faster and finds the
// repeats of a dark background across more rows (5.05:1 instead of 4.68:1 on
// the simulated specimen). A reader needs no setting: each frame names its
// block size.
inline constexpr std::size_t kBlockBytes = 1024 * 1024;

} // namespace kestrava::zarr
