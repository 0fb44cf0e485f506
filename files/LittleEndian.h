#pragma once
// Little-endian number packing for the image file formats. Every format the
// component writes or reads is little-endian, whatever the host is, so fields are
// assembled byte by byte instead of copied from structs.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrava::le {

inline uint64_t Get(const uint8_t* p, std::size_t width)
{
    uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}
inline uint16_t Get16(const uint8_t* p) { return uint16_t(Get(p, 2)); }
inline uint32_t Get32(const uint8_t* p) { return uint32_t(Get(p, 4)); }
inline uint64_t Get64(const uint8_t* p) { return Get(p, 8); }

inline void Put(uint8_t* p, uint64_t v, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Appends a number of the given width to a growing byte block.
inline void Append(std::vector<uint8_t>& out, uint64_t v, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace kestrava::le
