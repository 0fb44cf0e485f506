/*
 * Reads the stage positions and the grid of a plan from JSON. ReadStagePositions and ReadGridPlan
 * run their readers inside RefusedAs, which turns a PlacesRefusal thrown at any depth into a
 * "field: reason" text and a false result. For a grid, ReadShape settles the shape, then overlap,
 * order and field of view follow. Both functions reset their output first and fill it as they
 * read, so after a false result it may hold a part.
 */
#include "core/PlanPositions.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "core/Formatted.h"

using nlohmann::json;

namespace {

struct PlacesRefusal {
    std::string Field, Reason;
};

[[noreturn]] void RefusePlace(const std::string& field, const std::string& reason)
{
    throw PlacesRefusal{field, reason};
}

// null is treated like a missing member, so optional fields written out as null are simply not
// set.
bool IsAbsent(const json& object, const char* name) { return !object.contains(name) || object.at(name).is_null(); }

double PlaceNumber(const json& value, const std::string& field)
{
    // The type is tested first, since get<double> throws for a text or a list.
    if (!value.is_number() || !std::isfinite(value.get<double>())) RefusePlace(field, "a finite number is needed");
    return value.get<double>();
}

// The member's number; refused as missing when the object lacks it (reading
// a member that is not there is not defined for a constant JSON object).
double RequiredPlaceNumber(const json& object, const char* name, const std::string& path)
{
    const std::string field = path + "." + name;
    // A member that is null gets past this test and is refused by PlaceNumber for the same reason.
    if (!object.contains(name)) RefusePlace(field, "a finite number is needed");
    return PlaceNumber(object.at(name), field);
}

std::optional<double> OptionalPlaceNumber(const json& object, const char* name, const std::string& path)
{
    if (IsAbsent(object, name)) return std::nullopt;
    return PlaceNumber(object.at(name), path + "." + name);
}

void RequirePlaceMembers(const json& object, const std::string& path, const std::set<std::string>& known)
{
    for (const auto& [name, value] : object.items())
        if (!known.count(name)) RefusePlace(path + "." + name, "not a field the program knows here");
}

PlanStagePosition PositionOf(const json& value, const std::string& path)
{
    PlanStagePosition position;
    if (value.is_array()) {
        if (value.size() < 2 || value.size() > 3) RefusePlace(path, "a position as a list is [x, y] or [x, y, z]");
        position.X = PlaceNumber(value[0], path + "[0]");
        position.Y = PlaceNumber(value[1], path + "[1]");
        // A null third entry leaves Z unset, just as [x, y] does; x and y must be numbers in the
        // list form.
        if (value.size() == 3 && !value[2].is_null()) position.Z = PlaceNumber(value[2], path + "[2]");
        return position;
    }
    if (!value.is_object()) RefusePlace(path, "a position is an object of x, y, z and name, or a list");
    RequirePlaceMembers(value, path, {"x", "y", "z", "name", "sequence"});
    // An absent, null or empty sequence asks for nothing and passes; one with content is refused
    // rather than dropped.
    if (!IsAbsent(value, "sequence") && !(value.at("sequence").is_object() && value.at("sequence").empty()))
        RefusePlace(path + ".sequence", "a plan of its own at a position is not supported");
    // A coordinate may stay unset here; PlanPlacesOf then puts in the stage's own x or y.
    position.X = OptionalPlaceNumber(value, "x", path);
    position.Y = OptionalPlaceNumber(value, "y", path);
    position.Z = OptionalPlaceNumber(value, "z", path);
    if (!IsAbsent(value, "name")) {
        if (!value.at("name").is_string()) RefusePlace(path + ".name", "a text is needed");
        position.Name = value.at("name").get<std::string>();
    }
    return position;
}

void ReadOverlap(const json& grid, GridPlan& plan)
{
    if (IsAbsent(grid, "overlap")) return;
    const json& overlap = grid.at("overlap");
    if (overlap.is_array()) {
        if (overlap.size() != 2) RefusePlace("grid_plan.overlap", "one percentage, or [x, y]");
        plan.OverlapXPercent = PlaceNumber(overlap[0], "grid_plan.overlap[0]");
        plan.OverlapYPercent = PlaceNumber(overlap[1], "grid_plan.overlap[1]");
    } else {
        // One number serves both directions, so 10 means 10 % in x and in y.
        plan.OverlapXPercent = plan.OverlapYPercent = PlaceNumber(overlap, "grid_plan.overlap");
    }
    for (double percent : {plan.OverlapXPercent, plan.OverlapYPercent})
        if (percent < 0 || percent > 90)
            RefusePlace("grid_plan.overlap", Formatted("%g %% lies outside 0 to 90 %%", percent));
}

void ReadOrder(const json& grid, GridPlan& plan)
{
    if (IsAbsent(grid, "mode")) return;
    const json& mode = grid.at("mode");
    // GridOrderNamed receives plan.Order to fill in, so a match needs no further step.
    if (!mode.is_string() || !GridOrderNamed(mode.get<std::string>(), plan.Order))
        RefusePlace("grid_plan.mode", "one of row_wise_snake, column_wise_snake, row_wise and column_wise is needed");
}

GridAnchor AnchorOf(const json& grid)
{
    if (IsAbsent(grid, "relative_to")) return GridAnchor::Center;
    const json& anchor = grid.at("relative_to");
    // A JSON value of another type never equals a text, so a number or a list ends in the refusal
    // below.
    if (anchor == "center") return GridAnchor::Center;
    if (anchor == "top_left") return GridAnchor::TopLeft;
    RefusePlace("grid_plan.relative_to", "center or top_left is needed");
}

int GridCount(const json& grid, const char* name)
{
    const std::string field = std::string("grid_plan.") + name;
    const double count = RequiredPlaceNumber(grid, name, "grid_plan");
    // Tested as a double before the cast: 2.0 is taken as 2, while 2.5 is refused.
    if (count != std::floor(count) || count < 1 || count > kMaxGridFields)
        RefusePlace(field, Formatted("a whole number from 1 to %d is needed", kMaxGridFields));
    return static_cast<int>(count);
}

void ReadShape(const json& grid, GridPlan& plan)
{
    const bool rowsColumns = !IsAbsent(grid, "rows") || !IsAbsent(grid, "columns");
    const bool edges =
        !IsAbsent(grid, "top") || !IsAbsent(grid, "left") || !IsAbsent(grid, "bottom") || !IsAbsent(grid, "right");
    const bool area = !IsAbsent(grid, "width") || !IsAbsent(grid, "height");
    if (!IsAbsent(grid, "num_points")) RefusePlace("grid_plan.num_points", "random points are not supported");
    // Each flag adds 1, so the sum is 1 only when fields of a single shape are present: rows with
    // width gives 2, a grid with none gives 0. One field is enough to choose a shape, and a
    // missing partner is refused when it is read below.
    if (rowsColumns + edges + area != 1)
        RefusePlace("grid_plan", "one of rows and columns; top, left, bottom and right; or width and height is needed");
    const std::set<std::string> common{"overlap", "mode", "fov_width", "fov_height"};
    auto known = common;
    if (rowsColumns) {
        known.insert({"rows", "columns", "relative_to"});
        RequirePlaceMembers(grid, "grid_plan", known);
        plan.Shape = GridRowsColumns{GridCount(grid, "rows"), GridCount(grid, "columns"), AnchorOf(grid)};
    } else if (edges) {
        // relative_to is not added here, so a grid given by its edges refuses it; the edges
        // already fix where the grid lies.
        known.insert({"top", "left", "bottom", "right"});
        RequirePlaceMembers(grid, "grid_plan", known);
        plan.Shape = GridFromEdges{
            RequiredPlaceNumber(grid, "top", "grid_plan"), RequiredPlaceNumber(grid, "left", "grid_plan"),
            RequiredPlaceNumber(grid, "bottom", "grid_plan"), RequiredPlaceNumber(grid, "right", "grid_plan")};
    } else {
        known.insert({"width", "height", "relative_to"});
        RequirePlaceMembers(grid, "grid_plan", known);
        const double width = RequiredPlaceNumber(grid, "width", "grid_plan");
        const double height = RequiredPlaceNumber(grid, "height", "grid_plan");
        if (width <= 0 || height <= 0) RefusePlace("grid_plan", "the width and height must be greater than 0");
        plan.Shape = GridWidthHeight{width, height, AnchorOf(grid)};
    }
}

// Returns true when the body finishes and false, with error filled in, when it is refused.
// Exceptions of other kinds pass through to the caller.
template <typename Body>
bool RefusedAs(std::string& error, Body body)
{
    try {
        body();
        return true;
    } catch (const PlacesRefusal& refusal) {
        error = refusal.Field + ": " + refusal.Reason;
    } catch (const json::exception&) {
        error = "plan: a field lacks a value it needs";
    }
    return false;
}

} // namespace

bool ReadStagePositions(const json& value, std::vector<PlanStagePosition>& positions, std::string& error)
{
    positions.clear();
    return RefusedAs(error, [&] {
        if (!value.is_array()) RefusePlace("stage_positions", "a list of positions is needed");
        // Tested before the loop, so an overlong list is refused without reading its entries.
        if (value.size() > static_cast<std::size_t>(kMaxPlanPositions))
            RefusePlace("stage_positions", Formatted("at most %d positions", kMaxPlanPositions));
        for (std::size_t i = 0; i < value.size(); ++i)
            positions.push_back(PositionOf(value[i], "stage_positions[" + std::to_string(i) + "]"));
    });
}

bool ReadGridPlan(const json& value, PlanGrid& grid, std::string& error)
{
    grid = {};
    return RefusedAs(error, [&] {
        if (!value.is_object()) RefusePlace("grid_plan", "an object is needed");
        // Comes first because it also checks the member names: a misspelt member is refused before
        // overlap or mode is looked at.
        ReadShape(value, grid.Plan);
        ReadOverlap(value, grid.Plan);
        ReadOrder(value, grid.Plan);
        grid.FovWidth = OptionalPlaceNumber(value, "fov_width", "grid_plan");
        grid.FovHeight = OptionalPlaceNumber(value, "fov_height", "grid_plan");
    });
}
