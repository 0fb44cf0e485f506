// A Prior focus controller (Optiscan II, ProScan III) on a serial port. It is
// polled from the main timer: each step asks where the controller stands
// ("PZ", answered in steps) or sends the move that waits ("U n", relative
// steps, answered when the move has ended). A move is sent only from a
// reported position and is done only once the position reported after it
// confirms it; a controller that stays silent past its reply time-out, or
// whose replies are no positions, is told apart and said once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devices/SerialLink.h"
#include "devices/ZDrive.h"

class PriorZDrive final : public ZDrive {
public:
    // Poll cycle: idle, position asked for, move sent.
    enum PollState { psIdle = 0, psPositionRequested = 1, psMoveSent = 2 };
    using LogFunction = std::function<void(const std::string&)>;

    // `triggerOutput`: the controller's TTL output is set up to follow moves
    // when the port opens (ProScan III).
    PriorZDrive(ZAxisValues axis, bool triggerOutput, LogFunction log, SerialLinkTiming timing);
    ~PriorZDrive() override;

    // The COM ports among COM1 to COM16 that reach a device, with their device files.
    void GetControlPorts(std::optional<std::uint32_t> keptPort, TPortList& list) const override;
    // The first COM port that reaches a device, else COM1.
    std::uint32_t DefaultControlPort() const override;

    void Open() override;
    void Close() override;
    bool PortOpen() const override { return link_.ComPortOpen(); }
    void EnabledChanged() override;
    void PortChanged() override;

    void Update() override;
    // Queued and always accepted (the controller's silence is told apart).
    bool MoveTo(double position) override;
    bool Busy() const override;
    bool Answering() const override { return answering_; }
    bool Ready() const override { return axis_.Enabled && answering_; }
    bool PositionKnown() const override { return positionReported_; }
    const std::string& Fault() const override { return fault_; }

    std::string Status; // reply text collected so far
    int ControlState = psIdle;
    bool MoveToRequest = false;  // a move waits to be sent
    double MoveToPosition = 0.0; // um

private:
    void OpenComPort();
    void CloseComPort();
    // False when the command could not be sent; the axis is then disabled.
    bool SendCommand(const std::string& command);
    void DisableForLostPort(const std::string& what);
    std::string ReadReply(bool& complete);
    void SendPendingMove();
    void AskPosition();
    void TakePositionReply();
    void TakeNonPositionReply();
    void ConfirmMove(std::int64_t reportedSteps);
    void SetFault(const std::string& text, bool aboutMove);
    // The last move was not confirmed: `afterMove` says what the controller did after it.
    void SetMoveNotConfirmedFault(const std::string& afterMove);
    // The reply time-out of the command now waiting for its line; on expiry the cycle
    // goes back to idle so it asks again instead of waiting for ever.
    bool ReplyOverdue(std::int64_t timeoutMs);
    void ReportNotAnswering();
    void ReplyArrived();
    void SetupProscanTTL();
    void WriteLog(const std::string& line) const;

    ZAxisValues axis_;
    bool triggerOutput_;
    LogFunction log_;
    std::function<std::int64_t()> nowMs_;
    SerialLink link_;
    std::int64_t commandSentAtMs_ = 0;
    std::string commandAwaitingReply_;
    bool answering_ = true;
    // Position queries that timed out and may still be answered; such an answer
    // must not be taken for the reply to a later move.
    int lateReplies_ = 0;
    std::string lastBadReply_; // reported already; cleared by a good position

    // Where the controller stands, as it last reported in steps, and whether that
    // report is current (see PositionKnown).
    std::int64_t reportedSteps_ = 0;
    bool positionReported_ = false;
    // When the drive began asking for a position it does not know (-1: it knows
    // it): replies that are not step counts for longer than the reply time-out
    // after it are a fault.
    std::int64_t positionAskedSinceMs_ = -1;
    // The move sent last, until the position reported after it confirms it.
    struct SentMove {
        std::string Command;
        std::int64_t Steps = 0;    // relative, as sent
        std::int64_t Expected = 0; // where the controller should then stand
        double Target = 0.0;       // um
    };
    SentMove lastMove_;
    bool moveAwaitingConfirmation_ = false;
    std::string fault_;
    bool faultIsAboutMove_ = false;
};
