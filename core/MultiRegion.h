// Several regions in one frame: up to eight rectangles of the field scanned
// one after another as rasters (each as an XY frame of its own would be, at
// its own pixel size), all at one pixel dwell, with the mirrors flying from
// the end of one region to the start of the next as fast as the scanner
// limits allow. Each region is an image of its own; the map places every
// sample into the images laid one after another (region r from its
// PixelOffset on).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FreeScanDrive.h"
#include "core/ScanWaveform.h"

inline constexpr int kMaxScanRegions = 8;

struct ScanRegion {
    TScanArea Area;            // um, in the field (Left, Top, Right, Bottom)
    double PixelMicrons = 1.0; // square pixels
};

struct MultiRegionRequest {
    std::vector<ScanRegion> Regions;
    // The raster every region is scanned with: line shape, edges, line rate
    // limit, channels as for an XY frame. Its area, frame size, mode and
    // focus are the regions' own or unused; the calibration, dwell and signal
    // delay are the drive's.
    ScanWaveformParams Raster;
};

struct RegionImage {
    ScanRegion Region;
    int Width = 0, Height = 0;
    int PixelOffset = 0;             // where its pixels start in the map's numbering
    std::int64_t FirstSample = 0;    // its first raster sample in the frame
    std::int64_t Samples = 0;        // its raster's samples
    std::int64_t FlyToSamples = 0;   // the move into it (from rest for the first)
};

struct MultiRegionWaveform {
    double PixelDwellTime = 0.0; // s, the same for every region
    std::vector<RegionImage> Regions;
    int ImagePixels = 0;         // all regions' pixels
    std::int64_t LeadOutSamples = 0;
    std::int64_t NumSamples = 0;
    double FrameSeconds = 0.0;
    std::vector<std::int16_t> DACBuf; // X,Y codes interleaved
    std::vector<std::int32_t> ADCMap; // pixel per sample; ImagePixels: none
    std::string ScanInfo;
};

// Builds the frame; false with the reason (and `result` untouched) for
// regions that cannot be scanned: none or more than eight, outside the
// field, overlapping, smaller than a pixel, or too many samples.
bool CreateMultiRegionWaveform(const MultiRegionRequest& request, const MirrorDrive& drive,
                               const ScanWaveformCallbacks& callbacks, MultiRegionWaveform& result,
                               std::string& error);
