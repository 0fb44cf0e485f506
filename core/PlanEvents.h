// The events of a plan in the order they run: one per time point, each with
// its planned time from the plan's start and the planes of its stack.
#pragma once

#include <string>
#include <vector>

#include "core/PlanModel.h"

// The planned start of each time point (s from the plan's start).
std::vector<double> PlannedTimes(const std::vector<PlanTimePhase>& phases);

std::vector<PlanEvent> PlanEvents(const ExperimentPlan& plan);

// The focus position (um) of a plane, for a plan started with the focus at `focusAtStart`.
double PlaneFocus(const ExperimentPlan& plan, const PlanPlane& plane, double focusAtStart);

struct FocusTravel;
// Empty when every plane of the plan lies within the focus travel; otherwise
// "z_plan: ..." with the first plane outside and the travel.
std::string PlanTravelRefusal(const ExperimentPlan& plan, const FocusTravel& travel, double focusAtStart);
