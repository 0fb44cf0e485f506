#include "gui/PMTControlCheck.h"

#include <algorithm>

QString SharedPMTControlReason(const ScanSettings& settings, const QStringList& lineNames)
{
    const int fitted = std::clamp(settings.NumPMTs, 1, MaxChannels);
    for (int first = 0; first < fitted; ++first) {
        const int output = settings.PMT[first].Control;
        if (output < 0) continue;
        QStringList sharing{QStringLiteral("PMT%1").arg(first)};
        for (int other = first + 1; other < fitted; ++other)
            if (settings.PMT[other].Control == output) sharing << QStringLiteral("PMT%1").arg(other);
        if (sharing.size() < 2) continue;
        const QString line =
            output + 1 < lineNames.size() ? lineNames[output + 1] : QStringLiteral("output %1").arg(output);
        return sharing.join(" and ") + " share the voltage control output " + line +
               ": each PMT needs its own output (or None).";
    }
    return {};
}
