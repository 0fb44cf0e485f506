// Which output writes switch the externally driven lasers to their settings:
// a plain function over plain data, so the order of the writes can be read and
// tested without a board.
#pragma once

#include <cstdint>
#include <vector>

struct TResource;

struct LaserLineSettings {
    bool Active = false;
    double Intensity = 0.0;         // fraction of full intensity
    double VMaxIntensity = 0.0;     // V at full intensity
    int ActiveControlPort = 200;    // digital output resource, 200 = none
    int IntensityControlPort = 200; // analogue output resource, 200 = none
};

struct LaserLineWrite {
    enum Kind { AnalogueOutput, DigitalLine };
    Kind Output = AnalogueOutput;
    int Laser = 0; // index into the settings the write was planned from
    std::int32_t Device = 0;
    std::int32_t Channel = 0; // AO channel or digital line
    float Volts = 0.0f;       // analogue output
    bool On = false;          // digital line
};

// The voltage of an intensity output: the intensity (a fraction of full,
// held to 0 to 1, so no setting can ask for more than full power) times the
// voltage at full intensity. Every intensity output is set through this.
float LaserIntensityVolts(double intensity, double vMaxIntensity);

// For every laser in turn: its intensity output (the intensity times the full
// intensity voltage while it is on, else 0 V), then its on/off line. A line set
// to none is skipped; so is one whose resource entry does not exist or is not
// of the kind the line needs (settings from another board), since writing it
// would drive some other output.
std::vector<LaserLineWrite> PlanLaserLineWrites(const std::vector<LaserLineSettings>& lasers,
                                                const TResource* resources, int numResources);
