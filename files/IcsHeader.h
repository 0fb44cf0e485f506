#pragma once
// The text header of an ICS image (".ics", data in the ".ids" file beside it):
// the lists after its keys, and the layout of the samples in the data file that
// they describe. A plain function of the header text, so it can be tested and
// fuzzed without files.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

constexpr std::size_t kMaxIcsListValues = 19;
constexpr uint64_t kMaxIcsDimensions = 11;

// Values after the first occurrence of key, each ended by a tab or the line end,
// at most limit of them; empty when the key does not occur.
std::vector<std::string> ReadICSTexts(std::string_view key, std::string_view header,
                                      std::size_t limit = kMaxIcsListValues);
std::vector<double> ReadICSDecimals(std::string_view key, std::string_view header,
                                    std::size_t limit = kMaxIcsListValues);

// Where the samples of each frame lie in the data file. Frames run over channels
// first, then over every other dimension (t, z, ...) in the order the header lists them.
struct TIcsLayout {
    uint32_t Bits = 0;           // 8 or 16
    uint32_t BytesPerSample = 0; // 1 or 2
    uint32_t Width = 0, Height = 0, Channels = 1;
    uint64_t XStride = 0, YStride = 0, ChannelStride = 0; // bytes between neighbours
    std::vector<uint64_t> RestSizes, RestStrides;
    uint64_t NumFrames = 0;
    uint64_t DataBytes = 0;                    // the data file's length the sizes call for
    uint32_t SignificantBits = 0;              // 0 when the header gives none
    bool HasX = false, HasY = false;           // the x and y dimensions are listed
    bool XLabelled = false, YLabelled = false; // parameter columns labelled x and y
    double XScale = 1, YScale = 1;
    std::string XUnit, TimeUnit;
    std::vector<double> TimeValues;

    // Byte offset in the data file of the first sample of frame k (from 0).
    uint64_t FrameOrigin(uint64_t k) const;
    // Bytes one row occupies in the data file, from its first sample to its last.
    uint64_t RowSpan() const { return (uint64_t(Width) - 1) * XStride + BytesPerSample; }
};

// False with a reason for headers that lack the layout keys, an x or y dimension or
// a sample size of 8 or 16 bits, list more than 11 dimensions, or whose sizes overflow.
bool ParseIcsHeader(std::string_view header, TIcsLayout& layout, std::string& reason);

} // namespace kestrava
