/*
 * Builds the settings of a windowless run in layers: the defaults, the settings file over them,
 * then corrections that fit the result to the instrument. An unreadable file ends the load unless
 * --defaults was given, while an XY stage that refuses its settings is only reported.
 */
#include "cli/BatchInstrument.h"

#include <algorithm>
#include <cstdio>

#include "core/SettingsFile.h"
#include "hw/DeviceSettingsGroups.h"
#include "hw/FirstStartSettings.h"
#include "hw/PriorXYStageDrive.h"

namespace {

// At least 1, because a count of 0 would give the clamp below an upper bound of -1, under its
// lower bound of 0, which std::clamp does not allow.
int GainCount(const TLabIO& labIO) { return std::max(labIO.NumADCVoltageRanges[Instrument::ScanDevice], 1); }

} // namespace

bool LoadBatchSettings(BatchInstrument& instrument, const std::string& folder, const CommandLineOptions& options,
                       const std::function<void(const std::string&)>& message, ScanSettings& settings)
{
    settings = DefaultScanSettings();
    const DeviceSettingsGroups groups =
        DeviceGroupsOf(instrument.Laser, instrument.LaserComPortNone, instrument.ZStage);
    std::string reason;
    const SettingsLoad load = LoadSettingsFile(folder + "kestrava settings.xml", settings, groups, reason, message);
    if (load == SettingsLoad::Unreadable) {
        message(reason);
        if (!options.defaults) {
            std::fprintf(stderr, "kestrava: the settings file cannot be read; repair or remove it, or add --defaults "
                                 "to use the default settings\n");
            return false;
        }
        // The failed load may have filled part of `settings`, so the defaults are set afresh.
        settings = DefaultScanSettings();
    }
    if (load == SettingsLoad::NoFile && options.simulate)
        ApplySimulatedMicroscopeDefaults(instrument.LabIO, settings, instrument.ZStage);
    if (settings.FullFieldWidthMicrons <= 0.0) settings.FullFieldWidthMicrons = 10000.0;
    for (PMTChannelSettings& pmt : settings.PMT)
        pmt.GainIndex = std::clamp(pmt.GainIndex, 0, GainCount(instrument.LabIO) - 1);
    NormalisePMTSelection(settings);
    // Settings the XY stage refuses leave it closed: a plan that needs it says so.
    if (std::string refused; !ConfigureXYStage(instrument.XYStageUnit, settings.StoredXYStage, refused))
        message(refused);
    return true;
}
