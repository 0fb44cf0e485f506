// A drive of the focus (Z) axis: what moves the focus and says where it
// stands. The axis (TZStage) keeps the settings and the position, chooses the
// drive of its type and hands it the values it reads and reports into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "daq/LabIOUnit.h"

// The axis's own values, shared with its drives (they live as long as the axis).
struct ZAxisValues {
    double& Position; // um
    double& Scale;    // steps/um (Prior) or V/um (piezo)
    bool& Enabled;    // a drive that cannot send a command disables the axis
    const std::uint32_t& ControlPort;
    const std::int64_t& PositionReplyTimeoutMs;
    const std::int64_t& MoveReplyTimeoutMs;
};

// The drive of the axis type "None": the focus moves only in its position.
class ZDrive {
public:
    virtual ~ZDrive() = default;

    // The ports offered for this drive, each with the ControlPort value it
    // stands for; `keptPort` is always offered (TZStage::GetControlPorts).
    virtual void GetControlPorts(std::optional<std::uint32_t> /*keptPort*/, TPortList& list) const
    {
        list = {{"None", 0}};
    }
    virtual std::uint32_t DefaultControlPort() const { return 0; }

    virtual void Open() {}
    virtual void Close() {}
    virtual bool PortOpen() const { return false; }
    // The axis was enabled or disabled, or its port or rate changed.
    virtual void EnabledChanged() {}
    virtual void PortChanged() {}

    virtual void Update() {}
    // False when the move could not be commanded.
    virtual bool MoveTo(double /*position*/) { return true; }
    virtual bool Busy() const { return false; }
    virtual bool Answering() const { return true; }
    virtual bool Ready() const { return true; }
    virtual bool PositionKnown() const { return true; }
    virtual const std::string& Fault() const
    {
        static const std::string none;
        return none;
    }
    virtual bool PiezoOutput(int& /*device*/, int& /*channel*/) const { return false; }
    virtual bool PiezoOutputRange(double& /*minVolts*/, double& /*maxVolts*/) const { return false; }
};
