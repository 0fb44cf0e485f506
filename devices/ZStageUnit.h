// The focus (Z) axis: a Prior controller on a serial port or a piezo
// positioner on an analogue output. Keeps the position in micrometres, moves on
// request and, for the serial controllers, is polled from the main timer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TZStage {
public:
    enum Type { stNone = 0, stOptiscanII = 1, stProscanIII = 2, stPiezo = 3 };

    TZStage();
    virtual ~TZStage();

    static void GetZStageTypes(std::vector<std::string>& List);

    int StageType() const { return FStageType; }
    void SetStageType(int value);
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);
    std::uint32_t ControlPort() const { return FControlPort; }
    virtual void SetControlPort(std::uint32_t value);
    std::uint32_t BaudRate() const { return FBaudRate; }
    virtual void SetBaudRate(std::uint32_t value);
    std::string ZScaleFactorUnits() const;

    virtual void Open();
    virtual void Close();
    virtual void UpdateZPosition();
    virtual void MoveTo(double Position);
    // True while a commanded move has not been confirmed by the controller.
    virtual bool Busy() const { return false; }

    double ZPosition = 0.0;   // µm
    double ZScaleFactor = 1.0; // steps/µm (Prior) or V/µm (piezo)
    double ZStepTime = 0.0;   // s

protected:
    void PiezoMoveTo(double Position);

    int FStageType = stNone;
    bool FEnabled = false;
    std::uint32_t FControlPort = 0;
    std::uint32_t FBaudRate = 9600;
};

// The one Z stage of the program, created at start-up.
extern TZStage* ZStage;
