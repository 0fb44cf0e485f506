/*
 * Formats the devices and resources held by TLabIO as plain text, one line for each, with each
 * list headed by its count.
 */
#include "app/DeviceListing.h"

#include <sstream>

#include "daq/LabIOUnit.h"

namespace {
// There is no default case: None and values outside the enumeration both reach the return after
// the switch.
const char* ResourceKind(TResourceType type)
{
    switch (type) {
    case TResourceType::ADCIn: return "analogue input";
    case TResourceType::DACOut: return "analogue output";
    case TResourceType::DigOut: return "digital output";
    case TResourceType::None: break;
    }
    return "none";
}
} // namespace

std::string DescribeDevices(const TLabIO& labIO)
{
    std::ostringstream text;
    text << "devices: " << labIO.NumDevices << "\n";
    // Devices are numbered from 1, so slot 0 is not listed and the last index equals NumDevices;
    // the resources and voltage ranges below count from 0.
    for (int i = 1; i <= labIO.NumDevices; ++i) {
        text << labIO.DeviceName[i] << ": " << labIO.DeviceBoardName[i] << " (" << labIO.NumADCs[i]
             << " AI, " << labIO.ADCResolution[i] << " bit; " << labIO.NumDACs[i] << " AO, "
             << labIO.DACMinVolts[i] << " to " << labIO.DACMaxVolts[i] << " V; AI ranges";
        for (int r = 0; r < labIO.NumADCVoltageRanges[i]; ++r) text << " " << labIO.ADCVoltageRanges[i][r];
        text << " V)\n";
    }
    text << "resources: " << labIO.NumResources << "\n";
    for (int r = 0; r < labIO.NumResources; ++r) {
        const TResource& resource = labIO.Resource[r];
        text << "  " << resource.Name << "  " << ResourceKind(resource.ResourceType) << ", device "
             << resource.Device << ", channels " << resource.StartChannel << " to " << resource.EndChannel << "\n";
    }
    return text.str();
}
