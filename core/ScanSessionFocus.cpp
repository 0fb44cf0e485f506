// How the engine follows the focus drive: whether a scan that steps it can
// start, where the scan starts from, and whether each move it commands is
// confirmed before what depends on it goes on. A stage controller's position
// counts only once the controller has reported it: a stack counted from a
// position it has not reported would step toward a place nobody chose.
#include "core/Formatted.h"
#include "core/ScanSession.h"

namespace {

// Why a focus drive cannot follow a scan that steps it.
std::string FocusFault(const FocusDrive& focus)
{
    return focus.Enabled() ? "Z stage not answering" : "Z stage disabled: a command could not be sent to it";
}

} // namespace

bool ScanSession::FocusCanFollow(TImageMode mode, std::string& refusal) const
{
    const FocusDrive& focus = instrument_.Focus;
    // A controller known to be silent would leave every section at the same
    // depth (a Prior stage switched off in the settings is the user's choice).
    if (TraitsOf(mode).StepsFocus && focus.Enabled() && !focus.Answering()) {
        refusal = FocusFault(focus) +
                  ": the scan needs it to step in Z. Check the controller and its cable; the scan can start once "
                  "it answers again.";
        return false;
    }
    return true;
}

void ScanSession::AwaitFocusStart()
{
    // A controller that has not reported where it stands since it was opened or
    // last moved (or that is still moving): the first frame waits for its report,
    // so that every section is counted from where the focus really is.
    const FocusDrive& focus = instrument_.Focus;
    const bool unknown = focus.Enabled() && (!focus.PositionKnown() || focus.Busy());
    focusWait_ = TraitsOf(request_.Mode).StepsFocus && unknown ? FocusWait::StartPosition : FocusWait::None;
}

void ScanSession::FollowFocus()
{
    if (focusWait_ == FocusWait::None || !Active()) return;
    const FocusDrive& focus = instrument_.Focus;
    const bool atStart = focusWait_ == FocusWait::StartPosition;
    // A drive not in use is not waited for: nothing would end the wait.
    if (focus.Enabled()) {
        if (focus.Busy()) return;
        if (const std::string fault = focus.Fault(); !fault.empty()) {
            EndWithFault(FocusFaultMessage(atStart, fault), true);
            return;
        }
        if (!focus.Ready()) {
            StopForLostFocus();
            return;
        }
        if (!focus.PositionKnown()) return; // still asking where it stands
    }
    focusWait_ = FocusWait::None;
    if (!atStart) return;
    zStart_ = focusTarget_ = focus.Position();
    if (std::string refusal; !FocusSpanWithinTravel(refusal)) EndWithFault(refusal, true);
}

std::string ScanSession::FocusFaultMessage(bool atStart, const std::string& cause) const
{
    // A scan whose sections are frames keeps those stored; any other is one image.
    const ScanModeTraits& traits = TraitsOf(request_.Mode);
    const std::string what = SentenceStart(traits.Noun);
    if (atStart) return what + " did not start: " + cause;
    if (!traits.SectionPerFrame) return what + " was stopped and not kept: " + cause;
    return what + Formatted(" was stopped after %d of %d sections: ", sections_.Available(), numSections_) + cause;
}

// A focus that did not move would give sections (or XZ rows) that all show
// one depth and look valid: the scan stops instead.
bool ScanSession::MoveFocusOrStop(double z)
{
    BoardFault refused;
    if (instrument_.Focus.TryMoveTo(z, refused)) {
        focusTarget_ = z;
        // What comes next waits until the drive has confirmed the move.
        focusWait_ = FocusWait::Move;
        return true;
    }
    EndWithFault(FocusFaultMessage(false, Formatted("the focus could not be moved to %.2f um: ", z) +
                                              WithCause("the board refused the piezo output write", refused) + "."),
                 true, refused);
    return false;
}

void ScanSession::FocusFollowsStream(double z)
{
    focusTarget_ = z;
    instrument_.Focus.FollowWaveform(z);
}

void ScanSession::StopWhenFocusLost()
{
    const FocusDrive& focus = instrument_.Focus;
    const bool ready = focus.Ready();
    const bool lost = focusWasReady_ && !ready;
    focusWasReady_ = ready;
    if (!lost || !TraitsOf(request_.Mode).StepsFocus || !Active()) return;
    StopForLostFocus();
}

void ScanSession::StopForLostFocus()
{
    // The sections kept so far are whole; stopping keeps them.
    const std::string fault = FocusFault(instrument_.Focus);
    const ScanModeTraits& traits = TraitsOf(request_.Mode);
    const std::string what = fault + ": " + traits.Noun;
    const std::string message =
        focusWait_ == FocusWait::StartPosition
            ? what + " did not start: it has not reported where it stands."
        : !traits.SectionPerFrame
            ? what + " was stopped."
            : what + Formatted(" was stopped after %d of %d sections.", sections_.Available(), numSections_);
    outcome_.Reason = message;
    Finish(ScanEnd::Fault);
    observer_->StatusLine(message);
    observer_->Alert(message);
}

// The focus goes back to where the scan started; a drive that refuses the move,
// or a controller that does not confirm it, leaves the focus elsewhere, and the
// outcome says so (the sections acquired are kept either way).
void ScanSession::ReturnFocus(double z)
{
    BoardFault refused;
    if (!instrument_.Focus.TryMoveTo(z, refused)) {
        FocusNotReturned(WithCause("the board refused the piezo output write", refused) + ".");
        return;
    }
    focusReturning_ = instrument_.Focus.Enabled() && instrument_.Focus.Busy();
}

void ScanSession::FollowFocusReturn()
{
    if (!focusReturning_ || Active()) return;
    const FocusDrive& focus = instrument_.Focus;
    if (focus.Busy()) return;
    focusReturning_ = false;
    if (const std::string fault = focus.Fault(); !fault.empty())
        FocusNotReturned(fault);
    else if (!focus.Ready())
        FocusNotReturned(FocusFault(focus) + ": the move back was not confirmed.");
}

void ScanSession::FocusNotReturned(const std::string& cause)
{
    const ScanModeTraits& traits = TraitsOf(request_.Mode);
    const std::string what =
        !traits.SectionPerFrame
            ? "the focus was not returned to " + std::string(traits.Noun) + "'s start"
            : Formatted("%s's %d section(s) are kept, but the focus was not returned to its start", traits.Noun,
                        sections_.Available());
    outcome_.FocusNotReturned = "Warning: " + what + Formatted(" at %.2f um: ", zStart_) + cause;
    observer_->StatusLine(outcome_.FocusNotReturned);
    observer_->Alert(outcome_.FocusNotReturned);
    // Said before the scan's end is told (a refused write), it goes out with it.
    if (outcome_.End != ScanEnd::None) observer_->OutcomeAmended(outcome_);
}

std::string ScanSession::HandFocusRefusal() const
{
    if (!Active() || !TraitsOf(request_.Mode).StepsFocus) return {};
    return std::string("The focus was not moved: ") + TraitsOf(request_.Mode).Noun +
           " under way steps it. Stop the scan to move the focus by hand.";
}
