// Positions and grids of a plan as useq-schema writes them: what is read, and
// the refusals that name the field.
#include "core/PlanPositions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

TEST(PlanPositions, StagePositionsAsObjectsOrListsWithMissingAxesLeftToTheStage)
{
    // Null and a missing key read alike: the second entry spells its z as null, the third has no x
    // or y at all, and both leave the optional unset. In a list the place decides the axis, so [3,
    // 4, 5] puts 5 in Z.
    const json value = json::parse(R"([
        {"x": 100.5, "y": -20, "z": 3, "name": "A1", "sequence": null},
        {"x": 0, "y": 10, "z": null, "name": null},
        {"z": 7},
        [1, 2],
        [3, 4, 5]
    ])");
    std::vector<PlanStagePosition> positions;
    std::string error;
    ASSERT_TRUE(ReadStagePositions(value, positions, error)) << error;
    // Stops the test on a short list, since the checks below index up to positions[4].
    ASSERT_EQ(positions.size(), 5u);
    EXPECT_EQ(positions[0].X, 100.5);
    EXPECT_EQ(positions[0].Y, -20);
    EXPECT_EQ(positions[0].Z, 3);
    EXPECT_EQ(positions[0].Name, "A1");
    EXPECT_FALSE(positions[1].Z.has_value()) << "the focus where it stands";
    EXPECT_FALSE(positions[2].X.has_value());
    EXPECT_EQ(positions[2].Z, 7);
    EXPECT_EQ(positions[4].Z, 5);
}

TEST(PlanPositions, GridPlansInEachShapeAsUseqSchemaWritesThem)
{
    struct Case {
        const char* Json;
        int Fields; // for fields of 100 x 100 um about (0, 0)
        // Nullopt is expected both for a fov_width written as null and for one left out.
        std::optional<double> FovWidth;
    };
    // The counts for a 100 um field: 3 rows by 2 columns give 6. With 10 % overlap the step is 90
    // um, and 9 agrees with three centres across the 180 um from left to right (0, 90, 180) and
    // three over the height of 100 um, which one step of 90 does not span. Without overlap, 250 um
    // of width takes three fields and 100 um of height one, so 3.
    const Case cases[] = {
        {R"({"rows": 3, "columns": 2, "overlap": [10.0, 10.0], "mode": "row_wise_snake", "relative_to": "center",
             "fov_width": null, "fov_height": null})",
         6, std::nullopt},
        {R"({"top": 100, "left": 0, "bottom": 0, "right": 180, "overlap": 10, "mode": "column_wise",
             "fov_width": 100, "fov_height": 100})",
         9, 100},
        {R"({"width": 250, "height": 100, "relative_to": "top_left"})", 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Json);
        PlanGrid grid;
        std::string error;
        ASSERT_TRUE(ReadGridPlan(json::parse(c.Json), grid, error)) << error;
        EXPECT_EQ(grid.FovWidth, c.FovWidth);
        std::vector<GridPosition> positions;
        // The field size comes from the caller here, so the first and third grids, which carry
        // none of their own, can still be laid out.
        ASSERT_TRUE(PlanGridPositions(grid.Plan, 100, 100, 0, 0, positions, error)) << error;
        EXPECT_EQ(static_cast<int>(positions.size()), c.Fields);
    }
    PlanGrid grid;
    std::string error;
    // A pair gives X first, then Y. The two unequal numbers would show a swap, which the equal
    // pair in the first case above cannot.
    ASSERT_TRUE(ReadGridPlan(json::parse(R"({"rows": 1, "columns": 1, "overlap": [5, 20], "mode": "column_wise"})"),
                             grid, error));
    EXPECT_EQ(grid.Plan.OverlapXPercent, 5);
    EXPECT_EQ(grid.Plan.OverlapYPercent, 20);
    EXPECT_EQ(grid.Plan.Order, GridOrder::ColumnWise);
}

TEST(PlanPositions, WhatCannotBeTakenIsRefusedByField)
{
    // Each text goes with a piece of the message it must produce. Overlap is tried above and below
    // its range, the latter in the second number of a pair, and naming two shapes at once gets the
    // same answer as naming none.
    const std::pair<const char*, const char*> grids[] = {
        {R"({"rows": 2, "columns": 2, "overlap": 95})", "grid_plan.overlap: 95 % lies outside 0 to 90 %"},
        {R"({"rows": 2, "columns": 2, "overlap": [10, -1]})", "grid_plan.overlap: -1 % lies outside 0 to 90 %"},
        {R"({"rows": 2, "columns": 2, "mode": "spiral"})", "grid_plan.mode: one of row_wise_snake"},
        {R"({"rows": 0, "columns": 2})", "grid_plan.rows: a whole number from 1"},
        {R"({"rows": 2.5, "columns": 2})", "grid_plan.rows: a whole number"},
        {R"({"rows": 2})", "grid_plan.columns: a finite number is needed"},
        {R"({"top": 1, "left": 0, "right": 1})", "grid_plan.bottom: a finite number is needed"},
        {R"({"width": 10})", "grid_plan.height: a finite number is needed"},
        {R"({"rows": 2, "columns": 2, "width": 10, "height": 10})", "grid_plan: one of rows and columns"},
        {R"({"overlap": 10})", "grid_plan: one of rows and columns"},
        {R"({"num_points": 5, "max_width": 100})", "grid_plan.num_points: random points are not supported"},
        {R"({"rows": 2, "columns": 2, "relative_to": "corner"})", "grid_plan.relative_to: center or top_left"},
        {R"({"top": 1, "left": 0, "bottom": 0, "right": 1, "relative_to": "center"})",
         "grid_plan.relative_to: not a field"},
        {R"({"width": 0, "height": 10})", "the width and height must be greater than 0"},
        {R"([1, 2])", "grid_plan: an object is needed"},
    };
    for (const auto& [text, reason] : grids) {
        SCOPED_TRACE(text);
        PlanGrid grid;
        // Fresh for each text, so that a message left by an earlier refusal cannot satisfy the
        // search.
        std::string error;
        EXPECT_FALSE(ReadGridPlan(json::parse(text), grid, error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
    // The index in the path counts from 0 and points at the entry at fault: in the third text the
    // first entry is good, yet the whole read fails and names stage_positions[1].
    const std::pair<const char*, const char*> positions[] = {
        {R"([{"x": 1, "y": 2, "sequence": {"z_plan": {"range": 4, "step": 1}}}])",
         "stage_positions[0].sequence: a plan of its own"},
        {R"([{"x": "1"}])", "stage_positions[0].x: a finite number is needed"},
        {R"([{"x": 1}, {"row": 1}])", "stage_positions[1].row: not a field"},
        {R"([[1]])", "stage_positions[0]: a position as a list"},
        {R"({"x": 1})", "stage_positions: a list of positions is needed"},
    };
    for (const auto& [text, reason] : positions) {
        SCOPED_TRACE(text);
        std::vector<PlanStagePosition> read;
        std::string error;
        EXPECT_FALSE(ReadStagePositions(json::parse(text), read, error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}
