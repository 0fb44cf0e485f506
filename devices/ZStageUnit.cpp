#include "devices/ZStageUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "devices/SerialPortList.h"
#include "devices/SerialPortName.h"
#include "devices/StagePositionReply.h"

namespace {

constexpr int NumComPorts = 16;
constexpr double MinZScaleFactor = 0.001;

// Steps of a relative move, rounded to the nearest integer with halves to even;
// nothing when the distance cannot be expressed in steps (not a number, or
// beyond the controller's 64-bit range).
std::optional<std::int64_t> MoveSteps(double microns, double stepsPerMicron)
{
    const double steps = std::nearbyint(microns * stepsPerMicron);
    if (!std::isfinite(steps) || std::fabs(steps) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(steps);
}

std::string MicronsText(double microns)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f um", microns);
    return text;
}

} // namespace

TZStage::TZStage(TLabIO* labIO, SerialLinkTiming timing)
    : LabIO(labIO), NowMs(timing.NowMs),
      Link([this](const std::string& line) { WriteLog("Z stage: " + line); }, std::move(timing))
{
}

TZStage::~TZStage() { Close(); }

void TZStage::GetZStageTypes(std::vector<std::string>& List)
{
    List = {"None", "Prior Optiscan II", "Prior Proscan III", "Piezo (Voltage Controlled)"};
}

void TZStage::GetControlPorts(int stageType, std::optional<std::uint32_t> keptPort, TPortList& List) const
{
    List.clear();
    if (IsPriorType(stageType)) {
        for (const ComPortChoice& port : ListComPorts(SystemSerialDevices(), NumComPorts, keptPort))
            List.push_back({ComPortLabel(port), static_cast<std::int32_t>(port.ControlPort)});
    } else if (stageType == stPiezo && LabIO != nullptr) {
        TPortList outputs;
        LabIO->GetAOPorts(outputs);
        // Entry k stands for port k (0 "None", k the (k-1)th output), whatever resource it is.
        for (std::size_t k = 0; k < outputs.size(); ++k)
            List.push_back({outputs[k].Name, static_cast<std::int32_t>(k)});
        if (keptPort && *keptPort >= outputs.size())
            List.push_back({"AO channel " + std::to_string(std::uint64_t{*keptPort} - 1) + " (not found)",
                            static_cast<std::int32_t>(*keptPort)});
    } else {
        List.push_back({"None", 0});
    }
}

std::uint32_t TZStage::DefaultControlPort(int stageType) const
{
    if (!IsPriorType(stageType)) return 0;
    for (const ComPortChoice& port : ListComPorts(SystemSerialDevices(), NumComPorts))
        if (port.Present) return port.ControlPort;
    return 0;
}

double TZStage::DefaultZScaleFactor(int stageType)
{
    // The piezo: 0.01 V/um, as the simulated microscope's; others: one step per um.
    return stageType == stPiezo ? 0.01 : 1.0;
}

void TZStage::SetStageType(int value)
{
    Close();
    FStageType = value;
    Open();
}

void TZStage::SetStageTypeAndPort(int type, std::uint32_t port)
{
    Close();
    FStageType = type;
    FControlPort = port;
    Open();
}

void TZStage::SetEnabled(bool value)
{
    FEnabled = value;
    if (!IsPrior()) return;
    if (FEnabled && !Link.ComPortOpen())
        OpenComPort();
    else if (!FEnabled && Link.ComPortOpen())
        CloseComPort();
}

void TZStage::SetControlPort(std::uint32_t value)
{
    FControlPort = value;
    ResetComPort();
}

void TZStage::SetBaudRate(std::uint32_t value)
{
    if (value == 0) return;
    FBaudRate = value;
    ResetComPort();
}

std::string TZStage::ZScaleFactorUnits() const { return ZScaleFactorUnitsOf(FStageType); }

std::string TZStage::ZScaleFactorUnitsOf(int stageType)
{
    if (IsPriorType(stageType)) return "steps/um";
    if (stageType == stPiezo) return "V/um";
    return "";
}

void TZStage::Open()
{
    if (Link.ComPortOpen()) CloseComPort();
    if (!IsPrior()) return;
    OpenComPort();
    if (FStageType == stProscanIII) SetupProscanTTL();
}

void TZStage::Close()
{
    if (Link.ComPortOpen()) CloseComPort();
}

void TZStage::OpenComPort()
{
    // Opening restarts the poll cycle; a waiting move survives it.
    if (Link.OpenComPort(FControlPort)) {
        Status.clear();
        ControlState = psIdle;
        // A fresh port is a fresh start: a controller that stays silent on it is
        // reported again, and where it stands is asked anew before any move.
        FAnswering = true;
        LateReplies = 0;
        FPositionReported = false;
        PositionAskedSinceMs = -1;
        MoveAwaitingConfirmation = false;
        FFault.clear();
    }
}

void TZStage::CloseComPort() { Link.CloseComPort(); }

void TZStage::ResetComPort()
{
    if (!IsPrior() || !Link.ComPortOpen()) return;
    CloseComPort();
    OpenComPort();
}

bool TZStage::SendCommand(const std::string& Command)
{
    if (Link.SendCommand(Command)) return true;
    // The stage stops being polled; the log says why the readout froze.
    if (FEnabled) {
        WriteLog("Z stage: \"" + Command + "\" could not be sent on " + ComPortName(FControlPort) +
                 "; the stage is disabled until it is enabled again in the settings.");
    }
    FEnabled = false;
    return false;
}

std::string TZStage::ReadReply(bool& Complete)
{
    Complete = false;
    if (!FEnabled) return {};
    return Link.ReadReply(Complete);
}

void TZStage::UpdateZPosition()
{
    if (IsPrior()) PriorUpdateZPosition();
}

bool TZStage::MoveTo(double Position)
{
    if (FStageType == stPiezo) return PiezoMoveTo(Position);
    if (IsPrior()) PriorMoveTo(Position);
    return true;
}

bool TZStage::Busy() const
{
    // A fault ends the wait too: the move will not be confirmed.
    return IsPrior() && FEnabled && FAnswering && FFault.empty() &&
           (MoveToRequest || ControlState == psMoveSent || MoveAwaitingConfirmation);
}

void TZStage::PriorMoveTo(double Position)
{
    // Sent at the next idle poll step from a reported position; a newer target
    // replaces one not yet sent.
    MoveToPosition = Position;
    MoveToRequest = true;
    FFault.clear();
}

void TZStage::PriorUpdateZPosition()
{
    switch (ControlState) {
    case psIdle:
        // A relative move is only as right as the position it starts from: while the
        // controller is silent, or has not reported where it stands since it was
        // opened or last moved, the move waits and the position is asked for.
        if (MoveToRequest && FAnswering && FPositionReported)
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
        } else if (ReplyOverdue(PositionReplyTimeoutMs)) {
            ReportNotAnswering();
        }
        break;
    }
    case psMoveSent: {
        // The move's reply only says the move has ended; its text is not examined.
        bool complete = false;
        Status = ReadReply(complete);
        if (complete && LateReplies > 0 && ParseStepPosition(Status)) {
            // The late answer to a position query that timed out, not this move's
            // reply: taking it would end the wait while the stage still moves.
            --LateReplies;
            ReplyArrived();
            Status.clear();
        } else if (complete) {
            // The move has ended; only the position the controller now reports
            // confirms that it moved. Asked at once, so a stack waits no tick longer.
            ReplyArrived();
            Status.clear();
            ControlState = psIdle;
            MoveAwaitingConfirmation = true;
            PositionAskedSinceMs = NowMs();
            AskPosition();
        } else if (ReplyOverdue(MoveReplyTimeoutMs)) {
            ReportNotAnswering();
        }
        break;
    }
    default: ControlState = psIdle; break;
    }
}

void TZStage::SendPendingMove()
{
    const std::optional<std::int64_t> steps = MoveSteps(MoveToPosition - ZPosition, ZScaleFactor);
    if (!steps) {
        MoveToRequest = false;
        WriteLog("Z stage: the move to " + std::to_string(MoveToPosition) +
                 " um cannot be expressed in controller steps; it was not sent.");
        return;
    }
    // A move that could not be sent stays waiting for the stage to be enabled again.
    const std::string command = "U " + std::to_string(*steps);
    std::int64_t expected = 0;
    if (__builtin_add_overflow(ReportedSteps, *steps, &expected)) expected = ReportedSteps;
    if (!SendCommand(command)) return;
    MoveToRequest = false;
    ControlState = psMoveSent;
    CommandAwaitingReply = command;
    CommandSentAtMs = NowMs();
    LastMove = {command, *steps, expected, MoveToPosition};
    // From now until the controller reports again, ZPosition is where it was.
    FPositionReported = false;
}

void TZStage::AskPosition()
{
    // A command that never went out gets no reply: the cycle stays idle.
    if (!SendCommand("PZ")) return;
    ControlState = psPositionRequested;
    CommandAwaitingReply = "PZ";
    CommandSentAtMs = NowMs();
    if (!FPositionReported && PositionAskedSinceMs < 0) PositionAskedSinceMs = CommandSentAtMs;
}

bool TZStage::ReplyOverdue(std::int64_t timeoutMs)
{
    // A stage disabled meanwhile reads nothing; it is not the controller's silence.
    return FEnabled && NowMs() - CommandSentAtMs > timeoutMs;
}

void TZStage::ReportNotAnswering()
{
    // Said once per silence: the cycle keeps asking, and every unanswered question
    // would otherwise add the same line.
    if (FAnswering) {
        WriteLog("Z stage not answering on " + ComPortName(FControlPort) + ": no reply to \"" + CommandAwaitingReply +
                 "\" within " +
                 std::to_string(std::max<std::int64_t>(
                     (ControlState == psMoveSent ? MoveReplyTimeoutMs : PositionReplyTimeoutMs), 0)) +
                 " ms. The position shown is the last one read; moves wait until it answers again.");
    }
    FAnswering = false;
    if (ControlState == psPositionRequested) ++LateReplies;
    // Whether a move sent before the silence happened is not known; when the
    // controller answers again, its position is taken as it comes.
    MoveAwaitingConfirmation = false;
    FPositionReported = false;
    PositionAskedSinceMs = -1;
    // A part line of the lost reply must not be glued to the next one.
    Status.clear();
    ControlState = psIdle;
}

void TZStage::ReplyArrived()
{
    if (!FAnswering) WriteLog("Z stage on " + ComPortName(FControlPort) + " is answering again.");
    FAnswering = true;
}

void TZStage::TakePositionReply()
{
    // A scale at or below 0.001 would make the division below meaningless; the
    // setting itself is repaired.
    if (!(ZScaleFactor > MinZScaleFactor)) ZScaleFactor = MinZScaleFactor;
    if (const std::optional<std::int64_t> steps = ParseStepPosition(Status)) {
        ZPosition = static_cast<double>(*steps) / ZScaleFactor;
        ReportedSteps = *steps;
        FPositionReported = true;
        PositionAskedSinceMs = -1;
        LastBadReply.clear();
        if (!FaultIsAboutMove) FFault.clear();
        if (MoveAwaitingConfirmation) ConfirmMove(*steps);
    } else {
        TakeNonPositionReply();
    }
    Status.clear();
    ControlState = psIdle;
}

void TZStage::TakeNonPositionReply()
{
    if (Status != LastBadReply) {
        // An error text instead of a position: the position stands, the cycle goes
        // on, and a controller repeating the same error fills the log only once.
        LastBadReply = Status;
        WriteLog("Z stage: the position reply \"" + Status + "\" from " + ComPortName(FControlPort) +
                 " is not a step count; the position is left unchanged.");
    }
    // A few such replies are borne; past the reply time-out the position (or the
    // move it should confirm) is given up, and whoever waits for it is told why.
    if (PositionAskedSinceMs < 0 || NowMs() - PositionAskedSinceMs <= PositionReplyTimeoutMs || !FFault.empty()) return;
    const std::string why = "its replies to \"PZ\" for " + std::to_string(PositionReplyTimeoutMs) +
                            " ms were not step counts (the last: \"" + Status + "\")";
    if (MoveAwaitingConfirmation) {
        MoveAwaitingConfirmation = false;
        SetMoveNotConfirmedFault(why);
    } else {
        SetFault("Z stage on " + ComPortName(FControlPort) + " reports no position: " + why + ".", false);
    }
}

void TZStage::ConfirmMove(std::int64_t reportedSteps)
{
    MoveAwaitingConfirmation = false;
    if (PositionConfirmsMove(reportedSteps, LastMove.Expected, LastMove.Steps)) return;
    SetMoveNotConfirmedFault("it reports " + MicronsText(ZPosition));
}

void TZStage::SetMoveNotConfirmedFault(const std::string& afterMove)
{
    SetFault("Z stage on " + ComPortName(FControlPort) + " did not confirm the move to " +
                 MicronsText(LastMove.Target) + ": after \"" + LastMove.Command + "\" " + afterMove + ".",
             true);
}

void TZStage::SetFault(const std::string& text, bool aboutMove)
{
    FFault = text;
    FaultIsAboutMove = aboutMove;
    WriteLog(text);
}

void TZStage::SetupProscanTTL()
{
    // The replies are read here whatever Enabled says (at start-up it is still
    // false): left unread they would be taken as the first position reply.
    for (const char* command : {"TTDEL,1", "TTLTP,1,1", "TTLACT,1,31,0,0,0", "TTLTRG,1"}) {
        // After a failed send no reply can come: waiting would only block the program.
        if (!SendCommand(command)) return;
        Link.WaitForReply();
    }
}

bool TZStage::PiezoOutput(int& device, int& channel) const
{
    if (FStageType != stPiezo || FControlPort == 0 || LabIO == nullptr) return false;
    // Port entry k (k >= 1) is the (k-1)-th analogue output counted over all devices.
    std::uint32_t channelNumber = 0;
    for (int d = 1; d <= LabIO->NumDevices && d <= TLabIO::MaxDevices; ++d) {
        for (int c = 0; c < LabIO->NumDACs[d]; ++c) {
            if (channelNumber++ == FControlPort - 1) {
                device = d;
                channel = c;
                return true;
            }
        }
    }
    return false;
}

bool TZStage::PiezoOutputRange(double& minVolts, double& maxVolts) const
{
    int device = 0, channel = 0;
    if (!PiezoOutput(device, channel)) return false;
    minVolts = LabIO->DACMinVolts[device];
    maxVolts = LabIO->DACMaxVolts[device];
    return true;
}

bool TZStage::PiezoMoveTo(double Position)
{
    const float volts = static_cast<float>(Position * ZScaleFactor);
    int device = 0, channel = 0;
    if (PiezoOutput(device, channel) && !LabIO->WriteDAC(device, volts, channel)) return false;
    // The piezo reports no position: the commanded one stands, once it was sent.
    ZPosition = Position;
    return true;
}

void TZStage::WriteLog(const std::string& line) const
{
    if (Log) Log(line);
}
