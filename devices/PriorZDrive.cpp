#include "devices/PriorZDrive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "devices/SerialPortList.h"
#include "devices/SerialPortName.h"
#include "devices/StagePositionReply.h"

namespace {

constexpr int NumPriorComPorts = 16;
constexpr double MinPriorStepsPerMicron = 0.001;

// Steps of a relative move, rounded to the nearest integer with halves to even;
// nothing when the distance cannot be expressed in steps (not a number, or
// beyond the controller's 64-bit range).
std::optional<std::int64_t> PriorMoveSteps(double microns, double stepsPerMicron)
{
    const double steps = std::nearbyint(microns * stepsPerMicron);
    if (!std::isfinite(steps) || std::fabs(steps) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(steps);
}

std::string PriorMicronsText(double microns)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f um", microns);
    return text;
}

} // namespace

PriorZDrive::PriorZDrive(ZAxisValues axis, bool triggerOutput, LogFunction log, SerialLinkTiming timing)
    : axis_(axis), triggerOutput_(triggerOutput), log_(std::move(log)), nowMs_(timing.NowMs),
      link_([this](const std::string& line) { WriteLog("Z stage: " + line); }, std::move(timing))
{
}

PriorZDrive::~PriorZDrive() { Close(); }

void PriorZDrive::GetControlPorts(std::optional<std::uint32_t> keptPort, TPortList& list) const
{
    list.clear();
    for (const ComPortChoice& port : ListComPorts(SystemSerialDevices(), NumPriorComPorts, keptPort))
        list.push_back({ComPortLabel(port), static_cast<std::int32_t>(port.ControlPort)});
}

std::uint32_t PriorZDrive::DefaultControlPort() const
{
    for (const ComPortChoice& port : ListComPorts(SystemSerialDevices(), NumPriorComPorts))
        if (port.Present) return port.ControlPort;
    return 0;
}

void PriorZDrive::Open()
{
    if (link_.ComPortOpen()) CloseComPort();
    OpenComPort();
    if (triggerOutput_) SetupProscanTTL();
}

void PriorZDrive::Close()
{
    if (link_.ComPortOpen()) CloseComPort();
}

void PriorZDrive::EnabledChanged()
{
    if (axis_.Enabled && !link_.ComPortOpen())
        OpenComPort();
    else if (!axis_.Enabled && link_.ComPortOpen())
        CloseComPort();
}

void PriorZDrive::PortChanged()
{
    if (!link_.ComPortOpen()) return;
    CloseComPort();
    OpenComPort();
}

void PriorZDrive::OpenComPort()
{
    // Opening restarts the poll cycle; a waiting move survives it.
    if (link_.OpenComPort(axis_.ControlPort)) {
        Status.clear();
        ControlState = psIdle;
        // A fresh port is a fresh start: a controller that stays silent on it is
        // reported again, and where it stands is asked anew before any move.
        answering_ = true;
        lateReplies_ = 0;
        positionReported_ = false;
        positionAskedSinceMs_ = -1;
        moveAwaitingConfirmation_ = false;
        fault_.clear();
    }
}

void PriorZDrive::CloseComPort() { link_.CloseComPort(); }

bool PriorZDrive::SendCommand(const std::string& command)
{
    if (link_.SendCommand(command)) return true;
    DisableForLostPort("\"" + command + "\" could not be sent on " + ComPortName(axis_.ControlPort));
    return false;
}

std::string PriorZDrive::ReadReply(bool& complete)
{
    complete = false;
    if (!axis_.Enabled) return {};
    std::string text = link_.ReadReply(complete);
    // A terminal that has closed answers nothing ever again: the same as a write
    // that fails, not a controller that is only slow.
    if (link_.HungUp() && !complete)
        DisableForLostPort("the terminal " + ComPortName(axis_.ControlPort) + " has closed");
    return text;
}

void PriorZDrive::DisableForLostPort(const std::string& what)
{
    // The stage stops being polled; the log says why the readout froze.
    if (axis_.Enabled)
        WriteLog("Z stage: " + what + "; the stage is disabled until it is enabled again in the settings.");
    axis_.Enabled = false;
}

bool PriorZDrive::MoveTo(double position)
{
    // Sent at the next idle poll step from a reported position; a newer target
    // replaces one not yet sent.
    MoveToPosition = position;
    MoveToRequest = true;
    fault_.clear();
    return true;
}

bool PriorZDrive::Busy() const
{
    // A fault ends the wait too: the move will not be confirmed.
    return axis_.Enabled && answering_ && fault_.empty() &&
           (MoveToRequest || ControlState == psMoveSent || moveAwaitingConfirmation_);
}

void PriorZDrive::Update()
{
    switch (ControlState) {
    case psIdle:
        // A relative move is only as right as the position it starts from: while the
        // controller is silent, or has not reported where it stands since it was
        // opened or last moved, the move waits and the position is asked for.
        if (MoveToRequest && answering_ && positionReported_)
            SendPendingMove();
        else
            AskPosition();
        break;
    case psPositionRequested: {
        bool complete = false;
        Status += ReadReply(complete);
        if (complete) {
            ReplyArrived();
            TakePositionReply();
        } else if (ReplyOverdue(axis_.PositionReplyTimeoutMs)) {
            ReportNotAnswering();
        }
        break;
    }
    case psMoveSent: {
        // The move's reply only says the move has ended; its text is not examined.
        bool complete = false;
        Status = ReadReply(complete);
        if (complete && lateReplies_ > 0 && ParseStepPosition(Status)) {
            // The late answer to a position query that timed out, not this move's
            // reply: taking it would end the wait while the stage still moves.
            --lateReplies_;
            ReplyArrived();
            Status.clear();
        } else if (complete) {
            // The move has ended; only the position the controller now reports
            // confirms that it moved. Asked at once, so a stack waits no tick longer.
            ReplyArrived();
            Status.clear();
            ControlState = psIdle;
            moveAwaitingConfirmation_ = true;
            positionAskedSinceMs_ = nowMs_();
            AskPosition();
        } else if (ReplyOverdue(axis_.MoveReplyTimeoutMs)) {
            ReportNotAnswering();
        }
        break;
    }
    default: ControlState = psIdle; break;
    }
}

void PriorZDrive::SendPendingMove()
{
    const std::optional<std::int64_t> steps = PriorMoveSteps(MoveToPosition - axis_.Position, axis_.Scale);
    if (!steps) {
        MoveToRequest = false;
        WriteLog("Z stage: the move to " + std::to_string(MoveToPosition) +
                 " um cannot be expressed in controller steps; it was not sent.");
        return;
    }
    // A move that could not be sent stays waiting for the stage to be enabled again.
    const std::string command = "U " + std::to_string(*steps);
    std::int64_t expected = 0;
    if (__builtin_add_overflow(reportedSteps_, *steps, &expected)) expected = reportedSteps_;
    if (!SendCommand(command)) return;
    MoveToRequest = false;
    ControlState = psMoveSent;
    commandAwaitingReply_ = command;
    commandSentAtMs_ = nowMs_();
    lastMove_ = {command, *steps, expected, MoveToPosition};
    // From now until the controller reports again, the position is where it was.
    positionReported_ = false;
}

void PriorZDrive::AskPosition()
{
    // A command that never went out gets no reply: the cycle stays idle.
    if (!SendCommand("PZ")) return;
    ControlState = psPositionRequested;
    commandAwaitingReply_ = "PZ";
    commandSentAtMs_ = nowMs_();
    if (!positionReported_ && positionAskedSinceMs_ < 0) positionAskedSinceMs_ = commandSentAtMs_;
}

bool PriorZDrive::ReplyOverdue(std::int64_t timeoutMs)
{
    // A stage disabled meanwhile reads nothing; it is not the controller's silence.
    return axis_.Enabled && nowMs_() - commandSentAtMs_ > timeoutMs;
}

void PriorZDrive::ReportNotAnswering()
{
    // Said once per silence: the cycle keeps asking, and every unanswered question
    // would otherwise add the same line.
    if (answering_) {
        WriteLog("Z stage not answering on " + ComPortName(axis_.ControlPort) + ": no reply to \"" +
                 commandAwaitingReply_ + "\" within " +
                 std::to_string(std::max<std::int64_t>(
                     (ControlState == psMoveSent ? axis_.MoveReplyTimeoutMs : axis_.PositionReplyTimeoutMs), 0)) +
                 " ms. The position shown is the last one read; moves wait until it answers again.");
    }
    answering_ = false;
    if (ControlState == psPositionRequested) ++lateReplies_;
    // Whether a move sent before the silence happened is not known; when the
    // controller answers again, its position is taken as it comes.
    moveAwaitingConfirmation_ = false;
    positionReported_ = false;
    positionAskedSinceMs_ = -1;
    // A part line of the lost reply must not be glued to the next one.
    Status.clear();
    ControlState = psIdle;
}

void PriorZDrive::ReplyArrived()
{
    if (!answering_) WriteLog("Z stage on " + ComPortName(axis_.ControlPort) + " is answering again.");
    answering_ = true;
}

void PriorZDrive::TakePositionReply()
{
    // A scale at or below 0.001 would make the division below meaningless; the
    // setting itself is repaired.
    if (!(axis_.Scale > MinPriorStepsPerMicron)) axis_.Scale = MinPriorStepsPerMicron;
    if (const std::optional<std::int64_t> steps = ParseStepPosition(Status)) {
        axis_.Position = static_cast<double>(*steps) / axis_.Scale;
        reportedSteps_ = *steps;
        positionReported_ = true;
        positionAskedSinceMs_ = -1;
        lastBadReply_.clear();
        if (!faultIsAboutMove_) fault_.clear();
        if (moveAwaitingConfirmation_) ConfirmMove(*steps);
    } else {
        TakeNonPositionReply();
    }
    Status.clear();
    ControlState = psIdle;
}

void PriorZDrive::TakeNonPositionReply()
{
    if (Status != lastBadReply_) {
        // An error text instead of a position: the position stands, the cycle goes
        // on, and a controller repeating the same error fills the log only once.
        lastBadReply_ = Status;
        WriteLog("Z stage: the position reply \"" + Status + "\" from " + ComPortName(axis_.ControlPort) +
                 " is not a step count; the position is left unchanged.");
    }
    // A few such replies are borne; past the reply time-out the position (or the
    // move it should confirm) is given up, and whoever waits for it is told why.
    const std::int64_t timeoutMs = axis_.PositionReplyTimeoutMs;
    if (positionAskedSinceMs_ < 0 || nowMs_() - positionAskedSinceMs_ <= timeoutMs || !fault_.empty()) return;
    const std::string why = "its replies to \"PZ\" for " + std::to_string(timeoutMs) +
                            " ms were not step counts (the last: \"" + Status + "\")";
    if (moveAwaitingConfirmation_) {
        moveAwaitingConfirmation_ = false;
        SetMoveNotConfirmedFault(why);
    } else {
        SetFault("Z stage on " + ComPortName(axis_.ControlPort) + " reports no position: " + why + ".", false);
    }
}

void PriorZDrive::ConfirmMove(std::int64_t reportedSteps)
{
    moveAwaitingConfirmation_ = false;
    if (PositionConfirmsMove(reportedSteps, lastMove_.Expected, lastMove_.Steps)) return;
    SetMoveNotConfirmedFault("it reports " + PriorMicronsText(axis_.Position));
}

void PriorZDrive::SetMoveNotConfirmedFault(const std::string& afterMove)
{
    SetFault("Z stage on " + ComPortName(axis_.ControlPort) + " did not confirm the move to " +
                 PriorMicronsText(lastMove_.Target) + ": after \"" + lastMove_.Command + "\" " + afterMove + ".",
             true);
}

void PriorZDrive::SetFault(const std::string& text, bool aboutMove)
{
    fault_ = text;
    faultIsAboutMove_ = aboutMove;
    WriteLog(text);
}

void PriorZDrive::SetupProscanTTL()
{
    // The replies are read here whatever Enabled says (at start-up it is still
    // false): left unread they would be taken as the first position reply.
    for (const char* command : {"TTDEL,1", "TTLTP,1,1", "TTLACT,1,31,0,0,0", "TTLTRG,1"}) {
        // After a failed send no reply can come: waiting would only block the program.
        if (!SendCommand(command)) return;
        link_.WaitForReply();
    }
}

void PriorZDrive::WriteLog(const std::string& line) const
{
    if (log_) log_(line);
}
