#include "core/PlanScans.h"

#include <algorithm>
#include <cmath>

namespace {

// The step between evenly spaced planes; 0 when they are not (or are one).
double EvenStep(const std::vector<double>& focus)
{
    if (focus.size() < 2) return 0.0;
    const double step = focus[1] - focus[0];
    for (std::size_t i = 2; i < focus.size(); ++i) {
        if (std::abs(focus[i] - focus[i - 1] - step) > 1e-6 * std::max(1.0, std::abs(step))) return 0.0;
    }
    return std::abs(step) > 1e-9 ? step : 0.0;
}

} // namespace

std::vector<PlanScan> ScansOfEvent(const ExperimentPlan& plan, const std::vector<double>& focus, bool onePerPlane)
{
    if (!plan.Z || focus.empty()) return {PlanScan{plan.Mode, 0, 1, false, 0.0, 0.0}};
    const double step = EvenStep(focus);
    if (step != 0.0 && !onePerPlane) {
        return {PlanScan{imXYZStack, 0, static_cast<int>(focus.size()), true, focus.front(), step}};
    }
    // Frames of evenly spaced planes still carry the step between them.
    std::vector<PlanScan> scans;
    for (std::size_t i = 0; i < focus.size(); ++i) scans.push_back({imXY, static_cast<int>(i), 1, true, focus[i], step});
    return scans;
}
