/*
 * Turns laser settings into an ordered list of board writes and touches no hardware itself. The
 * planner walks the lasers in index order, looks each port number up in the caller's resource
 * table and converts intensity to volts on the way. Nothing is kept between calls, so the same
 * settings and table give the same plan.
 */
#include "devices/LaserLineWrites.h"

#include <algorithm>
#include <cmath>

#include "daq/LabIOUnit.h"

namespace {

const TResource* LineResource(int index, TResourceType type, const TResource* resources, int numResources)
{
    // The "none" value 200 has no test of its own: it drops out as an index past the end of a
    // shorter table.
    if (index < 0 || index >= numResources || resources == nullptr) return nullptr;
    const TResource& entry = resources[index];
    return entry.ResourceType == type ? &entry : nullptr;
}

} // namespace

float LaserIntensityVolts(double intensity, double vMaxIntensity)
{
    // Written as a negated comparison because NaN fails every comparison. With 5 V at full, 0.25
    // gives 1.25 V and 1.5 gives 5 V.
    if (!(intensity > 0.0) || !std::isfinite(vMaxIntensity)) return 0.0f; // NaN too
    return static_cast<float>(std::min(intensity, 1.0) * vMaxIntensity);
}

std::vector<LaserLineWrite> PlanLaserLineWrites(const std::vector<LaserLineSettings>& lasers,
                                                const TResource* resources, int numResources)
{
    std::vector<LaserLineWrite> writes;
    for (std::size_t i = 0; i < lasers.size(); ++i) {
        const LaserLineSettings& laser = lasers[i];
        if (const TResource* output =
                LineResource(laser.IntensityControlPort, TResourceType::DACOut, resources, numResources)) {
            LaserLineWrite write;
            write.Output = LaserLineWrite::AnalogueOutput;
            write.Laser = static_cast<int>(i);
            write.Device = output->Device;
            write.Channel = output->StartChannel;
            // A laser that is off still gets a write, so its output is driven to 0 V.
            write.Volts = laser.Active ? LaserIntensityVolts(laser.Intensity, laser.VMaxIntensity) : 0.0f;
            writes.push_back(write);
        }
        if (const TResource* line =
                LineResource(laser.ActiveControlPort, TResourceType::DigOut, resources, numResources)) {
            LaserLineWrite write;
            write.Output = LaserLineWrite::DigitalLine;
            write.Laser = static_cast<int>(i);
            write.Device = line->Device;
            write.Channel = line->StartChannel;
            write.On = laser.Active;
            writes.push_back(write);
        }
    }
    return writes;
}
