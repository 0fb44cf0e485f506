// The Prior ProScan XY stage in its role for the engine, and its settings
// as the scan settings keep them handed to it.
#pragma once

#include <string>

#include "core/ScanHardware.h"
#include "core/ScanSettings.h"

class PriorXYStage;

class PriorXYStageDrive : public XYStageDrive {
public:
    explicit PriorXYStageDrive(PriorXYStage& stage) : stage_(stage) {}
    bool MoveTo(double x, double y, std::string& refusal) override;
    std::string MoveRefusal(double x, double y) const override;
    bool Position(double& x, double& y) const override;
    // Between moves the stage is asked where it stands, so its readout follows
    // a stage moved by hand.
    void Poll() override;
    bool Busy() const override;
    std::string Fault() const override;

private:
    PriorXYStage& stage_;
};

// Hands the stored settings to the stage (see PriorXYStage::Configure); false
// with the reason when it refuses them.
bool ConfigureXYStage(PriorXYStage& stage, const StoredXYStageSettings& stored, std::string& error);
