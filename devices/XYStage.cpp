/*
 * Runs an XY stage through a queue with at most one command awaiting its reply. OpenPort, MoveTo
 * and RequestPosition add commands; Update sends the front one, gathers its reply over several
 * calls if need be, and TakeReply judges it by the kind kept in Sent. An ended move puts a
 * position query at the front, whose answer is compared with the target steps. A failed send, a
 * time-out or an unfit reply ends in SetFault, after which Update does nothing until MoveTo or
 * OpenPort clears the fault.
 */
#include "devices/XYStage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "devices/SerialPortName.h"
#include "devices/StagePositionReply.h"

namespace {

// The longest a wait for input lasts before the time-outs are looked at again.
constexpr std::int64_t XYStageWaitSliceMs = 50;

// A position in whole steps of the controller, nearest with halves to even;
// nothing when it cannot be expressed (not a number, beyond 64 bits).
std::optional<std::int64_t> StepsOfPosition(double microns, double stepsPerMicron)
{
    const double steps = std::nearbyint(microns * stepsPerMicron);
    // The bound lies just under 2^63, about 9.223e18, because casting a double beyond the
    // integer's range is undefined behaviour.
    if (!std::isfinite(steps) || std::fabs(steps) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(steps);
}

bool UsableScale(double stepsPerMicron) { return std::isfinite(stepsPerMicron) && std::fabs(stepsPerMicron) >= 1e-6; }

// A reported step count within one step of the target confirms the move.
bool WithinAStep(std::int64_t reported, std::int64_t target)
{
    return reported == target || (reported < target ? target - reported : reported - target) == 1;
}

std::string XYText(double x, double y)
{
    char text[96];
    std::snprintf(text, sizeof text, "X %.2f um, Y %.2f um", x, y);
    return text;
}

} // namespace

// Timing is declared before Link, so it is copied before the parameter is moved into Link.
PriorXYStage::PriorXYStage(SerialLinkTiming timing)
    : Timing(timing), Link([this](const std::string& line) { WriteLog("XY stage: " + line); }, std::move(timing))
{
}

PriorXYStage::~PriorXYStage() { ClosePort(); }

bool PriorXYStage::Configure(const XYStageSettings& settings, std::string& error)
{
    if (!UsableScale(settings.XStepsPerMicron) || !UsableScale(settings.YStepsPerMicron)) {
        error = "The XY stage's steps per micrometre must be non-zero numbers.";
        return false;
    }
    const XYStageTravel& travel = settings.Travel;
    // Negated less-than comparisons also refuse a limit that is not a number.
    if (!(travel.LowestX < travel.HighestX) || !(travel.LowestY < travel.HighestY)) {
        error =
            "The XY stage's travel limits must each have their lowest end below their highest: " + travel.Text() + ".";
        return false;
    }
    if (settings.SpeedPercent < 0 || settings.SpeedPercent > 100) {
        error = "The XY stage's speed must lie from 1 to 100 % (0 leaves the controller's own).";
        return false;
    }
    // Travel is left out of the comparison: new limits apply from the next MoveTo, without
    // reopening the port and dropping a move under way.
    const bool reopen = settings.ControlPort != Current.ControlPort || settings.Enabled != Current.Enabled ||
                        settings.XStepsPerMicron != Current.XStepsPerMicron ||
                        settings.YStepsPerMicron != Current.YStepsPerMicron ||
                        settings.SpeedPercent != Current.SpeedPercent;
    Current = settings;
    if (!reopen && Link.ComPortOpen() == Current.Enabled) return true;
    ClosePort();
    if (Current.Enabled) OpenPort();
    return true;
}

void PriorXYStage::OpenPort()
{
    // The result is not needed: with no device behind the port, the first send in Update fails and
    // sets the fault.
    Link.OpenComPort(Current.ControlPort);
    Fault_.clear();
    Known = false;
    if (Current.SpeedPercent > 0) Enqueue({CommandKind::Speed, "SMS " + std::to_string(Current.SpeedPercent)});
    Enqueue({CommandKind::Position, "PS"});
    Update();
}

void PriorXYStage::ClosePort()
{
    Link.CloseComPort();
    Queue.clear();
    Awaiting = false;
    Partial.clear();
    Known = false;
}

std::string PriorXYStage::MoveRefusal(double x, double y) const
{
    if (!Current.Enabled) return "The XY stage is not enabled (Scan Settings, XY Stage).";
    if (std::string refusal = XYTargetRefusal(Current.Travel, x, y); !refusal.empty()) return refusal;
    if (!StepsOfPosition(x, Current.XStepsPerMicron) || !StepsOfPosition(y, Current.YStepsPerMicron))
        return "The XY stage cannot be sent to " + XYText(x, y) + ": the position has no step count.";
    return {};
}

bool PriorXYStage::MoveTo(double x, double y, std::string& error)
{
    error = MoveRefusal(x, y);
    if (!error.empty()) return false;
    // Dereferencing relies on the empty refusal above, which means both conversions gave a value.
    const std::int64_t stepsX = *StepsOfPosition(x, Current.XStepsPerMicron);
    const std::int64_t stepsY = *StepsOfPosition(y, Current.YStepsPerMicron);
    if (!Fault_.empty()) {
        // A fresh start after a fault: what the controller still sends late
        // belongs to the commands given up, not to this move.
        Fault_.clear();
        Awaiting = false;
        bool complete = false;
        // Each pass discards one whole line; the last pass finds none and discards the loose
        // bytes.
        do Link.ReadReply(complete);
        while (complete);
        Partial.clear();
    }
    // Only the newest target is worth going to.
    std::erase_if(Queue, [](const Command& c) { return c.Kind == CommandKind::Move; });
    // At 25 steps per micrometre on both axes, (10.5, -2) becomes 262.5 and -50, sent as "G
    // 262,-50" since the half goes to even. The step counts stay with the command for the later
    // comparison.
    Command move{CommandKind::Move, "G " + std::to_string(stepsX) + "," + std::to_string(stepsY), stepsX, stepsY, x, y};
    Enqueue(std::move(move));
    Update();
    return true;
}

void PriorXYStage::RequestPosition()
{
    // Skipping while anything is pending keeps a poll that is faster than the replies from filling
    // the queue.
    if (!Current.Enabled || Awaiting || !Queue.empty()) return;
    Enqueue({CommandKind::Position, "PS"});
}

void PriorXYStage::Enqueue(Command command) { Queue.push_back(std::move(command)); }

void PriorXYStage::Update()
{
    if (!Current.Enabled || !Fault_.empty()) return;
    // Each reply may let the next command go out at once.
    for (;;) {
        if (Awaiting) {
            bool complete = false;
            // ReadReply gives up the bytes it returns, so a line arriving as "12" and then "3,45"
            // has to be joined here across calls. The time-out is looked at only when the line is
            // still incomplete, so a reply already received wins over it.
            Partial += Link.ReadReply(complete);
            if (!complete) {
                if (Timing.NowMs() - SentAtMs > TimeoutOf(Sent))
                    SetFault("XY stage: the controller did not answer \"" + Sent.Text + "\" on " +
                             ComPortName(Current.ControlPort) + " within " + std::to_string(TimeoutOf(Sent)) + " ms.");
                return;
            }
            Awaiting = false;
            std::string reply;
            reply.swap(Partial);
            TakeReply(reply);
            if (!Fault_.empty()) return;
        }
        if (Queue.empty()) return;
        SendNext();
        if (!Awaiting) return;
    }
}

void PriorXYStage::SendNext()
{
    Sent = std::move(Queue.front());
    Queue.pop_front();
    if (!Link.SendCommand(Sent.Text)) {
        SetFault("XY stage: \"" + Sent.Text + "\" could not be sent on " + ComPortName(Current.ControlPort) + ".");
        return;
    }
    Awaiting = true;
    // Taken after the write, so time spent sending does not count against the reply time-out.
    SentAtMs = Timing.NowMs();
    Partial.clear();
}

std::int64_t PriorXYStage::TimeoutOf(const Command& command) const
{
    // Confirm belongs to a move but is an ordinary position query, so it gets the short time-out.
    return command.Kind == CommandKind::Move ? MoveReplyTimeoutMs : PositionReplyTimeoutMs;
}

void PriorXYStage::TakeReply(const std::string& reply)
{
    switch (Sent.Kind) {
    case CommandKind::Speed:
        if (reply.find("E") != std::string::npos)
            SetFault("XY stage: the controller refused the speed, \"" + Sent.Text + "\" answered \"" + reply + "\".");
        return;
    case CommandKind::Position:
    case CommandKind::Confirm: TakePosition(Sent, reply); return;
    case CommandKind::Move: TakeMoveEnd(Sent, reply); return;
    }
}

void PriorXYStage::TakeMoveEnd(const Command& command, const std::string& reply)
{
    std::string_view text = reply;
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
    if (text != "R") {
        SetFault("XY stage: the move to " + XYText(command.TargetX, command.TargetY) + " (\"" + command.Text +
                 "\") was answered \"" + reply + "\", not as ended.");
        return;
    }
    // Ended as the controller says; done once the position it reports agrees.
    Command confirm = command;
    confirm.Kind = CommandKind::Confirm;
    confirm.Text = "PS";
    // It must go ahead of a newer move already queued. Behind it, the query would report the newer
    // target and be compared with the older one: with moves to 1000 and then 2000 steps, the first
    // would fail.
    Queue.push_front(std::move(confirm));
}

void PriorXYStage::TakePosition(const Command& command, const std::string& reply)
{
    const auto steps = ParseXYStepPosition(reply);
    if (!steps) {
        SetFault("XY stage: \"" + command.Text + "\" was answered \"" + reply + "\", which is not a position.");
        return;
    }
    // This is the position in whole steps turned back into micrometres: 262 steps at a scale of 25
    // read 10.48, even if 10.5 was asked for.
    Reported = {static_cast<double>(steps->X) / Current.XStepsPerMicron,
                static_cast<double>(steps->Y) / Current.YStepsPerMicron};
    Known = true;
    if (command.Kind != CommandKind::Confirm) return;
    if (!WithinAStep(steps->X, command.X) || !WithinAStep(steps->Y, command.Y)) {
        Known = false;
        SetFault("XY stage: after the move to " + XYText(command.TargetX, command.TargetY) +
                 " the controller reports " + XYText(Reported.X, Reported.Y) + "; the move is not confirmed.");
    }
}

bool PriorXYStage::MoveUnderWay() const
{
    const auto isMove = [](const Command& c) { return c.Kind == CommandKind::Move || c.Kind == CommandKind::Confirm; };
    // Sent keeps its last command after the reply has been taken, so it counts only while Awaiting
    // is set.
    return (Awaiting && isMove(Sent)) || std::any_of(Queue.begin(), Queue.end(), isMove);
}

bool PriorXYStage::WaitUntilIdle(std::string& error)
{
    for (;;) {
        Update();
        if (!Fault_.empty()) {
            error = Fault_;
            return false;
        }
        if (!Busy()) return true;
        // Until the reply may be there, or the time-out is due to be looked at.
        const std::int64_t due = SentAtMs + TimeoutOf(Sent) + 1 - Timing.NowMs();
        // The extra millisecond matches Update, which faults only once more than the time-out has
        // passed. With 1000 ms allowed and 980 gone the wait is 21 ms; with 200 gone, 801 is cut
        // to 50. The lower bound of 1 keeps the loop from spinning on waits of zero.
        Link.WaitForInput(std::clamp<std::int64_t>(due, 1, XYStageWaitSliceMs));
    }
}

void PriorXYStage::SetFault(const std::string& text)
{
    // Whatever failed, where the stage stands is no longer known.
    Fault_ = text;
    Known = false;
    Queue.clear();
    Awaiting = false;
    Partial.clear();
    // Logged last, so a log function that queries the stage already finds it stopped.
    WriteLog(text);
}

void PriorXYStage::WriteLog(const std::string& line) const
{
    if (Log) Log(line);
}
