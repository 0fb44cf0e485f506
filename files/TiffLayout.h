#pragma once
// The fixed layout of the TIFF files the component writes, and the plain
// arithmetic behind it: where each frame block lies, how a frame is cut into
// strips and how a resolution becomes a rational. Kept free of file access so it
// can be checked and reused by the writer, the STK variant and the limits checks.

#include <cstdint>
#include <string>

namespace kestrava::tiff {

// Field types of directory entries.
enum : uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kSByte = 6,
    kUndefined = 7,
    kSShort = 8,
    kSLong = 9,
    kSRational = 10,
    kFloat = 11,
    kDouble = 12,
    kIfd = 13,
    kLong8 = 16,
    kSLong8 = 17,
    kIfd8 = 18,
};

// Tags the component writes or reads.
enum : uint16_t {
    kNewSubfileType = 254,
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kImageDescription = 270,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfiguration = 284,
    kTileWidth = 322,
    kTileLength = 323,
    kResolutionUnit = 296,
    kPageNumber = 297,
    kDateTime = 306,
    kSampleFormat = 339,
    kArtist = 315,
    kCopyright = 33432,
    kUIC1Tag = 33628,
    kUIC2Tag = 33629,
    kIJMetadataByteCounts = 50838,
    kIJMetadata = 50839,
};

constexpr uint16_t kLittleEndianMark = 0x4949; // "II"
constexpr uint16_t kClassicVersion = 42;
constexpr uint16_t kBigTiffVersion = 43;

constexpr uint64_t kFirstDirectoryOffset = 16;
// A frame block: its directory, then the values area, then the pixels.
constexpr uint64_t kValuesAreaStart = 2008;
constexpr uint64_t kValuesAreaSize = 7200;
constexpr uint64_t kBlockOverhead = kValuesAreaStart + kValuesAreaSize; // 9208
constexpr uint64_t kClassicLimit = 4294967295ull;

constexpr uint64_t kMaxStripBytes = 4000000;
constexpr uint32_t kMaxStrips = 1000;
constexpr uint32_t kMaxEntries = 100;
constexpr uint32_t kMaxValues = 100;
constexpr int32_t kMaxFrames = 1000001;

// Width in bytes of one element of a field type; 0 for types the reader does not know.
uint32_t ElementSize(uint16_t type);

// Offset of frame k's block (k from 1) for frames of frameBytes bytes.
inline uint64_t FrameBlockOffset(uint64_t k, uint64_t frameBytes)
{
    return kFirstDirectoryOffset + (k - 1) * (frameBytes + kBlockOverhead);
}

// Past-the-end offset of frame k's pixels: where the next block begins.
inline uint64_t FrameBlockEnd(uint64_t k, uint64_t frameBytes)
{
    return kFirstDirectoryOffset + k * (frameBytes + kBlockOverhead);
}

// BigTIFF is chosen when the expected file would not be addressable with 32 bits.
inline bool NeedsBigTiff(uint64_t frameBytes, int64_t numFramesExpected)
{
    const uint64_t frames = numFramesExpected > 0 ? uint64_t(numFramesExpected) : 0;
    return (frameBytes + kBlockOverhead) * frames + kFirstDirectoryOffset > kClassicLimit;
}

// Strips of whole rows, each at most kMaxStripBytes; the last takes the remainder.
struct TStripPlan {
    uint64_t StripBytes = 0; // size of every strip but possibly the last
    uint32_t NumStrips = 0;
    uint32_t RowsPerStrip = 0;
    uint64_t SizeOf(uint32_t strip, uint64_t frameBytes) const
    {
        return strip + 1 < NumStrips ? StripBytes : frameBytes - StripBytes * (NumStrips - 1);
    }
};

// False (with the reason) when a row is wider than a strip may be or the frame
// would need more strips than a directory holds.
bool PlanStrips(uint64_t frameBytes, uint64_t rowBytes, TStripPlan& plan, std::string& reason);

// Bytes the out-of-line values of one directory take in its values area.
uint64_t ValuesAreaBytes(uint32_t componentsPerPixel, bool bigTiff, uint32_t numStrips, uint64_t numStkPlanes);

// Largest number of STK planes whose pairs still fit in the values area.
uint64_t MaxStkPlanes(uint32_t componentsPerPixel, uint32_t numStrips);

struct TRational {
    uint32_t Numerator = 0;
    uint32_t Denominator = 1;
};

// Denominator 1 for (nearly) whole numbers, 100000 otherwise. Values that a 32-bit
// rational cannot hold are clamped rather than left to an undefined conversion:
// not finite or not positive gives 0/1, too large gives the largest numerator.
TRational EncodeRational(double x);
double DecodeRational(uint32_t numerator, uint32_t denominator);

// TIFF ResolutionUnit code for the component's unit text, and back.
uint16_t ResolutionUnitCode(const std::string& unit);
std::string ResolutionUnitText(uint32_t code);

} // namespace kestrava::tiff
