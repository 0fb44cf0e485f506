// Two PMTs on one control output would share one gain whatever each channel's
// setting says; the settings dialog refuses that.
#pragma once

#include <QString>
#include <QStringList>

#include "core/ScanSettings.h"

// Why the PMTs fitted cannot keep these control outputs (two or more on one
// output, named from `lineNames`: "None", then every output), or empty when
// each has its own or none.
QString SharedPMTControlReason(const ScanSettings& settings, const QStringList& lineNames);
