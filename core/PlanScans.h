// The scans that take one event's planes: one stack when the planes are
// evenly spaced and share one laser intensity, otherwise one frame per plane
// (the focus sent to each); a mode without planes is one scan where the focus
// stands.
#pragma once

#include <vector>

#include "core/PlanModel.h"

struct PlanScan {
    TImageMode Mode = imXY;
    int FirstPlane = 0; // index into the event's planes
    int Planes = 1;
    bool MovesFocus = false;   // the focus is sent to FocusMicrons first
    double FocusMicrons = 0.0; // of the first plane
    double StepMicrons = 0.0;  // between the planes, when they are evenly spaced; 0 otherwise
};

// `focus`: the focus position of each plane of the event, in order;
// `onePerPlane`: every plane is scanned on its own (its laser intensity differs).
std::vector<PlanScan> ScansOfEvent(const ExperimentPlan& plan, const std::vector<double>& focus, bool onePerPlane);
