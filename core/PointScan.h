// The point scan: a set of places in the field visited one after another,
// cycle after cycle, each held for a dwell of its own. Between points the
// mirrors jump as fast as the scanner limits allow (a smooth move from rest
// to rest); the samples taken while the mirrors settle at a point are
// marked as such and fill no pixel.
//
// The image's rows are cycles. Its columns are the dwell samples of every
// point in turn (a column per sample); PointColumnMeans makes of a row the
// layout with one column per point, each the mean of its point's samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FreeScanDrive.h"

struct ScanPoint {
    FieldPoint Position;        // um, in the field
    double DwellSeconds = 0.0;  // how long the point is sampled in each cycle
};

struct PointScanRequest {
    std::vector<ScanPoint> Points;
    int Cycles = 1;             // image rows
    double SettleSeconds = 0.0; // after each jump, sampled but left out
};

// Where one point's samples lie within a cycle.
struct PointVisit {
    std::int64_t JumpSamples = 0;   // the move from the point before
    std::int64_t SettleSamples = 0; // marked, filling no pixel
    std::int64_t DwellSamples = 0;  // one column each
    int FirstColumn = 0;
};

struct PointScanWaveform {
    FreeScanDwell Dwell; // the sample interval
    int Columns = 0;     // image width: every point's dwell samples
    int Cycles = 0;
    int ImagePixels = 0;
    std::vector<PointVisit> Visits;  // per point, in the order visited
    std::vector<int> ColumnPoint;    // the point each column belongs to
    std::int64_t LeadInSamples = 0;  // from rest to the first point's jump end
    std::int64_t CycleSamples = 0;
    std::int64_t NumSamples = 0;
    double CycleSeconds = 0.0;
    std::vector<std::uint8_t> Settling; // per sample: 1 while the mirrors settle at a point
    std::vector<std::int16_t> DACBuf;   // X,Y codes interleaved
    std::vector<std::int32_t> ADCMap;   // pixel (cycle x Columns + column) per sample; ImagePixels: none
    std::string ScanInfo;
};

bool CreatePointScanWaveform(const PointScanRequest& request, const MirrorDrive& drive, PointScanWaveform& result,
                             std::string& error);

// One row of the column-per-sample image as one value per point: the mean of
// each point's columns (rounded to the nearest).
std::vector<std::int16_t> PointColumnMeans(const PointScanWaveform& waveform, const std::int16_t* row);
