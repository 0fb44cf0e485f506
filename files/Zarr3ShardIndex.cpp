/*
 * Converts a shard's table of chunk places to bytes and back, guarded by a CRC-32C. Both
 * directions take the length from ShardIndexBytes and build numbers by shifts, so the result does
 * not depend on the machine's byte order. Decoding checks lengths, then the checksum, then each
 * entry, since every step relies on the one before.
 */
#include "files/Zarr3ShardIndex.h"

#include <array>

namespace kestrava::zarr {

namespace {

constexpr std::size_t kEntryBytes = 16;

// Each element is the remainder of one byte value, worked out bit by bit, so that Crc32c needs one
// lookup per byte.
std::array<uint32_t, 256> CrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1; // the reflected Castagnoli polynomial
        table[n] = c;
    }
    return table;
}

void PutLittle64(uint8_t* at, uint64_t value)
{
    for (int k = 0; k < 8; ++k) at[k] = uint8_t(value >> (8 * k));
}

uint64_t GetLittle64(const uint8_t* at)
{
    uint64_t value = 0;
    for (int k = 7; k >= 0; --k) value = (value << 8) | at[k];
    return value;
}

} // namespace

// Starts from all ones and inverts at the end, as CRC-32C prescribes: "123456789" gives
// 0xE3069283, and no bytes give 0.
uint32_t Crc32c(const uint8_t* data, std::size_t size)
{
    static const std::array<uint32_t, 256> table = CrcTable();
    uint32_t crc = ~0u;
    for (std::size_t k = 0; k < size; ++k) crc = table[(crc ^ data[k]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Four chunks with a checksum take 4 * 16 + 4 = 68 bytes.
uint64_t ShardIndexBytes(uint64_t chunks, bool checksum) { return chunks * kEntryBytes + (checksum ? 4 : 0); }

std::vector<uint8_t> EncodeShardIndex(const std::vector<ShardEntry>& entries, bool checksum)
{
    std::vector<uint8_t> bytes(std::size_t(ShardIndexBytes(entries.size(), checksum)));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        PutLittle64(bytes.data() + k * kEntryBytes, entries[k].Offset);
        PutLittle64(bytes.data() + k * kEntryBytes + 8, entries[k].Bytes);
    }
    if (checksum) {
        // Covers the entries only, not the four bytes that hold it.
        const uint32_t crc = Crc32c(bytes.data(), entries.size() * kEntryBytes);
        for (int k = 0; k < 4; ++k) bytes[entries.size() * kEntryBytes + std::size_t(k)] = uint8_t(crc >> (8 * k));
    }
    return bytes;
}

// `entries` is replaced only when the whole index is sound.
bool DecodeShardIndex(const uint8_t* index, std::size_t indexBytes, uint64_t chunks, bool checksum,
                      uint64_t shardBytes, uint64_t indexOffset, std::vector<ShardEntry>& entries,
                      std::string& error)
{
    const uint64_t expected = ShardIndexBytes(chunks, checksum);
    // The second test keeps the subtraction in the third from wrapping.
    if (indexBytes != expected || shardBytes < expected || indexOffset > shardBytes - expected) {
        error = "the shard of " + std::to_string(shardBytes) + " bytes is too short for its index of " +
                std::to_string(expected) + " bytes";
        return false;
    }
    const std::size_t tableBytes = std::size_t(chunks) * kEntryBytes;
    if (checksum) {
        uint32_t stored = 0;
        for (int k = 3; k >= 0; --k) stored = (stored << 8) | index[tableBytes + std::size_t(k)];
        if (stored != Crc32c(index, tableBytes)) {
            error = "the shard's index fails its checksum";
            return false;
        }
    }
    std::vector<ShardEntry> read(std::size_t(chunks), ShardEntry{});
    for (std::size_t k = 0; k < read.size(); ++k) {
        ShardEntry& e = read[k];
        e.Offset = GetLittle64(index + k * kEntryBytes);
        e.Bytes = GetLittle64(index + k * kEntryBytes + 8);
        // An entry with only one field all ones counts as stored and fails the range check below.
        if (!e.Stored()) continue;
        // Within the shard, and either wholly before or wholly after the index.
        const bool inside = e.Offset <= shardBytes && e.Bytes <= shardBytes - e.Offset;
        // With a 68-byte index at 300, a chunk at 200 may have 100 bytes but not 101. The sum may
        // wrap for huge values, but those already fail `inside`, which subtracts instead.
        const bool clearOfIndex = e.Offset + e.Bytes <= indexOffset || e.Offset >= indexOffset + expected;
        if (!inside || !clearOfIndex) {
            error = "the shard's index places chunk " + std::to_string(k) + " at bytes " + std::to_string(e.Offset) +
                    " + " + std::to_string(e.Bytes) + ", outside the shard's " + std::to_string(shardBytes) +
                    " bytes of chunks";
            return false;
        }
    }
    entries.swap(read);
    return true;
}

} // namespace kestrava::zarr
