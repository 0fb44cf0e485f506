// The places a plan visits in each time point: its positions in order, each
// with the grid's fields about it (a grid alone lies about where the stage
// stands). A position without x or y keeps the stage's coordinate as the plan
// starts; a position's z is the focus its planes are relative to.
#pragma once

#include <string>
#include <vector>

#include "core/PlanModel.h"

// Whether the plan moves the stage at all (it has positions or a grid).
bool PlanMovesStage(const ExperimentPlan& plan);

// Places per time point a plan may have at most.
inline constexpr int kMaxPlanPlaces = 100'000;

// The places of one time point, for fields of view `fieldWidth` x
// `fieldHeight` um and the stage at (stageX, stageY); empty for a plan that
// does not move the stage. False with "field: reason" for a grid that cannot
// be laid out or too many places.
bool PlanPlacesOf(const ExperimentPlan& plan, double fieldWidth, double fieldHeight, double stageX, double stageY,
                  std::vector<PlanPlace>& places, std::string& error);

// The field a place comes from, as a refusal names it: "stage_positions[1]",
// "grid_plan (row 2, column 0)", or both.
std::string PlanPlaceField(const ExperimentPlan& plan, const PlanPlace& place);
