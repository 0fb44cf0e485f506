// The phase delays measured at each line rate. The mirrors' lag in samples
// changes with the line rate (dwell time x line length), so a delay measured
// for the fast frame does not fit the hi-res frame; each measurement is kept
// under its line time and a scan starts with the one measured nearest its own
// line time. Kept in the settings file as text: "lineTime=delay;..." (s).
#pragma once

#include <optional>
#include <string>
#include <vector>

struct PhaseShiftEntry {
    double LineSeconds = 0.0;
    double DelaySeconds = 0.0;
    bool operator==(const PhaseShiftEntry&) const = default;
};

// The entries of the text, in line time order; pairs that are not two finite
// numbers with a positive line time are skipped.
std::vector<PhaseShiftEntry> ParsePhaseShiftTable(const std::string& text);
std::string FormatPhaseShiftTable(const std::vector<PhaseShiftEntry>& entries);

// The delay measured at the line time nearest this one (by ratio: 1 ms is
// as far from 2 ms as 2 ms from 4 ms); none when nothing was measured.
std::optional<double> NearestPhaseShift(const std::vector<PhaseShiftEntry>& entries, double lineSeconds);

// Keeps a new measurement; it replaces one taken at the same line time (within 1 %).
void RememberPhaseShift(std::vector<PhaseShiftEntry>& entries, double lineSeconds, double delaySeconds);
