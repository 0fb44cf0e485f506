// The focus drive and the laser outputs as the engine sees them, over the Z
// stage and the laser module.
#pragma once

#include "core/ScanHardware.h"

class TLabIO;
class TLaser;
class TZStage;

class ZStageFocusDrive : public FocusDrive {
public:
    // `labIO` is the layer a piezo's output is written through.
    ZStageFocusDrive(TZStage& stage, TLabIO& labIO) : stage_(stage), labIO_(labIO) {}
    FocusKind Kind() const override;
    double Position() const override;
    bool MoveTo(double position) override;
    bool TryMoveTo(double position, BoardFault& refused) override;
    void FollowWaveform(double position) override;
    void Poll() override;
    bool Busy() const override;
    bool PositionKnown() const override;
    std::string Fault() const override;
    bool Ready() const override;
    bool Enabled() const override;
    bool Answering() const override;
    double StepTime() const override;
    bool PiezoOutput(int& device, int& channel) const override;
    double PiezoVoltsPerMicron() const override;
    bool PiezoOutputRange(double& minVolts, double& maxVolts) const override;

private:
    TZStage& stage_;
    TLabIO& labIO_;
};

class LaserModuleOutputs : public LaserOutputs {
public:
    explicit LaserModuleOutputs(TLaser& laser) : laser_(laser) {}
    void WritePending() override;
    bool AllOff() override;

private:
    TLaser& laser_;
};
