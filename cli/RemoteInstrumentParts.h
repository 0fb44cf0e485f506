// What every face that serves the API does the same way with the instrument:
// the lasers as clients see and change them, and the export of the last scan
// through the File menu's export, checked first as the acquire command checks.
#pragma once

#include <string>
#include <vector>

#include "core/ScanSession.h"
#include "devices/LaserUnit.h"
#include "remote/RemoteEngine.h"

std::vector<LaserState> LaserStatesOf(const TLaser& laser);
bool ChangeLaserOf(TLaser& laser, const LaserChange& change, std::string& error);

// Writes the stored sections of the last scan: TIFF files, or one OME-Zarr
// store when `outputFile` ends in ".ome.zarr"; refuses a folder that does not
// take new files, and files or a store that exist unless `overwrite`.
ExportOutcome ExportLastScan(const ScanSession& session, const ScanSettings& settings, const std::string& outputFile,
                    bool overwrite, std::vector<std::string>& files, std::string& error);
