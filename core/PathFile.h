// A scan path in a file, as `acquire --path FILE` and the API take it: JSON,
// either a list of [x, y] points in micrometres of the field (origin at its
// top-left corner, x to the right, y down), or an object with that list as
// "points" and, optionally, the column pitch along the path as "pixel_um".
#pragma once

#include <string>
#include <vector>

#include "core/MirrorMove.h"

struct ScanPathFile {
    std::vector<FieldPoint> Points;
    double PixelMicrons = 0; // 0: not given
};

// The path in JSON text; false with the reason for text that is not one.
bool ParseScanPath(const std::string& json, ScanPathFile& path, std::string& error);

// The same from a file (a regular file of at most 16 MiB).
bool ReadScanPathFile(const std::string& fileName, ScanPathFile& path, std::string& error);

// A point scan's points in a file, as `acquire --points FILE` takes them: a
// list of [x, y, dwell_us] (micrometres of the field, the dwell in
// microseconds), or an object with that list as "points" (whose dwell may
// then be left out, and "dwell_us" gives it for all).
struct ScanPointsFile {
    std::vector<FieldPoint> Places;
    std::vector<double> DwellSeconds;
};
bool ParseScanPoints(const std::string& json, ScanPointsFile& points, std::string& error);
bool ReadScanPointsFile(const std::string& fileName, ScanPointsFile& points, std::string& error);
