// A piezo positioner on an analogue output: a move is the output's voltage
// (position x volts per micrometre), and the commanded position is where it
// stands once the write went out.
#pragma once

#include "devices/ZDrive.h"

class PiezoZDrive final : public ZDrive {
public:
    // A drive without a board (null) offers no output and moves only in its position.
    PiezoZDrive(TLabIO* labIO, ZAxisValues axis) : labIO_(labIO), axis_(axis) {}

    // The analogue outputs of every device (entry k is port k: 0 "None", k
    // the (k-1)th output), and a kept port that no output stands behind.
    void GetControlPorts(std::optional<std::uint32_t> keptPort, TPortList& list) const override;
    // False when the output write failed: the focus stays where it was.
    bool MoveTo(double position) override;
    // The device and channel of the output; false when the port names no
    // output of the boards found.
    bool PiezoOutput(int& device, int& channel) const override;
    bool PiezoOutputRange(double& minVolts, double& maxVolts) const override;

private:
    TLabIO* labIO_;
    ZAxisValues axis_;
};
