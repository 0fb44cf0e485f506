// The path line scan: the mirrors follow a polyline or freehand path drawn in
// the field at a constant speed along it, one column per pixel dwell, and
// come back to its start for the next pass. The image's rows are passes
// (time), its columns are places along the path, a column pitch apart.
//
// Corners are rounded with the radius the scanner's acceleration limit asks
// for at the path speed, so both mirrors stay within their speed and
// acceleration limits everywhere; the columns are taken along the rounded
// path, and each column's place is recorded as the mirrors are sent there.
// The return to the start and the moves from and back to rest are smooth
// moves within the same limits. When the path cannot be followed at the asked
// dwell (too fast for a mirror, a corner too sharp for the room its
// neighbouring points leave), the dwell is lengthened and the notice says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FreeScanDrive.h"

struct PathScanRequest {
    std::vector<FieldPoint> Points; // um, in the field
    double PixelMicrons = 1.0;      // column pitch along the path
    int Passes = 1;                 // image rows
};

struct PathScanWaveform {
    FreeScanDwell Dwell;
    std::string Notice; // why the dwell was lengthened; empty when it was not
    int Columns = 0;    // image width
    int Passes = 0;     // image height
    int ImagePixels = 0;
    std::int64_t LeadInSamples = 0; // from rest to the first column of the first pass
    std::int64_t PassSamples = 0;   // from one pass's first column to the next's
    std::int64_t NumSamples = 0;
    double PassSeconds = 0.0;
    double PathSpeed = 0.0;       // um/s along the path
    double CornerRadius = 0.0;    // um, the rounding of every corner
    std::vector<FieldPoint> PathPoints;      // the points followed (repeats and in-line points left out)
    std::vector<FieldPoint> ColumnPositions; // um, where each column is
    std::vector<double> ColumnDistances;     // um along the path, the column axis
    std::vector<std::int16_t> DACBuf;        // X,Y codes interleaved, one pair per sample
    std::vector<std::int32_t> ADCMap;        // pixel (pass x Columns + column) per sample; ImagePixels: none
    std::string ScanInfo;                    // "... passes/s Tdwell=... us"
};

// Builds the waveform into `result`; false with the reason in `error` (and
// `result` untouched) for a path that cannot be scanned.
bool CreatePathScanWaveform(const PathScanRequest& request, const MirrorDrive& drive, PathScanWaveform& result,
                            std::string& error);

// The fastest pass the scanner limits themselves allow for this waveform's
// columns: its columns at its dwell, then the return from the last column to
// the first at the path speed, each mirror at its full acceleration the whole
// way (switched once, speed unbounded). A bound no waveform can beat.
double PathPassLowerBoundSeconds(const PathScanWaveform& waveform, const MirrorDrive& drive);
