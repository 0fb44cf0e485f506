/*
 * Passes the engine's stage calls on to a PriorXYStage and turns the stored settings into the form
 * that stage takes.
 */
#include "hw/PriorXYStageDrive.h"

#include <algorithm>

#include "devices/XYStage.h"

bool PriorXYStageDrive::MoveTo(double x, double y, std::string& refusal) { return stage_.MoveTo(x, y, refusal); }

std::string PriorXYStageDrive::MoveRefusal(double x, double y) const { return stage_.MoveRefusal(x, y); }

bool PriorXYStageDrive::Position(double& x, double& y) const
{
    // While the position is unknown, x and y keep whatever the caller had in them.
    if (!stage_.PositionKnown()) return false;
    x = stage_.Position().X;
    y = stage_.Position().Y;
    return true;
}

void PriorXYStageDrive::Poll()
{
    stage_.Update();
    // The update comes first, so the fault tested here is the latest one; a stage with a fault is
    // sent no position query.
    if (stage_.Fault().empty()) stage_.RequestPosition();
}

// Only a move keeps the engine waiting, not the readout's position queries.
bool PriorXYStageDrive::Busy() const { return stage_.Moving(); }

std::string PriorXYStageDrive::Fault() const { return stage_.Fault(); }

bool ConfigureXYStage(PriorXYStage& stage, const StoredXYStageSettings& stored, std::string& error)
{
    XYStageSettings settings;
    settings.Enabled = stored.Enabled;
    // A negative port becomes 0 before the cast; -1 would otherwise turn into 4294967295.
    settings.ControlPort = static_cast<std::uint32_t>(std::max(stored.ControlPort, 0));
    settings.XStepsPerMicron = stored.XStepsPerMicron;
    settings.YStepsPerMicron = stored.YStepsPerMicron;
    settings.SpeedPercent = stored.SpeedPercent;
    settings.Travel = {stored.LowestX, stored.HighestX, stored.LowestY, stored.HighestY};
    return stage.Configure(settings, error);
}
