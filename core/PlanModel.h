// An experiment as plain data: time points (phases of an interval and a
// count), the focus positions of each time point's stack, what each scan is
// (mode, resolution, zoom, averages, settings of the key table) and the laser
// power by depth. Read from JSON in the vocabulary of useq-schema's
// MDASequence (PlanParser.h); turned into events by PlanEvents.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ScanGeometry.h"
#include "core/SettingKeys.h"
#include "core/ScanWaveformTypes.h"

// Time points `IntervalSeconds` apart, `Loops` of them. The phases of a plan
// follow one another: a phase lasts its loops times its interval, and the next
// one's first point comes when that time is up.
struct PlanTimePhase {
    double IntervalSeconds = 0.0;
    int Loops = 1;
};

// The focus positions of each time point's stack, in the order they are taken
// (`go_up` already applied): relative to where the focus stands when the plan
// starts, or absolute (um).
struct PlanZPositions {
    bool Relative = true;
    std::vector<double> Microns;
};

// I(z) = I0 x exp(d / L): d the depth below the stack's first plane in the
// direction into the sample, L the length constant.
struct PowerByDepth {
    bool On = false;
    double LengthMicrons = 0.0;
    // Into the sample is towards higher focus positions (+1) or lower (-1).
    int IntoSample = 1;
};

// One setting of the key table the plan gives a value.
struct PlanSetting {
    const SettingKey* Key = nullptr;
    SettingValue Value;
};

struct ExperimentPlan {
    std::vector<PlanTimePhase> TimePhases; // empty: one time point at once
    std::optional<PlanZPositions> Z;       // none: one plane where the focus is
    // What each scan is.
    TImageMode Mode = imXY;
    bool HiRes = false;
    std::optional<ImageSelection> Zoom; // image pixels of a full-field frame, inclusive
    std::optional<int> Averages;
    std::vector<PlanSetting> Settings; // applied in order to the scan settings
    PowerByDepth Power;
};

// One plane of a time point: its index along z and its focus position as the
// plan gives it (relative or absolute, see PlanZPositions).
struct PlanPlane {
    int Z = 0;
    double Microns = 0.0;
};

// One event: a time point's scan of all its planes, planned at
// `PlannedSeconds` from the plan's start.
struct PlanEvent {
    int T = 0;
    double PlannedSeconds = 0.0;
    std::vector<PlanPlane> Planes;
};
