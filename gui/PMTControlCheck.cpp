/*
 * Each check walks the fitted PMTs in order and returns a sentence for the first conflict found,
 * or an empty string. A negative control output means none and is skipped.
 */
#include "gui/PMTControlCheck.h"

#include <algorithm>

namespace {

// At least one PMT is checked, even for a count of 0, and at most MaxChannels.
int FittedPMTs(const ScanSettings& settings) { return std::clamp(settings.NumPMTs, 1, MaxChannels); }

QString LineName(int output, const QStringList& lineNames)
{
    // "None" takes index 0, so output 0 is named by entry 1; an output beyond the list is named by
    // its number.
    return output + 1 < lineNames.size() ? lineNames[output + 1] : QStringLiteral("output %1").arg(output);
}

} // namespace

QString SharedPMTControlReason(const ScanSettings& settings, const QStringList& lineNames)
{
    const int fitted = FittedPMTs(settings);
    for (int first = 0; first < fitted; ++first) {
        const int output = settings.PMT[first].Control;
        if (output < 0) continue;
        QStringList sharing{QStringLiteral("PMT%1").arg(first)};
        // Earlier PMTs need no second look, as a match with one would have returned already.
        for (int other = first + 1; other < fitted; ++other)
            if (settings.PMT[other].Control == output) sharing << QStringLiteral("PMT%1").arg(other);
        if (sharing.size() < 2) continue;
        return sharing.join(" and ") + " share the voltage control output " + LineName(output, lineNames) +
               ": each PMT needs its own output (or None).";
    }
    return {};
}

QString ScanOutputPMTControlReason(const ScanSettings& settings, const QStringList& lineNames,
                                   const std::vector<ScanOutput>& scanOutputs)
{
    for (int pmt = 0; pmt < FittedPMTs(settings); ++pmt) {
        const int output = settings.PMT[pmt].Control;
        for (const ScanOutput& scan : scanOutputs) {
            if (output < 0 || scan.Number != output) continue;
            // The first arg fills both places of %1. The other two go in together, so a "%3"
            // inside a line name is not replaced.
            return QStringLiteral("PMT%1's voltage control output %2 is the %3 output: choose another output for "
                                  "PMT%1 (or None).")
                .arg(pmt)
                .arg(LineName(output, lineNames), scan.Role);
        }
    }
    return {};
}
