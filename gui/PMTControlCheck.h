// Two PMTs on one control output would share one gain whatever each channel's
// setting says, and a PMT on an output the scan drives would set its gain from
// the mirror or focus waveform (and move the mirror or focus with its gain);
// the settings dialog refuses both.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "core/ScanSettings.h"

// Why the PMTs fitted cannot keep these control outputs (two or more on one
// output, named from `lineNames`: "None", then every output), or empty when
// each has its own or none.
QString SharedPMTControlReason(const ScanSettings& settings, const QStringList& lineNames);

// An output the scan drives, numbered as the PMT control outputs (over all
// devices in order), and what it drives ("X mirror").
struct ScanOutput {
    int Number = -1;
    QString Role;
};

// Why a fitted PMT cannot keep its control output (it is one of `scanOutputs`,
// named from `lineNames` as above), or empty when none is.
QString ScanOutputPMTControlReason(const ScanSettings& settings, const QStringList& lineNames,
                                   const std::vector<ScanOutput>& scanOutputs);
