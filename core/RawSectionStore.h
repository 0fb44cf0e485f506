// The raw section file: every completed frame is kept as one section of the
// current image or stack, so stack sections survive while later ones are
// acquired, the user can page back through them and the export can read them.
//
// Layout, little-endian: a 4828-byte header (section count, channel count,
// frame width and height, zoom level, the 100-level zoom stack as six doubles
// each, the Z step), then image blocks of FrameWidth x FrameHeight signed
// 16-bit values, block (section k, channel ch) at
// 4828 + (k x channels + ch) x pixels x 2. The file is never truncated: blocks
// beyond the header's section count are left-overs of earlier scans. The
// acquisition records of the sections are found through a locator after the
// last section's blocks (RawSectionRecords.h); saving or loading a section
// costs the same however many the file holds.
#pragma once

#include "core/AcquisitionRecord.h"
#include "core/ScanLimits.h"
#include "core/ScanWaveformTypes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct RawSectionHeader {
    int32_t NumSections = 0; // sections stored for the current scan
    int32_t NumPMTChannels = 0;
    int32_t FrameWidth = 0;
    int32_t FrameHeight = 0;
    int32_t iScanZoom = 0;
    std::array<TScanArea, kNumScanAreaLevels> ScanArea{};
    double ZStep = 0.0; // µm between sections
};

inline constexpr uint64_t kRawSectionHeaderSize = 4828;

// Byte offset of the block of (section, channel); 64-bit so files beyond
// 4 GiB are addressed correctly.
uint64_t RawSectionBlockOffset(int64_t section, int64_t numChannels, int64_t channel, int64_t frameWidth,
                               int64_t frameHeight);

// Where the blocks of `section` end, or false if that lies beyond any file.
bool RawSectionEnd(const RawSectionHeader& header, int64_t section, uint64_t& end);

// Copies n pixel values as the file stores them: negative ones as 0.
void CopyNonNegative(const int16_t* from, int16_t* to, uint64_t n);

// Writes the header, the channel images as section `iSection` (negative
// pixel values are stored as 0) and the section's acquisition record, keeping
// the records of the sections before it. images[ch] must hold at least
// FrameWidth x FrameHeight values for every ch below header.NumPMTChannels.
// `plannedSections`, the sections a stack will hold (0: not known), places
// the records where no later section's blocks reach.
// Returns false with a reason in `error` if anything could not be written.
bool SaveRawImage(const std::string& fileName, int iSection, const RawSectionHeader& header,
                  std::span<const int16_t* const> images, const AcquisitionRecord& record, std::string& error,
                  int plannedSections = 0);
// The same with the record the header implies.
bool SaveRawImage(const std::string& fileName, int iSection, const RawSectionHeader& header,
                  std::span<const int16_t* const> images, std::string& error);

struct RawSection {
    RawSectionHeader Header;
    std::vector<std::vector<int16_t>> Images; // one per channel, FrameWidth x FrameHeight
    AcquisitionRecord Record;                 // stored, or derived from the header
    bool RecordStored = false;                // false: derived (a file from before records)
    std::string RecordDamage;                 // why a record the file keeps was not read; empty: none
};

// Reads section `iSection` and the header. On failure returns false with a
// reason in `error` and leaves `section` untouched, so the caller keeps its
// images and geometry. The header is checked (channels 1..4, positive
// geometry, a zoom level inside the stack, a section count that covers the
// request, a file long enough for the section) before anything is allocated.
bool LoadRawImage(const std::string& fileName, int iSection, RawSection& section, std::string& error);
