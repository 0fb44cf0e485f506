// What a user is told when a scan ends: how it ended and what was kept
// ("Stopped: 3 of 20 sections kept"), with the fault's cause when there was one.
#pragma once

#include <string>
#include <vector>

#include "core/ScanModes.h"
#include "core/ScanSession.h"

// `sectionsRequested` counts the sections of a stack; a mode of one image per
// scan says whether its image was kept. A scan a remote client started says so.
std::string ScanEndLine(const ScanOutcome& outcome, const ScanModeTraits& mode, int sectionsRequested, bool remote);

// "File saved: cells.PMT0.ome.tif, cells.PMT1.ome.tif" (names without their folder,
// which is named once at the end, "in /data/today").
std::string SavedFilesLine(const std::vector<std::string>& files);
