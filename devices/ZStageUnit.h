// The focus (Z) axis: its type, settings and position in micrometres. What
// moves it is the drive of its type (a Prior controller on a serial port,
// PriorZDrive; a piezo positioner on an analogue output, PiezoZDrive; none),
// which the axis chooses when its type is set and hands every request to. A
// Prior controller is polled from the main timer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "daq/LabIOUnit.h"
#include "devices/PiezoZDrive.h"
#include "devices/PriorZDrive.h"
#include "devices/SerialLink.h"

class TZStage {
public:
    enum Type { stNone = 0, stOptiscanII = 1, stProscanIII = 2, stPiezo = 3 };
    using LogFunction = std::function<void(const std::string&)>;

    // The piezo drives an analogue output of labIO; a stage without a board
    // (null) offers no piezo output and moves only in its position.
    explicit TZStage(TLabIO* labIO, SerialLinkTiming timing = SerialLinkTiming::RealTime());
    virtual ~TZStage();
    TZStage(const TZStage&) = delete;
    TZStage& operator=(const TZStage&) = delete;

    // Where the stage reports what the user should know and no caller is waiting
    // for: a port that cannot be opened, a reply that is not a position, a command
    // that could not be sent. The owner wires it to the log window.
    void SetLog(LogFunction log) { Log = std::move(log); }

    static void GetZStageTypes(std::vector<std::string>& List);
    // The ports offered for a stage type, each with the ControlPort value it
    // stands for: the COM ports among COM1 to COM16 that reach a device (with
    // their device files) for the Prior controllers, the analogue output port
    // list for the piezo, else "None". `keptPort` is always offered, marked when
    // nothing is behind it, so a stored port is never silently replaced.
    void GetControlPorts(int stageType, std::optional<std::uint32_t> keptPort, TPortList& List) const;
    // What a stage of this type starts from when the user first chooses it: the
    // first COM port that reaches a device (else COM1) for the Prior
    // controllers; no output for the piezo, which drives nothing until an output
    // is chosen.
    std::uint32_t DefaultControlPort(int stageType) const;
    static double DefaultZScaleFactor(int stageType);
    static std::string ZScaleFactorUnitsOf(int stageType);

    int StageType() const { return FStageType; }
    void SetStageType(int value);
    // A new type with its own port: the old port is closed and only the new one
    // opened (a Prior controller's), never the old port number under the new type.
    void SetStageTypeAndPort(int type, std::uint32_t port);
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);
    std::uint32_t ControlPort() const { return FControlPort; }
    virtual void SetControlPort(std::uint32_t value);
    std::uint32_t BaudRate() const { return FBaudRate; }
    virtual void SetBaudRate(std::uint32_t value);
    std::string ZScaleFactorUnits() const;
    bool ComPortOpen() const { return Drive().PortOpen(); }

    virtual void Open();
    virtual void Close();
    // One step of the poll cycle (Prior controllers); called by the main timer.
    virtual void UpdateZPosition();
    // False when a piezo's output write failed: it stays where it was. A Prior
    // move is queued and always accepted (its controller's silence is told apart).
    virtual bool MoveTo(double Position);
    // True while a commanded move has not been confirmed by the controller: queued
    // and not yet sent, or sent and not yet answered. A disabled stage, or one that
    // has stopped answering, is never busy: nothing would end the wait.
    virtual bool Busy() const;
    // False from the moment a Prior controller leaves a command unanswered past its
    // reply time-out until it answers a line again (or the port is reopened).
    bool Answering() const { return Drive().Answering(); }
    // Whether the stage can follow a scan: a Prior controller that is enabled and
    // answering; the piezo and "None" always can.
    bool Ready() const { return Drive().Ready(); }
    // Whether ZPosition is where the stage stands: a Prior controller's once it has
    // reported its position since its port opened and since its last move (until
    // then ZPosition is an older reading, or 0); the piezo's commanded position
    // always is. A relative move is only ever sent from a reported position.
    bool PositionKnown() const { return Drive().PositionKnown(); }
    // Why a Prior controller's position cannot be trusted: its replies were not
    // step counts for longer than its reply time-out, or its last move was not
    // confirmed by the position it reported after it. Empty otherwise, and while a
    // move is still under way. The next move (or reopening the port) clears it.
    const std::string& Fault() const { return Drive().Fault(); }

    // The device and channel of the piezo's analogue output; false when the stage
    // is not a piezo or its port names no output of the boards found.
    bool PiezoOutput(int& device, int& channel) const { return Drive().PiezoOutput(device, channel); }
    // The voltage range of that output; false when PiezoOutput is.
    bool PiezoOutputRange(double& minVolts, double& maxVolts) const
    {
        return Drive().PiezoOutputRange(minVolts, maxVolts);
    }
    // The Prior controller of the stage's type (its poll cycle); null for any other.
    PriorZDrive* Prior();

    double ZPosition = 0.0;    // µm
    double ZScaleFactor = 1.0; // steps/µm (Prior) or V/µm (piezo)
    double ZStepTime = 0.0;    // s

    // How long the poll cycle waits for a reply line before it reports the controller
    // as not answering. A move is answered when it ends, so it may take far longer
    // than a position query; the default covers a long trip of a slow stage.
    std::int64_t PositionReplyTimeoutMs = 1000;
    std::int64_t MoveReplyTimeoutMs = 30000;

protected:
    static bool IsPriorType(int type) { return type == stOptiscanII || type == stProscanIII; }
    // The drive of a stage type, and of the stage's own.
    ZDrive& DriveOf(int type);
    const ZDrive& DriveOf(int type) const;
    ZDrive& Drive() { return DriveOf(FStageType); }
    const ZDrive& Drive() const { return DriveOf(FStageType); }
    void WriteLog(const std::string& line) const;

    int FStageType = stNone;
    bool FEnabled = false;
    std::uint32_t FControlPort = 0;
    std::uint32_t FBaudRate = 9600;

private:
    LogFunction Log;
    ZAxisValues AxisValues();
    // The drives of each type; only the stage type's own is ever open.
    ZDrive None;
    PriorZDrive Optiscan;
    PriorZDrive Proscan;
    PiezoZDrive Piezo;
};
