// Starting a scan on a digital edge: the choice checked against the board's
// terminals, each frame that waits armed on the board, and the wait itself,
// which ends when the first samples come (the output and the inputs on its
// clock start together on the edge) or when the time-out passes.
#include <algorithm>
#include <cctype>

#include "core/Formatted.h"
#include "core/ScanSession.h"

namespace {

std::string UpperCase(std::string text)
{
    // The parameter is unsigned char because toupper is undefined for the negative values a plain
    // char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Accepts PFI in either case followed by digits alone, so "pfi12" passes while "PFI1a" and a name
// with a device prefix do not.
bool IsPFITerminal(const std::string& name)
{
    const std::string upper = UpperCase(name);
    // The length test refuses a bare "PFI", for which the digit search would find nothing wrong.
    return upper.size() > 3 && upper.compare(0, 3, "PFI") == 0 &&
           upper.find_first_not_of("0123456789", 3) == std::string::npos;
}

std::string PFITerminalsOf(const std::vector<std::string>& terminals)
{
    std::string list;
    for (const std::string& name : terminals)
        if (IsPFITerminal(name)) list += (list.empty() ? "" : ", ") + name;
    return list.empty() ? "none" : list;
}

} // namespace

std::string StartTriggerText(const StartTriggerSettings& trigger)
{
    return std::string(trigger.FallingEdge ? "a falling" : "a rising") + " edge on " + trigger.Terminal;
}

// Without a terminal there is nothing to check, and the board is not asked; refusal is written
// only when the result is false.
bool ScanSession::StartTriggerHolds(std::string& refusal) const
{
    const StartTriggerSettings& trigger = settings_.Trigger;
    if (trigger.Terminal.empty()) return true;
    const ScanBoard& board = instrument_.Board;
    const std::vector<std::string> terminals = board.Terminals();
    const bool listed = std::any_of(terminals.begin(), terminals.end(), [&](const std::string& name) {
        return UpperCase(name) == UpperCase(trigger.Terminal);
    });
    // Being listed is not enough: a listed terminal of another kind is refused too.
    if (IsPFITerminal(trigger.Terminal) && listed) return true;
    refusal = "The scan cannot start: the start trigger's terminal " + trigger.Terminal + " is not a PFI terminal of " +
              board.DeviceName() + " (its PFI terminals: " + PFITerminalsOf(terminals) + "). Nothing was moved.";
    return false;
}

// Without EachFrame, frames wait only until TriggerArrived has set triggerServedScan_.
bool ScanSession::FrameWaitsForTrigger() const
{
    return !settings_.Trigger.Terminal.empty() && (settings_.Trigger.EachFrame || !triggerServedScan_);
}

// StartStreams calls this before the mirror stream starts, for frames that do not wait as well:
// those pass an empty terminal name.
void ScanSession::ArmFrameTrigger(bool waits)
{
    instrument_.Board.ArmStartTrigger(waits ? settings_.Trigger.Terminal : std::string(),
                                      settings_.Trigger.FallingEdge);
}

void ScanSession::BeginTriggerWait()
{
    runState_ = ScanRunState::ArmedForTrigger;
    triggerWaitTicks_ = 0;
    const double timeout = settings_.Trigger.TimeoutSeconds;
    observer_->StatusLine("Waiting for " + StartTriggerText(settings_.Trigger) +
                          (timeout > 0 ? Formatted(" (time-out %g s)", timeout) : std::string(" (until Stop)")));
}

// Time is counted in calls, so this must be called exactly once per tick of a wait.
bool ScanSession::TriggerWaitTimedOut()
{
    const double timeout = settings_.Trigger.TimeoutSeconds;
    ++triggerWaitTicks_;
    // With ticks of 50 ms, a time-out of 2 s would pass on the 40th call; a time-out of 0 never
    // does.
    if (!(timeout > 0) || triggerWaitTicks_ * TickIntervalMs < timeout * 1000.0) return false;
    EndWithFault(Formatted("No start trigger: %s did not come within %g s. The scan was stopped before anything "
                           "moved; nothing was acquired.",
                           StartTriggerText(settings_.Trigger).c_str(), timeout),
                 true);
    return true;
}

void ScanSession::TriggerArrived()
{
    runState_ = ScanRunState::Streaming;
    triggerServedScan_ = true;
    // The frame, and the scan when this is its first, began at the edge.
    if (averagesDone_ == 1) {
        // Cleared first, so that MarkSectionStart takes the edge's time as the scan's start; later
        // averages keep their section's start.
        if (imagesDone_ == 0 && section_ == 0) scanStart_ = {};
        MarkSectionStart();
    }
    // Started only now, so the wait for the edge does not count towards the limit on ticks without
    // samples.
    watchdog_.Start(NoSampleTickLimit(lineScanTime_, TickIntervalMs));
    observer_->StatusLine("Triggered: " + StartTriggerText(settings_.Trigger) + " started the scan");
}
