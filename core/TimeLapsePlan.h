// The window's time-lapse as an experiment plan: a scan of the window's mode
// every interval, count times; a stack either from where the focus stands
// (its sections and step) or between a start and an end set from the focus
// ("set top", "set bottom", or a range around it). The same plan, run by any
// face, gives the same dataset.
#pragma once

#include <optional>
#include <string>

#include "core/PlanModel.h"

// A stack's first and last plane (um, absolute focus positions).
struct StackRange {
    double StartMicrons = 0.0;
    double EndMicrons = 0.0;
};

struct TimeLapseChoice {
    double IntervalSeconds = 0.0;
    int Count = 1;
    TImageMode Mode = imXY;
    bool HiRes = false;
    int Averages = 1;
    // A stack without a range starts where the focus stands.
    int Sections = 1;
    double StepMicrons = 1.0;
    std::optional<StackRange> Range;
};

// Empty when the choice makes a plan; otherwise what is wrong with it.
std::string TimeLapseRefusal(const TimeLapseChoice& choice);
ExperimentPlan TimeLapsePlan(const TimeLapseChoice& choice);

// `range` um centred on the focus.
StackRange StackAroundFocus(double focusMicrons, double rangeMicrons);
// Planes from the start to the end `stepMicrons` apart (the step's sign is the range's).
int SectionsInRange(const StackRange& range, double stepMicrons);

// The status line of a plan under way: "Plan: event 2 of 5, next time point in 12 s".
std::string PlanProgressLine(int event, int events, double secondsToNextTimePoint);
