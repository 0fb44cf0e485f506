/*
 * Computes each plane's intensity from its depth and caps it at 100 %.
 */
#include "core/PowerByDepth.h"

#include <algorithm>
#include <cmath>

PlaneIntensities IntensitiesByDepth(const PowerByDepth& power, const std::vector<double>& focus, double startPercent)
{
    PlaneIntensities planes;
    for (const double z : focus) {
        double percent = startPercent;
        if (power.On && !focus.empty()) {
            // With IntoSample 1, I0 20 %, L 100 um and a depth of 50 um: 20 x exp(0.5) = 33 %.
            const double depth = (z - focus.front()) * power.IntoSample;
            percent = startPercent * std::exp(depth / power.LengthMicrons);
        }
        if (percent > 100.0) planes.Capped = true;
        planes.Percent.push_back(std::min(percent, 100.0));
    }
    return planes;
}
