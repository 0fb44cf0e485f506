// An experiment as plain data: time points (phases of an interval and a
// count), the focus positions of each time point's stack, what each scan is
// (mode, resolution, zoom, averages, settings of the key table) and the laser
// power by depth. Read from JSON in the vocabulary of useq-schema's
// MDASequence (PlanParser.h); turned into events by PlanEvents.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/PlanPositions.h"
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
    // The places of each time point: the positions in order, each with the
    // grid's fields about it; none: where the stage stands.
    std::vector<PlanStagePosition> Positions;
    std::optional<PlanGrid> Grid;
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

// Where an event is taken: the stage's target (um) with its position's index
// and its field of the grid, and the focus its position gives (if any).
struct PlanPlace {
    int P = 0, G = 0;
    int Row = 0, Column = 0; // of the grid's field; 0 without a grid
    double X = 0.0, Y = 0.0;
    std::optional<double> Z;
    std::string Name;
};

// One event: a time point's scan of all its planes at one place, planned at
// `PlannedSeconds` from the plan's start (every place of a time point shares
// its time: they follow one another as soon as they can).
struct PlanEvent {
    int T = 0;
    double PlannedSeconds = 0.0;
    std::vector<PlanPlane> Planes;
    std::optional<PlanPlace> Place; // none: where the stage stands, no move
};
