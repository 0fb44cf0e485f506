// The lasers the program drives through lines of the board, as the acquisition
// record names them: those switched on, with their intensities.
#pragma once

#include <vector>

#include "core/AcquisitionRecord.h"
#include "core/ScanSettings.h"

class TLaser;

// Laser i has an on/off line or an intensity output chosen.
bool LaserHasLine(const TLaser& laser, int i);

// The lasers with a line that are on, with their intensities in percent.
std::vector<LaserRecord> LaserLinesOnOf(const TLaser& laser);

// The settings a scan of the commands without a window takes: where the
// module drives lasers through lines, the record names those that are on (none
// when all are off) rather than the laser group's stored intensity.
ScanSettings WithLaserLinesOf(ScanSettings settings, const TLaser& laser);
