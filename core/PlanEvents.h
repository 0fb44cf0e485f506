// The events of a plan in the order they run: one per time point, each with
// its planned time from the plan's start and the planes of its stack.
#pragma once

#include <string>
#include <vector>

#include "core/PlanModel.h"

// The planned start of each time point (s from the plan's start).
std::vector<double> PlannedTimes(const std::vector<PlanTimePhase>& phases);

std::vector<PlanEvent> PlanEvents(const ExperimentPlan& plan);
// The events of a plan that visits `places` (PlanPlaces.h) in each time point:
// every place of a time point in turn, each with the time point's planes.
std::vector<PlanEvent> PlanEvents(const ExperimentPlan& plan, const std::vector<PlanPlace>& places);

// The focus position (um) of a plane, for a plan started with the focus at `focusAtStart`.
double PlaneFocus(const ExperimentPlan& plan, const PlanPlane& plane, double focusAtStart);
// The same at an event's place: a relative plan (or the one plane of a plan
// without planes) lies about the place's own z where it has one.
double PlaneFocus(const ExperimentPlan& plan, const PlanEvent& event, const PlanPlane& plane, double focusAtStart);

struct FocusTravel;
// Empty when every plane of the plan lies within the focus travel; otherwise
// "z_plan: ..." with the first plane outside and the travel.
std::string PlanTravelRefusal(const ExperimentPlan& plan, const FocusTravel& travel, double focusAtStart);
// The same for every plane of every event.
std::string PlanTravelRefusal(const ExperimentPlan& plan, const std::vector<PlanEvent>& events,
                              const FocusTravel& travel, double focusAtStart);
