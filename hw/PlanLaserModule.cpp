/*
 * Lists a plan's laser lines and sets the intensity of one of them, found by its name.
 */
#include "hw/PlanLaserModule.h"

#include "devices/LaserUnit.h"
#include "hw/LaserLines.h"

std::vector<LaserRecord> PlanLaserModule::LinesOn() const { return LaserLinesOnOf(laser_); }

bool PlanLaserModule::SetIntensity(const std::string& line, double percent, std::string& error)
{
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        // A laser without a line is passed over even if its name matches. Where two share a name,
        // the first with a line is the one set.
        if (!LaserHasLine(laser_, i) || laser_.LaserName(i) != line) continue;
        laser_.SetIntensityPercent(i, percent);
        if (!laser_.OutputsRefused()) return true;
        error = "the board refused its intensity output";
        return false;
    }
    error = "no laser line of that name";
    return false;
}
