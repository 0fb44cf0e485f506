/*
 * Builds the device listing as text from a hardware object that it reads and does not change.
 * Devices come first, with their inputs, voltage ranges and outputs, then the resource table with
 * its channel spans. With no device the result is a single sentence and the resources are left
 * out.
 */
#include "cli/DeviceListing.h"

#include <sstream>

#include "daq/LabIOUnit.h"

namespace {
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
    if (labIO.NumDevices < 1) return "no device was found\n";
    // Devices are numbered from 1 up to and including NumDevices, unlike the voltage ranges and
    // resources, which start at 0.
    for (int i = 1; i <= labIO.NumDevices; ++i) {
        text << "device " << i << ": " << labIO.DeviceName[i] << ", " << labIO.DeviceBoardName[i] << " ("
             << labIO.NumADCs[i] << " AI of " << labIO.ADCResolution[i] << " bits, ranges";
        for (int r = 0; r < labIO.NumADCVoltageRanges[i]; ++r) text << " " << labIO.ADCVoltageRanges[i][r];
        text << " V; " << labIO.NumDACs[i] << " AO, " << labIO.DACMinVolts[i] << " to " << labIO.DACMaxVolts[i]
             << " V)\n";
    }
    for (int r = 0; r < labIO.NumResources; ++r) {
        const TResource& resource = labIO.Resource[r];
        text << "resource " << r << ": " << resource.Name << ", " << ResourceKind(resource.ResourceType) << ", device "
             << resource.Device << ", channels " << resource.StartChannel << " to " << resource.EndChannel << "\n";
    }
    return text.str();
}
