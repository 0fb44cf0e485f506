// A grid of stage positions in the vocabulary of useq-schema's grid plans:
// a number of rows and columns, the edges of an area, or its width and
// height; neighbouring fields overlapping by a percentage of the field of view
// (the scan area's size); taken in rows or columns, straight or snaking.
// Stage Y grows upwards as the schema has it: row 0 is the top row, and each
// row lies one step lower than the one before.
#pragma once

#include <string>
#include <variant>
#include <vector>

enum class GridOrder { RowWiseSnake, ColumnWiseSnake, RowWise, ColumnWise };

// Where a relative grid lies about its origin: centred on it, or with its
// first field (the top left one) on it.
enum class GridAnchor { Center, TopLeft };

struct GridRowsColumns {
    int Rows = 1, Columns = 1;
    GridAnchor RelativeTo = GridAnchor::Center;
};

// An absolute area whose edges (um) the outermost fields are centred on; as
// many fields as the step needs to reach from one edge to the other.
struct GridFromEdges {
    double Top = 0, Left = 0, Bottom = 0, Right = 0;
};

// An area of this size (um) about the origin: the fewest fields that cover it.
struct GridWidthHeight {
    double Width = 0, Height = 0;
    GridAnchor RelativeTo = GridAnchor::Center;
};

struct GridPlan {
    std::variant<GridRowsColumns, GridFromEdges, GridWidthHeight> Shape;
    double OverlapXPercent = 0, OverlapYPercent = 0; // 0 to 90
    GridOrder Order = GridOrder::RowWiseSnake;
};

struct GridPosition {
    double X = 0, Y = 0; // um, the field's centre
    int Row = 0, Column = 0;
};

// More fields than this are refused: a mistyped step would otherwise plan
// millions of moves.
inline constexpr int kMaxGridFields = 100'000;

// The grid's positions in the order they are taken, for fields of
// `fieldWidth` x `fieldHeight` um; a relative grid lies about (originX,
// originY), an area from its edges where its edges say. False, with the
// field and why in `error`, for an overlap outside 0-90 %, no rows or columns,
// a field of view or area that is not a positive size, or too many fields.
bool PlanGridPositions(const GridPlan& plan, double fieldWidth, double fieldHeight, double originX, double originY,
                       std::vector<GridPosition>& positions, std::string& error);

// The schema's name of an order ("row_wise_snake", ...) and back; false for a
// name it does not know.
const char* GridOrderName(GridOrder order);
bool GridOrderNamed(const std::string& name, GridOrder& order);
