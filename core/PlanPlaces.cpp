/*
 * Expands a plan into the list of places for one time point. PlanPlacesOf resolves each position
 * against the stage and, with a grid, has PlanGridPositions lay out the fields about it.
 * PlanPlaceField goes the other way for messages and names the plan field a place came from.
 */
#include "core/PlanPlaces.h"

#include "core/Formatted.h"

bool PlanMovesStage(const ExperimentPlan& plan) { return !plan.Positions.empty() || plan.Grid.has_value(); }

bool PlanPlacesOf(const ExperimentPlan& plan, double fieldWidth, double fieldHeight, double stageX, double stageY,
                  std::vector<PlanPlace>& places, std::string& error)
{
    places.clear();
    if (!PlanMovesStage(plan)) return true;
    // A grid alone lies about the stage: one position where it stands.
    const std::vector<PlanStagePosition> positions =
        plan.Positions.empty() ? std::vector<PlanStagePosition>{PlanStagePosition{}} : plan.Positions;
    for (std::size_t p = 0; p < positions.size(); ++p) {
        const PlanStagePosition& position = positions[p];
        // X and Y fall back separately, so a position that gives only x keeps the stage's y.
        PlanPlace place{static_cast<int>(p), 0, 0, 0, position.X.value_or(stageX), position.Y.value_or(stageY),
                        position.Z, position.Name};
        if (!plan.Grid) {
            places.push_back(place);
            continue;
        }
        std::vector<GridPosition> fields;
        if (!PlanGridPositions(plan.Grid->Plan, fieldWidth, fieldHeight, place.X, place.Y, fields, error)) return false;
        // Counted over all positions and before copying: with 99,000 places so far, a grid of
        // 2,000 more fields is refused.
        if (places.size() + fields.size() > static_cast<std::size_t>(kMaxPlanPlaces)) {
            error = Formatted("grid_plan: the positions' grids have more than the %d fields a plan may have",
                              kMaxPlanPlaces);
            return false;
        }
        for (std::size_t g = 0; g < fields.size(); ++g)
            places.push_back({place.P, static_cast<int>(g), fields[g].Row, fields[g].Column, fields[g].X, fields[g].Y,
                              place.Z, place.Name});
    }
    return true;
}

std::string PlanPlaceField(const ExperimentPlan& plan, const PlanPlace& place)
{
    std::string field;
    // A grid alone has no stage position to name, although its places carry index 0.
    if (!plan.Positions.empty()) field = "stage_positions[" + std::to_string(place.P) + "]";
    if (plan.Grid) {
        field += (field.empty() ? "" : " ");
        field += Formatted("grid_plan (row %d, column %d)", place.Row, place.Column);
    }
    return field;
}
