// A free scan's waveform (a path line scan's, a point scan's) in the shape the
// engine streams and places a raster in: lines of equal length, one image row
// each (a pass, a cycle), the move from rest filling whole lines before the
// first row at rest, and rest after the last row to the end of its line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ScanWaveform.h"

struct FreeScanLayout {
    std::int64_t LeadInSamples = 0; // from the waveform's first sample to its first row's
    std::int64_t RowSamples = 0;    // from one row's first sample to the next's
    int ImagePixels = 0;
    double PixelDwellTime = 0.0;
    double RowSeconds = 0.0;
    std::string ScanInfo;
    int NumPMTChannels = 1;
};

// The lines the waveform takes, and its samples once padded to them.
struct FreeScanLines {
    std::int64_t LeadInLines = 0;
    std::int64_t Lines = 0;
    std::int64_t Samples = 0;
    std::int64_t Before = 0; // rest samples put before the waveform
};
FreeScanLines FreeScanLinesOf(const FreeScanLayout& layout, std::int64_t numSamples);

// Moves the waveform's codes and map into `frame`, padded to whole lines.
void FreeScanAsFrame(const FreeScanLayout& layout, std::vector<std::int16_t>& dac, std::vector<std::int32_t>& map,
                     ScanWaveform& frame);
