/*
 * Packs one chunk into a Blosc frame and unpacks it again, keeping nothing between calls.
 * DecompressChunk first has ReadChunkFrame check the header, then compares the decoded size with
 * the one the caller expects, and only then decodes.
 */
#include "files/ZarrChunkCodec.h"

#include <blosc.h>

namespace kestrava::zarr {

namespace {
constexpr std::size_t kHeaderBytes = BLOSC_MAX_OVERHEAD;
}

std::size_t CompressChunk(const void* data, std::size_t bytes, std::size_t typeSize, std::vector<uint8_t>& stored)
{
    // Room for the input plus the header always suffices (Blosc then stores the bytes as they are).
    if (stored.size() < bytes + kHeaderBytes) stored.resize(bytes + kHeaderBytes);
    // The context form keeps no global state, so writers on several threads never meet.
    const int size = blosc_compress_ctx(kCompressionLevel, BLOSC_SHUFFLE, typeSize, bytes, data, stored.data(),
                                        bytes + kHeaderBytes, kCompressorName, kBlockBytes, 1);
    // Blosc returns 0 or a negative number when it fails; both become 0 for the caller.
    return size > 0 ? std::size_t(size) : 0;
}

bool ReadChunkFrame(const uint8_t* stored, std::size_t storedBytes, ChunkFrame& frame, std::string& error)
{
    if (storedBytes < kHeaderBytes) {
        error = "shorter than a Blosc header (" + std::to_string(storedBytes) + " bytes)";
        return false;
    }
    std::size_t decoded = 0, compressed = 0, block = 0;
    // Validated first: the library trusts a header it is asked to decode.
    if (blosc_cbuffer_validate(stored, storedBytes, &decoded) != 0 && storedBytes >= kHeaderBytes) {
        // The sizes are read even from a rejected header to tell a cut frame from foreign data: a
        // header claiming 5000 bytes when 1000 are there is reported as truncated.
        blosc_cbuffer_sizes(stored, &decoded, &compressed, &block);
        if (compressed > storedBytes && compressed < std::size_t(BLOSC_MAX_BUFFERSIZE)) {
            error = "truncated: " + std::to_string(storedBytes) + " of " + std::to_string(compressed) + " bytes";
            return false;
        }
        error = "not a Blosc chunk";
        return false;
    }
    // Validation gave only the decoded size; the frame's own length comes from this call.
    blosc_cbuffer_sizes(stored, &decoded, &compressed, &block);
    frame = {decoded, compressed};
    return true;
}

bool DecompressChunk(const std::vector<uint8_t>& stored, std::size_t expectedBytes, std::vector<uint8_t>& decoded,
                     std::string& error)
{
    ChunkFrame frame;
    if (!ReadChunkFrame(stored.data(), stored.size(), frame, error)) return false;
    // Compared before the resize, so a wrong header cannot decide how much memory is taken.
    if (frame.DecodedBytes != expectedBytes) {
        error = "holds " + std::to_string(frame.DecodedBytes) + " bytes where the array's chunk has " +
                std::to_string(expectedBytes);
        return false;
    }
    decoded.resize(expectedBytes);
    if (expectedBytes == 0) return true;
    // Blosc returns the number of bytes decoded, so any other result means damage.
    if (blosc_decompress_ctx(stored.data(), decoded.data(), decoded.size(), 1) != int(expectedBytes)) {
        error = "damaged: it does not decode";
        return false;
    }
    return true;
}

} // namespace kestrava::zarr
