// The laser module as a plan's power by depth drives it: the lines that are
// on, each set by its name to the intensity of the plane about to be scanned.
#pragma once

#include "core/PlanRunner.h"

class TLaser;

class PlanLaserModule : public PlanLaserIntensity {
public:
    explicit PlanLaserModule(TLaser& laser) : laser_(laser) {}
    std::vector<LaserRecord> LinesOn() const override;
    bool SetIntensity(const std::string& line, double percent, std::string& error) override;

private:
    TLaser& laser_;
};
