// The window's list of places: stage positions kept with the settings as
// useq-schema's `stage_positions` JSON (so a plan can take them as they are),
// their names and lines as the list shows them, and the tiles taken at each
// as a grid plan of rows and columns about the position.
#pragma once

#include <string>
#include <vector>

#include "core/GridPlan.h"
#include "core/PlanPositions.h"
#include "core/ScanSettings.h"

std::string StagePositionsJson(const std::vector<PlanStagePosition>& positions);
// False, with why, for text that is no list of positions (a damaged settings file).
bool ReadStagePositionsJson(const std::string& text, std::vector<PlanStagePosition>& positions, std::string& error);

// "Pos0", "Pos1", ...: the first name no position of the list has.
std::string NextPositionName(const std::vector<PlanStagePosition>& positions);
// "Pos0: X 10.00, Y -4.50, Z 3.00 um" (a coordinate not kept is left out).
std::string PositionLine(const PlanStagePosition& position);

// The tiles about one position, neighbours overlapping as the places say.
GridPlan TilesGrid(const ExperimentPlaces& places);
