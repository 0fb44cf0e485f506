/*
 * Converts the position list to and from JSON text, makes new names and display lines, and turns
 * the tile settings into a grid plan. The functions keep no state; ReadStagePositionsJson only
 * parses the text and hands the value to ReadStagePositions.
 */
#include "core/PositionList.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/Formatted.h"

std::string StagePositionsJson(const std::vector<PlanStagePosition>& positions)
{
    nlohmann::json list = nlohmann::json::array();
    for (const PlanStagePosition& position : positions) {
        nlohmann::json entry = {{"name", position.Name}};
        // A coordinate that is not set gets no key at all, rather than a null or a zero.
        if (position.X) entry["x"] = *position.X;
        if (position.Y) entry["y"] = *position.Y;
        if (position.Z) entry["z"] = *position.Z;
        list.push_back(entry);
    }
    return list.dump();
}

bool ReadStagePositionsJson(const std::string& text, std::vector<PlanStagePosition>& positions, std::string& error)
{
    // With exceptions turned off, bad text comes back as a discarded value instead of a throw.
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        error = "stage_positions: not JSON";
        return false;
    }
    return ReadStagePositions(value, positions, error);
}

std::string NextPositionName(const std::vector<PlanStagePosition>& positions)
{
    // Gaps are filled first: with Pos0 and Pos2 taken the answer is Pos1. A finite list cannot
    // take every number, so the loop ends.
    for (int n = 0;; ++n) {
        const std::string name = "Pos" + std::to_string(n);
        const bool taken = std::any_of(positions.begin(), positions.end(),
                                       [&name](const PlanStagePosition& position) { return position.Name == name; });
        if (!taken) return name;
    }
}

std::string PositionLine(const PlanStagePosition& position)
{
    std::string line = position.Name + ":";
    const auto add = [&line](const char* axis, const std::optional<double>& value) {
        if (value) line += Formatted("%s %s %.2f", line.back() == ':' ? "" : ",", axis, *value);
    };
    add("X", position.X);
    add("Y", position.Y);
    add("Z", position.Z);
    return line + " um";
}

GridPlan TilesGrid(const ExperimentPlaces& places)
{
    GridPlan grid;
    grid.Shape = GridRowsColumns{places.TileRows, places.TileColumns, GridAnchor::Center};
    grid.OverlapXPercent = grid.OverlapYPercent = places.TileOverlapPercent;
    return grid;
}
