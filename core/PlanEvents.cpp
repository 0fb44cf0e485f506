/*
 * Expands a plan into its events, time point by time point and place by place, and refuses a plan
 * whose planes leave the focus travel. Events carry the planes as the plan gives them; PlaneFocus
 * turns them into focus positions when asked, from the focus at the start or the place's own z.
 * Both refusal checks go through it and stop at the first plane outside.
 */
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
        // The last point's interval counts too: 3 loops of 10 s, then 2 of 60 s, give 0, 10, 20,
        // 30 and 90 s.
        phaseStart += phase.Loops * phase.IntervalSeconds;
    }
    // No phases, or none with a loop, still give one time point at once.
    if (times.empty()) times.push_back(0.0);
    return times;
}

std::vector<PlanEvent> PlanEvents(const ExperimentPlan& plan) { return PlanEvents(plan, {}); }

std::vector<PlanEvent> PlanEvents(const ExperimentPlan& plan, const std::vector<PlanPlace>& places)
{
    std::vector<PlanPlane> planes;
    if (plan.Z) {
        for (std::size_t z = 0; z < plan.Z->Microns.size(); ++z) planes.push_back({static_cast<int>(z), plan.Z->Microns[z]});
    } else {
        planes.push_back({0, 0.0});
    }
    std::vector<PlanEvent> events;
    const std::vector<double> times = PlannedTimes(plan.TimePhases);
    for (std::size_t t = 0; t < times.size(); ++t) {
        if (places.empty()) events.push_back({static_cast<int>(t), times[t], planes, std::nullopt});
        for (const PlanPlace& place : places) events.push_back({static_cast<int>(t), times[t], planes, place});
    }
    return events;
}

double PlaneFocus(const ExperimentPlan& plan, const PlanPlane& plane, double focusAtStart)
{
    if (!plan.Z) return focusAtStart;
    return plan.Z->Relative ? focusAtStart + plane.Microns : plane.Microns;
}

double PlaneFocus(const ExperimentPlan& plan, const PlanEvent& event, const PlanPlane& plane, double focusAtStart)
{
    // With the place's z at 50, a relative plane at -5 lies at 45; an absolute plan ignores this
    // origin.
    const double origin = event.Place && event.Place->Z ? *event.Place->Z : focusAtStart;
    return PlaneFocus(plan, plane, origin);
}

std::string PlanTravelRefusal(const ExperimentPlan& plan, const std::vector<PlanEvent>& events,
                              const FocusTravel& travel, double focusAtStart)
{
    for (const PlanEvent& event : events) {
        for (const PlanPlane& plane : event.Planes) {
            const double focus = PlaneFocus(plan, event, plane, focusAtStart);
            if (travel.Contains(focus)) continue;
            // The message names the position's z only where it entered the focus; an absolute
            // stack ignores it, so there the message names z_plan.
            const bool ofPosition = event.Place && event.Place->Z && (!plan.Z || plan.Z->Relative);
            return Formatted("%s: the plane at %.2f um lies outside the focus travel, %s",
                             ofPosition ? ("stage_positions[" + std::to_string(event.Place->P) + "].z").c_str()
                                        : "z_plan",
                             focus, travel.Text().c_str());
        }
    }
    return {};
}

std::string PlanTravelRefusal(const ExperimentPlan& plan, const FocusTravel& travel, double focusAtStart)
{
    // Without a stack nothing is checked here, not even the starting focus; the overload for
    // events does test that single plane.
    if (!plan.Z) return {};
    for (const double microns : plan.Z->Microns) {
        const double focus = PlaneFocus(plan, {0, microns}, focusAtStart);
        if (!travel.Contains(focus))
            return Formatted("z_plan: the plane at %.2f um lies outside the focus travel, %s", focus,
                             travel.Text().c_str());
    }
    return {};
}
