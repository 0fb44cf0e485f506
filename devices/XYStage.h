// A Prior ProScan XY stage on a serial port. It moves to absolute positions
// ("G x,y" in steps, answered "R" when the move has ended), reports where it
// stands ("PS", answered "x,y") and takes a speed ("SMS n", in percent of its
// top speed). A move is done only when the controller has answered it and the
// position it reports after it agrees with the target; a controller that
// leaves a command unanswered past its time-out, refuses one, or reports
// another position is a fault that ends the wait and names the cause.
//
// Update never blocks: the window's timer calls it. WaitUntilIdle polls it for
// callers that wait for a move (the acquire command, a plan between positions).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "devices/SerialLink.h"
#include "devices/XYStageTravel.h"

struct XYStageSettings {
    bool Enabled = false;
    std::uint32_t ControlPort = 0; // COM1 is 0
    // Steps per micrometre of each axis; a negative scale turns the axis round.
    double XStepsPerMicron = 1.0;
    double YStepsPerMicron = 1.0;
    int SpeedPercent = 0; // of the controller's top speed; 0 leaves it as the controller has it
    XYStageTravel Travel;
};

struct XYStagePosition {
    double X = 0, Y = 0; // um
};

class PriorXYStage {
public:
    using LogFunction = std::function<void(const std::string&)>;

    explicit PriorXYStage(SerialLinkTiming timing = SerialLinkTiming::RealTime());
    ~PriorXYStage();
    PriorXYStage(const PriorXYStage&) = delete;
    PriorXYStage& operator=(const PriorXYStage&) = delete;

    // Where the stage reports what the user should know and no caller is
    // waiting for: a port that cannot be opened, every fault once.
    void SetLog(LogFunction log) { Log = std::move(log); }

    // Takes new settings: an enabled stage opens its port (anew when the port
    // changed), sends the speed and asks where it stands; a disabled one closes
    // it. A scale that is not a non-zero number, or travel limits whose lowest
    // end is not below the highest, are refused with the reason and the
    // settings stay as they were.
    bool Configure(const XYStageSettings& settings, std::string& error);
    const XYStageSettings& Settings() const { return Current; }
    bool Enabled() const { return Current.Enabled; }

    // Starts a move to (x, y) um. Refused with the reason, and nothing sent, when
    // the stage is not enabled or the target lies outside the travel limits. A
    // move not yet sent is replaced by a newer one; a move under way is followed
    // by it. Clears an earlier fault.
    bool MoveTo(double x, double y, std::string& error);
    // What MoveTo would refuse (x, y) with; empty when it would take it.
    std::string MoveRefusal(double x, double y) const;
    // Asks for the position when nothing else waits (the readout's poll).
    void RequestPosition();
    // Sends what waits, takes the replies that have arrived, notices time-outs.
    void Update();
    // A command is queued or waits for its answer. A faulted stage is never busy:
    // nothing would end the wait.
    bool Busy() const { return Fault_.empty() && (Awaiting || !Queue.empty()); }
    // A move is queued or under way, or its end waits to be confirmed.
    bool Moving() const { return Fault_.empty() && MoveUnderWay(); }
    // Polls until the stage is no longer busy. False with the fault when the
    // stage failed (and at once for a stage that has a fault already).
    bool WaitUntilIdle(std::string& error);

    // Whether Position is where the stage stands: reported since the port
    // opened and since the last move, and that move confirmed.
    bool PositionKnown() const { return Known && !MoveUnderWay(); }
    XYStagePosition Position() const { return Reported; }
    // Why the stage stopped (empty when it did not); the next move or
    // Configure clears it.
    const std::string& Fault() const { return Fault_; }

    std::int64_t PositionReplyTimeoutMs = 1000;
    // A move is answered when it ends: the default covers a long trip at a low speed.
    std::int64_t MoveReplyTimeoutMs = 60000;

private:
    enum class CommandKind { Speed, Position, Move, Confirm };
    struct Command {
        CommandKind Kind = CommandKind::Position;
        std::string Text;
        std::int64_t X = 0, Y = 0;       // target steps (Move, Confirm)
        double TargetX = 0, TargetY = 0; // um (Move, Confirm)
    };

    void OpenPort();
    void ClosePort();
    void Enqueue(Command command);
    void SendNext();
    void TakeReply(const std::string& reply);
    void TakePosition(const Command& command, const std::string& reply);
    void TakeMoveEnd(const Command& command, const std::string& reply);
    void SetFault(const std::string& text);
    bool MoveUnderWay() const;
    std::int64_t TimeoutOf(const Command& command) const;
    void WriteLog(const std::string& line) const;

    SerialLinkTiming Timing;
    SerialLink Link;
    LogFunction Log;
    XYStageSettings Current;

    std::deque<Command> Queue; // not yet sent
    bool Awaiting = false;     // Sent waits for its reply
    Command Sent;
    std::int64_t SentAtMs = 0;
    std::string Partial; // reply text collected so far

    XYStagePosition Reported;
    bool Known = false;
    std::string Fault_;
};
