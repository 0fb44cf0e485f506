// What the acquire command checks before it scans, so a long scan is never
// thrown away at the end: the files its export will write can be written
// (the folder exists and takes new files, the names are free or may be
// replaced), and the regions it will zoom into lie inside the frame.
#pragma once

#include <string>
#include <vector>

#include "core/ExportFileNames.h"
#include "core/ScanSession.h"

enum class OutputCheck { Writable, UsageError, NotWritable };

// The files the export of a scan with these settings will write.
ExportLayout PlannedExportLayout(const ScanSettings& settings, TImageMode mode);

// The files the export of the last scan's stored sections writes.
ExportLayout LastScanLayout(const ScanSession& session, const ScanSettings& settings);

// Whether `outputFile` (the --out name) and the export files can be written;
// if not, why (naming the file or folder and the reason).
OutputCheck CheckOutputs(const std::string& outputFile, const std::vector<std::string>& files, bool overwrite,
                         std::string& reason);

// Whether a zoom region (image pixels, inclusive) lies inside a frame of this
// size; if not, why, with the allowed ranges.
bool RegionInsideFrame(const ImageSelection& region, int frameWidth, int frameHeight, std::string& reason);
