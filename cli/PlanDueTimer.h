// Wakes a command's event loop when a plan's next time point is due before the
// next tick, so the time point starts at its planned time rather than up to a
// tick later: a precise timer set a little early, the last moment waited out.
#pragma once

#include <functional>

class PlanDueTimer {
public:
    // `secondsUntilDue`: 0 when nothing waits.
    explicit PlanDueTimer(std::function<double()> secondsUntilDue) : secondsUntilDue_(std::move(secondsUntilDue)) {}
    // Called after each step, with the step: it runs again when the time point is due.
    void Arm(std::function<void()> step);

private:
    std::function<double()> secondsUntilDue_;
    bool pending_ = false;
};
