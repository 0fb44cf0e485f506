#pragma once
// Records the image file component keeps about the file it has open: the TIFF
// header and directory, one directory entry, and the Bio-Rad PIC header.

#include <array>
#include <cstdint>
#include <string>

#include "files/TiffLayout.h"

namespace kestrava {

enum class TFileType { PICFile = 0, TIFFile = 1, STKFile = 2, ICSFile = 3 };

struct TTiffHeader {
    uint16_t ByteOrder = 0;
    uint16_t Version = 0;
    uint16_t OffsetSize = 4; // width of every count, value, offset and next-directory field
    uint16_t Reserved = 0;
    uint64_t FirstIFDOffset = 0;
};

// One directory entry, held with the BigTIFF widths for both variants. Value is
// the whole field as stored, so inline data can be taken from its bytes.
struct TIFDEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint64_t Count = 0;
    uint64_t Value = 0;
};

struct TImageFileDirectory {
    uint32_t SubFileType = 0;
    uint32_t Compression = 1;
    uint32_t Photometric = 1; // 0: MinIsWhite (read inverted into its meaning), 1: MinIsBlack, 2: RGB
    uint32_t NumStrips = 0;
    uint64_t StripOffsetsPointer = 0;
    std::array<uint64_t, tiff::kMaxStrips> StripOffsets{};
    uint64_t StripByteCountsPointer = 0;
    std::array<uint64_t, tiff::kMaxStrips> StripByteCounts{};
    uint32_t RowsPerStrip = 0;
    uint32_t ResolutionUnit = 1;
    uint64_t XResolutionPointer = 0;
    uint64_t YResolutionPointer = 0;
    uint64_t SamplesPerPixelPointer = 0;
    std::string Description, DateTime, Copyright, Artist;
    int32_t PageNumber = 0;
    int32_t UIC1Tag = 0;
    int32_t UIC2Tag = 0;
    int32_t UICNumFrames = 0;
    uint64_t NextIFDOffset = 0;
};

// Bio-Rad PIC file header: 76 bytes, little-endian, in this field order.
struct TPICFileHeader {
    int16_t FrameWidth = 0;
    int16_t FrameHeight = 0;
    int16_t NumFrames = 0;
    int16_t LUT1Min = 0;
    int16_t LUT1Max = 0;
    int32_t NotesAvailable = 0;
    int16_t ByteImage = 0;
    int16_t ImageNumber = 0;
    std::array<char, 32> FileName{};
    int16_t Merged = 0;
    uint16_t LUT1Color = 0;
    int16_t Signature = 0;
    int16_t LUT2Min = 0;
    int16_t LUT2Max = 0;
    uint16_t LUT2Color = 0;
    int16_t Edited = 0;
    int16_t ILensMagnification = 0;
    float MagFactor = 0;
    std::array<uint8_t, 6> Free{};
};

} // namespace kestrava
