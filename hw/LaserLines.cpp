/*
 * Picks out the lasers that have a line of the board chosen and puts those that are on into a
 * scan's settings.
 */
#include "hw/LaserLines.h"

#include "devices/LaserUnit.h"

bool LaserHasLine(const TLaser& laser, int i)
{
    // Port numbers below NoLine are real choices; NoLine itself, or anything above it, counts as
    // none. Either port is enough.
    return laser.ActiveControlPort(i) < TLaser::NoLine || laser.IntensityControlPort(i) < TLaser::NoLine;
}

std::vector<LaserRecord> LaserLinesOnOf(const TLaser& laser)
{
    std::vector<LaserRecord> lines;
    for (int i = 0; i < TLaser::MaxLasers; ++i)
        if (LaserHasLine(laser, i) && laser.LaserActive(i))
            lines.push_back({.Name = laser.LaserName(i), .IntensityPercent = laser.IntensityPercent(i)});
    return lines;
}

ScanSettings WithLaserLinesOf(ScanSettings settings, const TLaser& laser)
{
    bool anyLine = false;
    for (int i = 0; i < TLaser::MaxLasers; ++i) anyLine = anyLine || LaserHasLine(laser, i);
    if (laser.LaserType() == TLaser::ltExternal && anyLine) {
        settings.LaserLinesOn = LaserLinesOnOf(laser);
        // Set even when the list is empty, so that "all lasers off" can be told from "not driven
        // through lines".
        settings.LaserLinesKnown = true;
    }
    return settings;
}
