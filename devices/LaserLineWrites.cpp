/*
 * Turns laser settings and the board's resource table into an ordered list of writes, touching no
 * hardware. Each port setting is an index into that table, and the entry found there supplies the
 * device and channel.
 */
#include "devices/LaserLineWrites.h"

#include "daq/LabIOUnit.h"

namespace {

const TResource* LineResource(int index, TResourceType type, const TResource* resources, int numResources)
{
    // The 200 that means none gets no test of its own: the range check drops it, provided the
    // table has at most 200 entries.
    if (index < 0 || index >= numResources || resources == nullptr) return nullptr;
    const TResource& entry = resources[index];
    return entry.ResourceType == type ? &entry : nullptr;
}

} // namespace

std::vector<LaserLineWrite> PlanLaserLineWrites(const std::vector<LaserLineSettings>& lasers,
                                                const TResource* resources, int numResources)
{
    std::vector<LaserLineWrite> writes;
    for (const LaserLineSettings& laser : lasers) {
        if (const TResource* output =
                LineResource(laser.IntensityControlPort, TResourceType::DACOut, resources, numResources)) {
            LaserLineWrite write;
            write.Output = LaserLineWrite::AnalogueOutput;
            write.Device = output->Device;
            write.Channel = output->StartChannel;
            // Half intensity with 5 V at full gives 2.5 V; switched off, the laser gets 0 V.
            write.Volts = laser.Active ? static_cast<float>(laser.Intensity * laser.VMaxIntensity) : 0.0f;
            writes.push_back(write);
        }
        if (const TResource* line =
                LineResource(laser.ActiveControlPort, TResourceType::DigOut, resources, numResources)) {
            LaserLineWrite write;
            write.Output = LaserLineWrite::DigitalLine;
            write.Device = line->Device;
            write.Channel = line->StartChannel;
            write.On = laser.Active;
            writes.push_back(write);
        }
    }
    return writes;
}
