// The laser intensity of each plane of a stack whose power rises with depth:
// I(z) = I0 x exp(d / L), d the depth of the plane below the stack's first
// plane in the direction into the sample, L the length constant; never above
// 100 %.
#pragma once

#include <vector>

#include "core/PlanModel.h"

struct PlaneIntensities {
    std::vector<double> Percent; // one per plane, in the planes' order
    bool Capped = false;         // some plane's intensity was held at 100 %
};

// `focus`: the planes' focus positions (um), the first the stack's start;
// `startPercent`: I0. With the power by depth off, every plane has I0.
PlaneIntensities IntensitiesByDepth(const PowerByDepth& power, const std::vector<double>& focus, double startPercent);
