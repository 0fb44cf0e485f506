#include "cli/PlanDueTimer.h"

#include <QTimer>
#include <algorithm>

#include "core/ScanSession.h"

namespace {

// A precise timer may fire this much late; woken that much early, the rest is waited out here.
constexpr int kTimerSlackMs = 2;

} // namespace

void PlanDueTimer::Arm(std::function<void()> step)
{
    const double due = secondsUntilDue_();
    if (pending_ || due <= 0.0 || due * 1000.0 >= ScanSession::TickIntervalMs) return;
    pending_ = true;
    QTimer::singleShot(std::max(static_cast<int>(due * 1000.0) - kTimerSlackMs, 0), Qt::PreciseTimer,
                       [this, step = std::move(step)] {
                           pending_ = false;
                           while (secondsUntilDue_() > 0.0) {
                           }
                           step();
                       });
}
