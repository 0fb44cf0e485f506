// Grid plans to stage positions: each shape's fields, the orders they are
// taken in, and the plans that are refused.
#include "core/GridPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// (x, y) of each position, in the order taken.
std::vector<std::pair<double, double>> Places(const std::vector<GridPosition>& positions)
{
    std::vector<std::pair<double, double>> places;
    for (const GridPosition& p : positions) places.emplace_back(p.X, p.Y);
    return places;
}

// Row and column of each position in the order taken, which lets the order be tested apart from
// any distances.
std::vector<std::pair<int, int>> Cells(const std::vector<GridPosition>& positions)
{
    std::vector<std::pair<int, int>> cells;
    for (const GridPosition& p : positions) cells.emplace_back(p.Row, p.Column);
    return cells;
}

} // namespace

TEST(GridPlan, EachShapePlacesItsFieldsOneStepApartLessTheOverlap)
{
    // Fields of 100 x 50 um; 10 % overlap makes steps of 90 x 45 um.
    struct Case {
        std::string Name;
        GridPlan Plan;
        double OriginX, OriginY;
        std::vector<std::pair<double, double>> Places;
    };
    // In the first case the columns lie at 1000 - 90, 1000 and 1000 + 90 and the rows at -200 +
    // 22.5 and -200 - 22.5. The upper row comes first, as y falls from row to row, and the second
    // row runs backwards because snaking by rows is the default order. The width of 91 needs a
    // third column at 180, since two reach only 90. The width of 190 is covered exactly by two
    // fields: 100 + 90.
    const Case cases[] = {
        {"2 x 3 about the origin",
         {GridRowsColumns{2, 3}, 10, 10},
         1000,
         -200,
         {{910, -177.5}, {1000, -177.5}, {1090, -177.5}, {1090, -222.5}, {1000, -222.5}, {910, -222.5}}},
        {"top left field on the origin",
         {GridRowsColumns{2, 2, GridAnchor::TopLeft}, 0, 0, GridOrder::RowWise},
         5,
         5,
         {{5, 5}, {105, 5}, {5, -45}, {105, -45}}},
        {"edges on the outermost centres",
         {GridFromEdges{100, 0, 10, 180}, 10, 10, GridOrder::ColumnWise},
         999, // an area from its edges ignores the origin
         999,
         {{0, 100}, {0, 55}, {0, 10}, {90, 100}, {90, 55}, {90, 10}, {180, 100}, {180, 55}, {180, 10}}},
        {"edges a part step apart take one field more",
         {GridFromEdges{0, 0, 0, 91}, 10, 10},
         0,
         0,
         {{0, 0}, {90, 0}, {180, 0}}},
        {"the fewest fields that cover an area", {GridWidthHeight{190, 50}, 10, 10}, 0, 0, {{-45, 0}, {45, 0}}},
        {"a field larger than the area", {GridWidthHeight{20, 20}, 50, 50}, 7, 8, {{7, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<GridPosition> positions;
        std::string error;
        ASSERT_TRUE(PlanGridPositions(c.Plan, 100, 50, c.OriginX, c.OriginY, positions, error)) << error;
        // Must stop the test on a mismatch, because the loop below reads both lists by the same
        // index.
        ASSERT_EQ(positions.size(), c.Places.size());
        const auto places = Places(positions);
        for (std::size_t i = 0; i < places.size(); ++i) {
            // A tolerance is used since an overlap in percent leads to steps that binary fractions
            // may not hold exactly.
            EXPECT_NEAR(places[i].first, c.Places[i].first, 1e-9) << "field " << i;
            EXPECT_NEAR(places[i].second, c.Places[i].second, 1e-9) << "field " << i;
        }
    }
}

TEST(GridPlan, OrdersTakeRowsOrColumnsStraightOrSnaking)
{
    using Cells_ = std::vector<std::pair<int, int>>;
    // All four use 2 rows and 3 columns. In the snaking orders each line starts at the end where
    // the last one stopped: by columns, the first goes down, the second up from (1, 1) to (0, 1),
    // and the third down again.
    const std::pair<GridOrder, Cells_> cases[] = {
        {GridOrder::RowWise, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}},
        {GridOrder::RowWiseSnake, {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 1}, {1, 0}}},
        {GridOrder::ColumnWise, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}},
        {GridOrder::ColumnWiseSnake, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}, {1, 2}}},
    };
    for (const auto& [order, cells] : cases) {
        SCOPED_TRACE(GridOrderName(order));
        GridOrder named{};
        // The name has to lead back to the same order, so a new order needs its entry in both
        // directions.
        ASSERT_TRUE(GridOrderNamed(GridOrderName(order), named));
        EXPECT_EQ(named, order);
        std::vector<GridPosition> positions;
        std::string error;
        // Field size and origin are arbitrary here, as only rows and columns are compared.
        ASSERT_TRUE(PlanGridPositions({GridRowsColumns{2, 3}, 0, 0, order}, 10, 10, 0, 0, positions, error));
        EXPECT_EQ(Cells(positions), cells);
    }
    GridOrder order{};
    EXPECT_FALSE(GridOrderNamed("spiral", order));
}

TEST(GridPlan, PlansThatCannotBeTakenAreRefusedWithTheirReason)
{
    // NaN compares false with everything, so a check written as "below 0 or above 90" would let it
    // through; it has to be refused on purpose.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        GridPlan Plan;
        double FieldWidth;
        std::string Reason;
    };
    // 1000 x 1000 is 1,000,000 fields, over the limit of 100000. Edges 1e9 um apart with fields of
    // 100 um need at least 1e7 fields a side, about 1e14 in all, which no 32-bit count can hold,
    // so the limit has to be applied before such a number is turned into an int or any list is
    // filled.
    const Case cases[] = {
        {{GridRowsColumns{2, 2}, -1, 0}, 100, "-1 % in x lies outside 0 to 90 %"},
        {{GridRowsColumns{2, 2}, 0, 90.5}, 100, "90.5 % in y lies outside 0 to 90 %"},
        {{GridRowsColumns{2, 2}, nan, 0}, 100, "outside 0 to 90 %"},
        {{GridRowsColumns{0, 2}}, 100, "rows and columns must be 1 or more"},
        {{GridRowsColumns{2, 2}}, 0, "field of view"},
        {{GridWidthHeight{0, 10}}, 100, "the area"},
        {{GridFromEdges{0, 0, nan, 10}}, 100, "edges must be numbers"},
        {{GridRowsColumns{1000, 1000}}, 100, "more than the 100000"},
        {{GridFromEdges{0, 0, 1e9, 1e9}}, 100, "more than the 100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reason);
        // Starts with a position in it, to show that a refusal empties the list and a caller
        // cannot go on with places from an earlier plan.
        std::vector<GridPosition> positions{{1, 1, 0, 0}};
        std::string error;
        EXPECT_FALSE(PlanGridPositions(c.Plan, c.FieldWidth, 100, 0, 0, positions, error));
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        // The reason names the plan's field as well, so that the user knows which part of the plan
        // to change.
        EXPECT_NE(error.find("grid_plan"), std::string::npos) << error;
        EXPECT_TRUE(positions.empty());
    }
    // The ends of the range are overlaps a grid may have.
    std::vector<GridPosition> positions;
    std::string error;
    // At 90 % a field of 100 um still moves on by 10 um; at 0 % the fields just touch.
    EXPECT_TRUE(PlanGridPositions({GridRowsColumns{2, 2}, 0, 90}, 100, 100, 0, 0, positions, error)) << error;
}
