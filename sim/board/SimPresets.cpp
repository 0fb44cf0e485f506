#include "sim/board/SimPresets.h"

namespace simboard {
namespace {

// The microscope behind every preset: mirrors on AO0/AO1 of the first device, a
// piezo on AO2 when there is one, and four PMT channels that see different parts
// of the specimen so multi-channel images differ.
constexpr const char* kMicroscope = R"(
um_per_volt 1000
mirror_tau_us 50
piezo_tau_us 300
pmt_full_scale_volts 1.0
pmt_doubling_volts 0.75
photons_per_us 50
background_photons_per_us 0.5
read_noise_photons 0.7
detector 0 beads 1.0 grid 0.0 rings 0.0
detector 1 beads 0.3 grid 1.0 rings 0.0
detector 2 beads 0.0 grid 0.0 rings 1.0
detector 3 beads 0.6 grid 0.0 rings 0.4
)";

constexpr const char* kXSeriesDevice = R"(
product KSim X-6390
ai_bits 16
ai_channels 8
ai_single_ended_channels 16
ai_terminals diff se
ai_ranges 10 5 2 1 0.5 0.2 0.1
ai_max_rate 1250000 aggregate
ao_channels 4
ao_bits 16
ao_range -10 10
ao_max_rate 2860000
do_lines 32
do_clocked yes
pfi_lines 16
)";

constexpr const char* kMSeries622Device = R"(
product KSim M-6224
ai_bits 16
ai_channels 16
ai_single_ended_channels 32
ai_terminals diff se
ai_ranges 10 5 1 0.2
ai_max_rate 250000 aggregate
ao_channels 4
ao_bits 16
ao_range -10 10
ao_max_rate 833000
do_lines 32
do_clocked yes
pfi_lines 16
)";

// The default board has outputs enough for the mirrors, the piezo and one
// control voltage per PMT, so every channel's gain is its own.
const std::string xSeries = std::string("device Dev1\n") + kXSeriesDevice + "ao_channels 8\n" + kMicroscope +
                            "beam Dev1 0 1\npiezo Dev1 2 100\n"
                            "detector 0 control Dev1 3\ndetector 1 control Dev1 4\n"
                            "detector 2 control Dev1 5\ndetector 3 control Dev1 6\n";

// Unipolar 0..5 V outputs, no piezo (only two outputs), PMTs on fixed gain.
const std::string unipolar600 = std::string(R"(device Dev1
product KSim U-6004
ai_bits 14
ai_channels 4
ai_single_ended_channels 8
ai_terminals diff se
ai_ranges 10 5 2 1
ai_max_rate 48000 aggregate
ao_channels 2
ao_bits 12
ao_range 0 5
ao_max_rate 5000
do_lines 8
do_clocked no
pfi_lines 1
)") + kMicroscope + "beam Dev1 0 1\npiezo none\n";

// Simultaneous-sampling board with pseudo-differential inputs only.
const std::string pseudoDiff61 = std::string(R"(device Dev1
product KSim S-6118
ai_bits 14
ai_channels 4
ai_single_ended_channels 0
ai_terminals pseudodiff
ai_ranges 10 5 2 1 0.5 0.2
ai_max_rate 2500000 per_channel
ao_channels 2
ao_bits 16
ao_range -10 10
ao_max_rate 2500000
do_lines 8
do_clocked no
pfi_lines 10
)") + kMicroscope + "beam Dev1 0 1\npiezo none\n";

const std::string mSeries622 = std::string("device Dev1\n") + kMSeries622Device + kMicroscope +
                               "beam Dev1 0 1\npiezo Dev1 2 100\n"
                               "detector 0 control Dev1 3\ndetector 1 control Dev1 3\n"
                               "detector 2 control Dev1 3\ndetector 3 control Dev1 3\n";

// Mirrors and PMT inputs on Dev1, piezo on Dev1 AO2, one PMT control output per
// channel on Dev2.
const std::string twoDevice = std::string("device Dev1\n") + kXSeriesDevice + "device Dev2\n" + kMSeries622Device +
                              kMicroscope +
                              "beam Dev1 0 1\npiezo Dev1 2 100\n"
                              "detector 0 control Dev2 0\ndetector 1 control Dev2 1\n"
                              "detector 2 control Dev2 2\ndetector 3 control Dev2 3\n";

} // namespace

const std::vector<Preset>& BuiltInPresets()
{
    static const std::vector<Preset> presets{
        {"x-series", xSeries.c_str()},        {"usb-600x", unipolar600.c_str()}, {"s-series-61", pseudoDiff61.c_str()},
        {"m-series-622", mSeries622.c_str()}, {"two-device", twoDevice.c_str()},
    };
    return presets;
}

} // namespace simboard
