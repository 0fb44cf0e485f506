// What the soak tests share: the small fast frame they scan, and the raw
// section file read straight from its documented layout, independent of the
// program's own reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScanSettings;

// The fast scan at its smallest sensible size: the settings dialog's shortest
// line (100 pixels) and `lines` lines, so a frame lasts a tick or two.
void UseSmallFastFrames(ScanSettings& settings, int lines);

struct RawFileHeader {
    std::int32_t numSections = 0, numChannels = 0, frameWidth = 0, frameHeight = 0;
    double zStep = 0.0;
};

// The header fields of the raw section file; false if it cannot be read.
bool ReadRawFileHeader(const std::string& path, RawFileHeader& header);

// Section `section` of channel `channel`, located from the header alone;
// empty if the file is too short or cannot be read.
std::vector<std::int16_t> ReadRawFileBlock(const std::string& path, int section, int channel);

// Index of the first sample where a and b differ, or -1 when they are equal
// (different lengths differ at the shorter length).
long FirstDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b);
