/*
 * Plans a grid in three steps: the plan's shape becomes a count of rows and columns and the centre
 * of the first field, the order becomes a list of cells, and each cell becomes a stage position.
 * The three shapes differ only in the first step. The same step sizes, taken from the field of
 * view less its overlap, serve both the counting and the placing.
 */
#include "core/GridPlan.h"

#include <cmath>
#include <utility>

#include "core/Formatted.h"

namespace {

struct GridSize {
    int Rows = 1, Columns = 1;
};

struct GridStart {
    double X = 0, Y = 0; // um, the centre of row 0, column 0
};

bool PositiveSize(double value) { return std::isfinite(value) && value > 0; }

// Fields `step` apart from one edge of `span` to the other, both ends on a
// field's centre. The small allowance keeps a span of whole steps, which
// rounding left a hair longer, from taking one field more.
int FieldsAcrossEdges(double span, double step) { return static_cast<int>(std::ceil(span / step - 1e-9)) + 1; }

// The fewest fields `step` apart whose width `field` covers `span`.
int FieldsCovering(double span, double field, double step)
{
    if (span <= field) return 1;
    // The first field covers its own width and each further one adds a step: a span of 1300 with a
    // field of 500 and a step of 400 needs 800 / 400 + 1 = 3 fields.
    return static_cast<int>(std::ceil((span - field) / step - 1e-9)) + 1;
}

// The first field of a relative grid about its origin.
GridStart Anchored(GridAnchor anchor, GridSize size, double stepX, double stepY, double originX, double originY)
{
    if (anchor == GridAnchor::TopLeft) return {originX, originY};
    // Half the distance between the outermost centres is taken off X but added to Y, because row 0
    // is the top row. Three columns 100 um apart start 100 um left of the origin.
    return {originX - (size.Columns - 1) * stepX / 2, originY + (size.Rows - 1) * stepY / 2};
}

// The (row, column) of every field in the order they are taken.
std::vector<std::pair<int, int>> FieldOrder(GridOrder order, GridSize size)
{
    std::vector<std::pair<int, int>> cells;
    cells.reserve(static_cast<std::size_t>(size.Rows) * static_cast<std::size_t>(size.Columns));
    const bool byRows = order == GridOrder::RowWise || order == GridOrder::RowWiseSnake;
    const bool snake = order == GridOrder::RowWiseSnake || order == GridOrder::ColumnWiseSnake;
    const int outer = byRows ? size.Rows : size.Columns, inner = byRows ? size.Columns : size.Rows;
    for (int a = 0; a < outer; ++a) {
        for (int k = 0; k < inner; ++k) {
            // Every second line runs backwards, so the stage moves on to the neighbouring field at
            // a turn. Two rows of three, row-wise, give (0,0) (0,1) (0,2) (1,2) (1,1) (1,0).
            const int b = snake && a % 2 == 1 ? inner - 1 - k : k;
            cells.push_back(byRows ? std::pair{a, b} : std::pair{b, a});
        }
    }
    return cells;
}

} // namespace

bool PlanGridPositions(const GridPlan& plan, double fieldWidth, double fieldHeight, double originX, double originY,
                       std::vector<GridPosition>& positions, std::string& error)
{
    // Cleared before any check, so a refused plan leaves no earlier positions behind.
    positions.clear();
    for (const auto& [overlap, name] : {std::pair{plan.OverlapXPercent, "x"}, std::pair{plan.OverlapYPercent, "y"}}) {
        // The negated form refuses NaN as well. The upper bound keeps each step at a tenth of the
        // field or more, so the divisions by the step below never meet zero.
        if (!(overlap >= 0 && overlap <= 90)) {
            error = Formatted("grid_plan.overlap: %g %% in %s lies outside 0 to 90 %%", overlap, name);
            return false;
        }
    }
    if (!PositiveSize(fieldWidth) || !PositiveSize(fieldHeight)) {
        error = Formatted("grid_plan: the field of view, %g x %g um, is not a positive size", fieldWidth, fieldHeight);
        return false;
    }
    // A 500 um field with 20 % overlap gives a step of 400 um.
    const double stepX = fieldWidth * (1 - plan.OverlapXPercent / 100);
    const double stepY = fieldHeight * (1 - plan.OverlapYPercent / 100);

    GridSize size;
    GridStart start;
    if (const auto* grid = std::get_if<GridRowsColumns>(&plan.Shape)) {
        if (grid->Rows < 1 || grid->Columns < 1) {
            error = "grid_plan: rows and columns must be 1 or more";
            return false;
        }
        size = {grid->Rows, grid->Columns};
        start = Anchored(grid->RelativeTo, size, stepX, stepY, originX, originY);
    } else if (const auto* edges = std::get_if<GridFromEdges>(&plan.Shape)) {
        for (double edge : {edges->Top, edges->Left, edges->Bottom, edges->Right}) {
            if (!std::isfinite(edge)) {
                error = "grid_plan: the edges must be numbers";
                return false;
            }
        }
        size = {FieldsAcrossEdges(std::fabs(edges->Top - edges->Bottom), stepY),
                FieldsAcrossEdges(std::fabs(edges->Right - edges->Left), stepX)};
        // The edges may be given either way round: the smaller X and the larger Y are the top left
        // corner. If the span is not a whole number of steps, the last field's centre lies beyond
        // the far edge.
        start = {std::fmin(edges->Left, edges->Right), std::fmax(edges->Top, edges->Bottom)};
    } else {
        const auto& area = std::get<GridWidthHeight>(plan.Shape);
        if (!PositiveSize(area.Width) || !PositiveSize(area.Height)) {
            error = Formatted("grid_plan: the area, %g x %g um, is not a positive size", area.Width, area.Height);
            return false;
        }
        size = {FieldsCovering(area.Height, fieldHeight, stepY), FieldsCovering(area.Width, fieldWidth, stepX)};
        start = Anchored(area.RelativeTo, size, stepX, stepY, originX, originY);
    }
    // Multiplied as doubles because the product of two ints can overflow: 100000 x 100000 is
    // already too large. The check stands before FieldOrder, which reserves memory for every
    // field.
    if (static_cast<double>(size.Rows) * size.Columns > kMaxGridFields) {
        error = Formatted("grid_plan: %d x %d fields are more than the %d a grid may have", size.Rows, size.Columns,
                          kMaxGridFields);
        return false;
    }
    for (const auto& [row, column] : FieldOrder(plan.Order, size))
        positions.push_back({start.X + column * stepX, start.Y - row * stepY, row, column});
    return true;
}

const char* GridOrderName(GridOrder order)
{
    switch (order) {
    case GridOrder::RowWiseSnake: return "row_wise_snake";
    case GridOrder::ColumnWiseSnake: return "column_wise_snake";
    case GridOrder::RowWise: return "row_wise";
    case GridOrder::ColumnWise: return "column_wise";
    }
    return "";
}

bool GridOrderNamed(const std::string& name, GridOrder& order)
{
    for (GridOrder known :
         {GridOrder::RowWiseSnake, GridOrder::ColumnWiseSnake, GridOrder::RowWise, GridOrder::ColumnWise}) {
        // Compares against GridOrderName, so each spelling is kept in one place. `order` is
        // unchanged when no name matches.
        if (name == GridOrderName(known)) {
            order = known;
            return true;
        }
    }
    return false;
}
