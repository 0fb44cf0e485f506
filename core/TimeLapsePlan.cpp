/*
 * Turns the window's time-lapse choice into an experiment plan, and does the plane arithmetic for
 * stacks. TimeLapsePlan does not check its input, so TimeLapseRefusal has to return an empty text
 * first. The planes of a range and their count both come from SectionsInRange, so the number shown
 * and the number scanned agree.
 */
#include "core/TimeLapsePlan.h"

#include <cmath>

#include "core/Formatted.h"
#include "core/PlanParser.h"

namespace {

// Positions from the start towards the end, whole steps only.
std::vector<double> RangePlanes(const StackRange& range, double stepMicrons)
{
    // The direction comes from the range and the step's sign is ignored: 10 to 4 with step 2 or -2
    // gives 10, 8, 6, 4. A range of 10 to 5 stops at 6, short of its end.
    const double direction = range.EndMicrons >= range.StartMicrons ? 1.0 : -1.0;
    const double step = direction * std::abs(stepMicrons);
    std::vector<double> planes;
    for (int i = 0, n = SectionsInRange(range, stepMicrons); i < n; ++i) planes.push_back(range.StartMicrons + i * step);
    return planes;
}

} // namespace

std::string TimeLapseRefusal(const TimeLapseChoice& choice)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(choice.IntervalSeconds > 0.0)) return "the time-lapse interval must be more than 0 s";
    if (choice.Count < 1) return "a time-lapse takes at least one time point";
    if (choice.Count > kMaxPlanTimePoints) return Formatted("a time-lapse takes at most %d time points", kMaxPlanTimePoints);
    if (choice.Mode == imXYZStack && !(std::abs(choice.StepMicrons) > 0.0)) return "the stack's section spacing is 0 um";
    // Sections counts only without a range, which sets its own number of planes.
    if (choice.Mode == imXYZStack && !choice.Range && choice.Sections < 1) return "the stack has no sections";
    return {};
}

ExperimentPlan TimeLapsePlan(const TimeLapseChoice& choice)
{
    ExperimentPlan plan;
    plan.TimePhases = {PlanTimePhase{choice.IntervalSeconds, choice.Count}};
    plan.Mode = choice.Mode;
    plan.HiRes = choice.HiRes;
    plan.Averages = choice.Averages;
    if (choice.Mode != imXYZStack) return plan;
    PlanZPositions z;
    if (choice.Range) {
        z.Relative = false;
        z.Microns = RangePlanes(*choice.Range, choice.StepMicrons);
    } else {
        // Offsets from the first plane, with the step's sign kept: 3 sections at -2 give 0, -2,
        // -4.
        for (int i = 0; i < choice.Sections; ++i) z.Microns.push_back(i * choice.StepMicrons);
    }
    plan.Z = z;
    return plan;
}

// The absolute value keeps the start at or below the end: focus 100 and range 10 or -10 give 95 to
// 105.
StackRange StackAroundFocus(double focusMicrons, double rangeMicrons)
{
    const double half = std::abs(rangeMicrons) / 2.0;
    return {focusMicrons - half, focusMicrons + half};
}

int SectionsInRange(const StackRange& range, double stepMicrons)
{
    const double step = std::abs(stepMicrons);
    // A zero or NaN step counts as a single plane and never reaches the division.
    if (!(step > 0.0)) return 1;
    // A range a rounding error short of a whole step still ends on its last plane.
    return static_cast<int>(std::floor(std::abs(range.EndMicrons - range.StartMicrons) / step + 1e-6)) + 1;
}

std::string PlanProgressLine(int event, int events, double secondsToNextTimePoint)
{
    // `event` counts from 0. Rounding up below shows 0.2 s as 1 s, never as 0 s.
    std::string line = Formatted("Plan: event %d of %d", event + 1, events);
    if (secondsToNextTimePoint > 0.0) line += Formatted(", next time point in %.0f s", std::ceil(secondsToNextTimePoint));
    return line;
}
