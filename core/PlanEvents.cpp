#include "core/PlanEvents.h"

#include "core/FocusTravel.h"
#include "core/Formatted.h"

std::vector<double> PlannedTimes(const std::vector<PlanTimePhase>& phases)
{
    std::vector<double> times;
    double phaseStart = 0.0;
    for (const PlanTimePhase& phase : phases) {
        // Each point from the phase's start, not from the point before: no rounding accumulates.
        for (int k = 0; k < phase.Loops; ++k) times.push_back(phaseStart + k * phase.IntervalSeconds);
        phaseStart += phase.Loops * phase.IntervalSeconds;
    }
    if (times.empty()) times.push_back(0.0);
    return times;
}

std::vector<PlanEvent> PlanEvents(const ExperimentPlan& plan)
{
    std::vector<PlanPlane> planes;
    if (plan.Z) {
        for (std::size_t z = 0; z < plan.Z->Microns.size(); ++z) planes.push_back({static_cast<int>(z), plan.Z->Microns[z]});
    } else {
        planes.push_back({0, 0.0});
    }
    std::vector<PlanEvent> events;
    const std::vector<double> times = PlannedTimes(plan.TimePhases);
    for (std::size_t t = 0; t < times.size(); ++t) events.push_back({static_cast<int>(t), times[t], planes});
    return events;
}

double PlaneFocus(const ExperimentPlan& plan, const PlanPlane& plane, double focusAtStart)
{
    if (!plan.Z) return focusAtStart;
    return plan.Z->Relative ? focusAtStart + plane.Microns : plane.Microns;
}

std::string PlanTravelRefusal(const ExperimentPlan& plan, const FocusTravel& travel, double focusAtStart)
{
    if (!plan.Z) return {};
    for (const double microns : plan.Z->Microns) {
        const double focus = PlaneFocus(plan, {0, microns}, focusAtStart);
        if (!travel.Contains(focus))
            return Formatted("z_plan: the plane at %.2f um lies outside the focus travel, %s", focus,
                             travel.Text().c_str());
    }
    return {};
}
