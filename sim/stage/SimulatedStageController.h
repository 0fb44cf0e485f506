// A simulated Prior stage controller (a Z drive, an XY stage or both) on a pseudo-terminal. The program opens the
// terminal's slave side as its COM port (KESTRAVA_COM<n>) and talks to it exactly as
// to the real controller; the controller serves the master side on a thread of its own.
#pragma once

#include "sim/stage/StageCommand.h"
#include "sim/stage/StageStateFile.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct SimulatedStageOptions {
    // 1 step per micrometre matches the program's default Z scale factor, so the depth
    // the program shows is the depth the simulated board images.
    double StepsPerMicron = 1.0;
    // Motion speed; a 1 um stack step takes 0.5 ms, a 1 mm trip half a second.
    double StepsPerSecond = 2000.0;
    std::int64_t InitialSteps = 0;
    // Which axes the controller has: a focus drive answers "PZ" and "U", an XY stage
    // "PS", "G" and "SMS"; a command for an axis it lacks is unknown to it.
    bool ZAxis = true;
    bool XYAxes = false;
    // The XY stage's scale and start; it moves at StepsPerSecond times the speed set
    // with "SMS" (100 % at the start).
    double XStepsPerMicron = 1.0;
    double YStepsPerMicron = 1.0;
    std::int64_t InitialX = 0, InitialY = 0;
    // Where the positions go for the simulated board (Z, and X and Y when the
    // controller has them); empty for no file.
    std::string StateFilePath;
    // The motion clock; empty for the steady clock. Tests pass a clock they advance
    // by hand (and call Wake) to make move timing deterministic.
    std::function<std::chrono::nanoseconds()> Clock;

    // Faults to start with, as a controller that is not well can show them:
    // the first this many position queries are answered with a line that is not a
    // number (NotAPositionReply; -1: every one),
    int NonNumericPositionReplies = 0;
    // every move is answered "R" at once and the stage does not move,
    bool IgnoreMoves = false;
    // (with IgnoreMoves: only after this many moves were carried out, as a
    // controller that fails during a stack does),
    int MovesBeforeIgnoring = 0;
    // and every reply goes out this much later (on the motion clock) than it is due.
    std::chrono::milliseconds ReplyDelay{0};
    // Once this many moves (of any axis) were carried out the controller goes silent,
    // as one that hangs during a grid does (-1: never).
    int SilentAfterMoves = -1;

    // Defaults, with the state file from KESTRAVA_SIM_STAGE_FILE.
    static SimulatedStageOptions FromEnvironment();
};

class SimulatedStageController {
public:
    // Opens the terminal and starts serving; throws std::runtime_error when the
    // terminal or the state file cannot be opened, std::invalid_argument for a speed
    // or scale that is not a positive number.
    explicit SimulatedStageController(SimulatedStageOptions options = {});
    ~SimulatedStageController();
    SimulatedStageController(const SimulatedStageController&) = delete;
    SimulatedStageController& operator=(const SimulatedStageController&) = delete;

    // The device path the program opens, for example /dev/pts/7.
    const std::string& SlavePath() const { return Slave; }

    std::int64_t PositionSteps() const;
    double PositionMicrons() const;
    // The XY stage's position in steps and in micrometres.
    std::pair<std::int64_t, std::int64_t> XYPositionSteps() const;
    std::pair<double, double> XYPositionMicrons() const;
    // Whether any axis is moving.
    bool Moving() const;
    // Every command line received so far, answered or not, in order.
    std::vector<std::string> ReceivedCommands() const;

    // Fault: a silent controller still takes command lines in (and lists them) but
    // neither acts on them nor answers, as a hung controller would.
    void SetSilent(bool silent);
    // Fault: the terminal goes away, as when the cable is pulled; the program's reads
    // and writes on it fail from then on. Returns once it is closed.
    void CloseTerminal();
    // Re-reads the clock now, for a test clock that has just been advanced.
    void Wake();

private:
    struct Move {
        std::int64_t Distance = 0;
        std::int64_t StartSteps = 0;
        std::chrono::nanoseconds StartTime{};
    };

    struct XYMove {
        std::int64_t StartX = 0, StartY = 0;
        std::int64_t TargetX = 0, TargetY = 0;
        double StepsPerSecond = 0;
        std::chrono::nanoseconds StartTime{};
    };

    std::chrono::nanoseconds Now() const;
    void OpenTerminal();
    void Serve();
    void ReadCommands(std::string& replies);
    void HandleLine(const std::string& line, std::string& replies);
    void StartMove(std::int64_t distance, std::string& replies);
    void StartXYMove(std::int64_t x, std::int64_t y, std::string& replies);
    // Counts a move of any axis; false when the move is to be answered without moving
    // (the ignore-moves fault) or not at all (the controller has just gone silent).
    bool TakeMove(std::string& replies);
    void AdvanceMotion(std::string& replies);
    void AdvanceXYMotion(std::string& replies);
    void SetPosition(std::int64_t steps);
    void SetXYPosition(std::int64_t x, std::int64_t y);
    std::string PositionReply(bool withZ) const;
    std::pair<double, double> XYPositionMicronsLocked() const;
    void QueueReplies(std::string replies);
    void SendDueReplies();
    void SendReplies(const std::string& replies);
    void CloseTerminalFds();

    const SimulatedStageOptions Options;
    std::unique_ptr<StageStateFile> StateFile;
    std::string Slave;
    int Master = -1;
    int SlaveKeepAlive = -1; // keeps the master from reading hang-ups between program runs
    int WakeFd = -1;
    std::string LineBuffer; // serving thread only
    struct DelayedReplies {
        std::chrono::nanoseconds Due{};
        std::string Text;
    };
    std::deque<DelayedReplies> Delayed; // serving thread only

    mutable std::mutex Lock; // guards everything below
    std::condition_variable TerminalClosed;
    std::int64_t Position = 0;
    std::deque<Move> Moves;
    std::int64_t PositionX = 0, PositionY = 0;
    std::deque<XYMove> XYMoves;
    int SpeedPercent = 100;
    std::vector<std::string> Received;
    bool Silent = false;
    int NonNumericLeft = 0; // position queries still to be answered with a non-number
    int MovesCarriedOut = 0;
    bool CloseRequested = false;
    bool Stopping = false;

    std::thread Server;
};
