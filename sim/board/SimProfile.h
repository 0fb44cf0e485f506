// What the simulated board is: its devices and the microscope behind them.
// A profile is plain text (see ParseProfile); built-in presets are profiles too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace simboard {

enum class TerminalKind { Differential, PseudoDifferential, SingleEnded };

struct DeviceProfile {
    std::string name;        // "Dev1"
    std::string productType; // text DAQmxGetDevProductType gives
    int aiBits = 16;
    int aiChannels = 8; // channels in the paired (differential or pseudo-differential) mode
    int aiSingleEndedChannels = 16;
    bool aiDifferential = true;                               // DAQmx_Val_Diff accepted
    bool aiPseudoDifferential = false;                        // DAQmx_Val_PseudoDiff accepted
    bool aiSingleEnded = true;                                // DAQmx_Val_NRSE / DAQmx_Val_RSE accepted
    std::vector<double> aiRanges{10, 5, 2, 1, 0.5, 0.2, 0.1}; // bipolar upper limits, widest first
    double aiMaxRate = 1.25e6;                                // onboard clock
    bool aiRatePerChannel = false;                            // false: aiMaxRate is shared by the channels of a task
    int aoChannels = 4;
    int aoBits = 16;
    double aoLow = -10, aoHigh = 10;
    double aoMaxRate = 2.86e6;
    int doLines = 32;       // lines of port0
    bool doClocked = false; // hardware-timed digital patterns
    int pfiLines = 16;      // programmable function terminals PFI0.. (start triggers)
};

// Which AO channel a role of the microscope listens to (device index, channel).
struct OutputRef {
    int device = -1; // index into Profile::devices; -1 = not wired
    int channel = 0;
    bool wired() const { return device >= 0; }
};

// What one AI channel (by physical number, modulo 4) sees and how its PMT is driven.
struct DetectorProfile {
    float beads = 0, grid = 0, rings = 0; // weights of the specimen components
    OutputRef control;                    // AO channel carrying the PMT control voltage
    double baseGain = 1.0;
};

struct Profile {
    std::vector<DeviceProfile> devices;
    OutputRef beamX, beamY;    // mirror drive
    double umPerVolt = 1000.0; // beam position per mirror volt
    double mirrorTauUs = 50.0; // first-order lag of the mirrors
    OutputRef piezo;           // Z piezo drive
    double piezoUmPerVolt = 100.0;
    double piezoTauUs = 300.0; // first-order lag of the piezo
    // The excitation laser's intensity output: where it is wired, the
    // specimen's light scales with its volts over laserFullVolts (0 to 1);
    // unwired, the specimen is lit at full power.
    OutputRef laser;
    double laserFullVolts = 5.0;
    std::array<DetectorProfile, 4> detectors{};
    double pmtFullScaleVolts = 1.0; // output for the brightest specimen at gain 1
    double pmtDoublingVolts = 0.75; // control voltage step that doubles the gain
    double photonsPerUs = 50.0;     // detected photons per microsecond at full brightness
    double backgroundPhotonsPerUs = 0.5;
    double readNoisePhotons = 0.7;
    std::uint32_t specimenSeed = 20240611;
};

// Parses profile text. Lines are "key value..."; '#' starts a comment; a
// "device NAME" line opens a device whose keys follow. On failure returns false
// and says which line and why in `error`.
bool ParseProfile(const std::string& text, Profile& profile, std::string& error);

// Loads a preset by name, or a profile file by path (any argument with a '/' or
// ending in ".profile"); empty means the default preset.
bool LoadProfile(const std::string& nameOrPath, Profile& profile, std::string& error);

// Names of the built-in presets, default first.
std::vector<std::string> PresetNames();

int FindDevice(const Profile& profile, const std::string& name); // index or -1, case-insensitive

} // namespace simboard
