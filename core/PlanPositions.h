// The places of an experiment plan in the vocabulary of useq-schema's
// MDASequence: `stage_positions` (each position's x, y, z and name) and
// `grid_plan` (rows and columns, the edges of an area, or its width and
// height; the overlap in percent; the order). A field the program does not
// support is refused by name, never ignored; every refusal names the field and
// why, as "grid_plan.overlap: ...".
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/GridPlan.h"

struct PlanStagePosition {
    // um; none: where the stage (or the focus) stands when the plan starts.
    std::optional<double> X, Y, Z;
    std::string Name;
};

// More positions than this are refused.
inline constexpr int kMaxPlanPositions = 10'000;

// A list of positions, each an object of `x`, `y`, `z` and `name` (any of them
// missing or null) or a list [x, y] or [x, y, z]. A position's own `sequence`
// (a plan of its own at that place) is refused.
bool ReadStagePositions(const nlohmann::json& value, std::vector<PlanStagePosition>& positions, std::string& error);

struct PlanGrid {
    GridPlan Plan;
    // The field of view the plan was written for (um), when it says: the
    // program's is the scan area's size, which the caller compares.
    std::optional<double> FovWidth, FovHeight;
};

// A grid plan; false with the field and why for a shape it cannot tell
// (none, or two), random points, an overlap outside 0-90 %, an order or
// anchor it does not know.
bool ReadGridPlan(const nlohmann::json& value, PlanGrid& grid, std::string& error);
