// What the acquire command checks before it scans, so a long scan is never
// thrown away at the end: the files its export will write can be written
// (the folder exists and takes new files, the names are free or may be
// replaced), and the regions it will zoom into lie inside the frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ExportFileNames.h"
#include "core/ScanSession.h"

// Exists: a file or store of the name is there and may not be replaced.
enum class OutputCheck { Writable, UsageError, NotWritable, Exists };

// The files the export of a scan with these settings will write.
ExportLayout PlannedExportLayout(const ScanSettings& settings, TImageMode mode);

// The files the export of the last scan's stored sections writes.
ExportLayout LastScanLayout(const ScanSession& session, const ScanSettings& settings);

// How a face tells its user to let an export replace a file.
inline constexpr const char* kOverwriteOption = "add --overwrite to replace it";

// Whether `outputFile` (the --out name) and the export files can be written;
// if not, why (naming the file or folder and the reason; a file that exists
// gets `howToReplace`).
OutputCheck CheckOutputs(const std::string& outputFile, const std::vector<std::string>& files, bool overwrite,
                         std::string& reason, const std::string& howToReplace = kOverwriteOption);

// The same for an OME-Zarr store (a folder): the folder it goes in takes new
// entries, and an entry of its name is a store that may be replaced.
OutputCheck CheckStoreOutput(const std::string& store, bool overwrite, std::string& reason,
                             const std::string& howToReplace = kOverwriteOption);

// Where a store cut short is kept: "cells.ome.zarr" gives "cells.partial.ome.zarr",
// or "cells.partial-2.ome.zarr", "-3", ... when that name is taken.
std::string PartialStoreName(const std::string& store, const std::function<bool(const std::string&)>& exists);

// Whether the file systems of the export (the folder of `outputFile`) and of
// the raw section file have room for a scan whose sections hold `sectionBytes`
// of pixels: the raw file grows to hold them, and a TIFF export writes at least
// as much again (both count where they share a file system). A compressed
// store's size cannot be known before: `exportCounts` false leaves it out. If
// not, why.
bool RoomForSections(const std::string& outputFile, const std::string& rawFile, std::uint64_t sectionBytes,
                     bool exportCounts, std::string& reason);

// Whether a zoom region (image pixels, inclusive) lies inside a frame of this
// size; if not, why, with the allowed ranges.
bool RegionInsideFrame(const ImageSelection& region, int frameWidth, int frameHeight, std::string& reason);
