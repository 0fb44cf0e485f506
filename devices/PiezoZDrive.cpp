#include "devices/PiezoZDrive.h"

void PiezoZDrive::GetControlPorts(std::optional<std::uint32_t> keptPort, TPortList& list) const
{
    if (labIO_ == nullptr) {
        ZDrive::GetControlPorts(keptPort, list);
        return;
    }
    list.clear();
    TPortList outputs;
    labIO_->GetAOPorts(outputs);
    // Entry k stands for port k (0 "None", k the (k-1)th output), whatever resource it is.
    for (std::size_t k = 0; k < outputs.size(); ++k) list.push_back({outputs[k].Name, static_cast<std::int32_t>(k)});
    if (keptPort && *keptPort >= outputs.size())
        list.push_back({"AO channel " + std::to_string(std::uint64_t{*keptPort} - 1) + " (not found)",
                        static_cast<std::int32_t>(*keptPort)});
}

bool PiezoZDrive::PiezoOutput(int& device, int& channel) const
{
    const std::uint32_t port = axis_.ControlPort;
    if (port == 0 || labIO_ == nullptr) return false;
    // Port entry k (k >= 1) is the (k-1)-th analogue output counted over all devices.
    std::uint32_t channelNumber = 0;
    for (int d = 1; d <= labIO_->NumDevices && d <= TLabIO::MaxDevices; ++d) {
        for (int c = 0; c < labIO_->NumDACs[d]; ++c) {
            if (channelNumber++ == port - 1) {
                device = d;
                channel = c;
                return true;
            }
        }
    }
    return false;
}

bool PiezoZDrive::PiezoOutputRange(double& minVolts, double& maxVolts) const
{
    int device = 0, channel = 0;
    if (!PiezoOutput(device, channel)) return false;
    minVolts = labIO_->DACMinVolts[device];
    maxVolts = labIO_->DACMaxVolts[device];
    return true;
}

bool PiezoZDrive::MoveTo(double position)
{
    const float volts = static_cast<float>(position * axis_.Scale);
    int device = 0, channel = 0;
    if (PiezoOutput(device, channel) && !labIO_->WriteDAC(device, volts, channel)) return false;
    // The piezo reports no position: the commanded one stands, once it was sent.
    axis_.Position = position;
    return true;
}
