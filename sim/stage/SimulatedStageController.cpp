#include "sim/stage/SimulatedStageController.h"

#include "sim/stage/StageMotion.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// While a move runs the thread wakes this often to advance the position, which is also
// how often the state file can change during a move.
constexpr int MotionTickMs = 2;
// Longer command lines are cut here; the controller's commands are a few bytes.
constexpr std::size_t MaxLineLength = 256;

std::runtime_error SystemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void CloseFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool PositiveNumber(double value) { return std::isfinite(value) && value > 0; }

// The target of a move, or nothing when it would leave the 64-bit step range.
std::optional<std::int64_t> MoveTarget(std::int64_t from, std::int64_t distance)
{
    std::int64_t target = 0;
    if (__builtin_add_overflow(from, distance, &target)) return std::nullopt;
    return target;
}

} // namespace

SimulatedStageOptions SimulatedStageOptions::FromEnvironment()
{
    SimulatedStageOptions options;
    if (const char* path = std::getenv("KESTRAVA_SIM_STAGE_FILE"); path != nullptr) options.StateFilePath = path;
    return options;
}

SimulatedStageController::SimulatedStageController(SimulatedStageOptions options)
    : Options(std::move(options)), Position(Options.InitialSteps), PositionX(Options.InitialX),
      PositionY(Options.InitialY), NonNumericLeft(Options.NonNumericPositionReplies)
{
    if (!PositiveNumber(Options.StepsPerMicron) || !PositiveNumber(Options.StepsPerSecond) ||
        !PositiveNumber(Options.XStepsPerMicron) || !PositiveNumber(Options.YStepsPerMicron))
        throw std::invalid_argument("The stage's steps per micrometre and speed must be positive numbers");
    if (!Options.StateFilePath.empty()) {
        StateFile = std::make_unique<StageStateFile>(Options.StateFilePath);
        if (Options.ZAxis) StateFile->Write(static_cast<double>(Position) / Options.StepsPerMicron);
        if (Options.XYAxes) {
            const auto [x, y] = XYPositionMicronsLocked();
            StateFile->WriteXY(x, y);
        }
    }
    try {
        OpenTerminal();
        WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (WakeFd < 0) throw SystemError("Cannot create the stage's wake-up event");
    } catch (...) {
        CloseTerminalFds();
        throw;
    }
    Server = std::thread(&SimulatedStageController::Serve, this);
}

SimulatedStageController::~SimulatedStageController()
{
    {
        std::lock_guard guard(Lock);
        Stopping = true;
    }
    Wake();
    Server.join();
    CloseTerminalFds();
    CloseFd(WakeFd);
}

void SimulatedStageController::OpenTerminal()
{
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0) throw SystemError("Cannot open a pseudo-terminal");
    char name[128];
    if (::grantpt(Master) != 0 || ::unlockpt(Master) != 0 || ::ptsname_r(Master, name, sizeof name) != 0)
        throw SystemError("Cannot prepare the pseudo-terminal");
    Slave = name;
    SlaveKeepAlive = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (SlaveKeepAlive < 0) throw SystemError("Cannot open " + Slave);
    // Raw from the start: a cooked terminal would echo our replies back to us as commands
    // before the program has put its side into raw mode.
    termios line{};
    if (::tcgetattr(SlaveKeepAlive, &line) != 0) throw SystemError("Cannot read the settings of " + Slave);
    ::cfmakeraw(&line);
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
    if (::tcsetattr(SlaveKeepAlive, TCSANOW, &line) != 0 ||
        ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK) != 0)
        throw SystemError("Cannot set up " + Slave);
}

void SimulatedStageController::CloseTerminalFds()
{
    CloseFd(SlaveKeepAlive);
    CloseFd(Master);
}

std::chrono::nanoseconds SimulatedStageController::Now() const
{
    if (Options.Clock) return Options.Clock();
    return std::chrono::steady_clock::now().time_since_epoch();
}

void SimulatedStageController::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t count = ::write(WakeFd, &one, sizeof one);
}

void SimulatedStageController::Serve()
{
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard guard(Lock);
            if (Stopping) return;
            if (CloseRequested && Master >= 0) {
                CloseTerminalFds();
                TerminalClosed.notify_all();
            }
            if (!Moves.empty() || !XYMoves.empty()) timeout = MotionTickMs;
        }
        if (!Delayed.empty()) timeout = MotionTickMs;
        pollfd events[2]{{WakeFd, POLLIN, 0}, {Master, POLLIN, 0}};
        ::poll(events, 2, timeout);
        if (events[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t size = ::read(WakeFd, &count, sizeof count);
        }
        std::string replies;
        {
            // Motion first, so a position asked for now is the position of now.
            std::lock_guard guard(Lock);
            AdvanceMotion(replies);
        }
        if (events[1].revents & POLLIN)
            ReadCommands(replies);
        else if (events[1].revents & (POLLHUP | POLLERR))
            ::usleep(10'000); // cannot happen while the keep-alive side is open; never spin
        QueueReplies(std::move(replies));
        SendDueReplies();
    }
}

void SimulatedStageController::ReadCommands(std::string& replies)
{
    char chunk[512];
    for (;;) {
        const ssize_t count = ::read(Master, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        for (ssize_t i = 0; i < count; ++i) {
            const char byte = chunk[i];
            if (byte == '\r' || byte == '\n') {
                // A line end ends a command; the LF of a CR LF pair gives an empty line.
                std::lock_guard guard(Lock);
                HandleLine(LineBuffer, replies);
                LineBuffer.clear();
            } else if (LineBuffer.size() < MaxLineLength) {
                LineBuffer += byte;
            }
        }
    }
}

namespace {

bool IsXYCommand(StageCommandKind kind)
{
    return kind == StageCommandKind::QueryXY || kind == StageCommandKind::MoveXYAbsolute ||
           kind == StageCommandKind::SetSpeed || kind == StageCommandKind::QuerySpeed;
}

bool IsZCommand(StageCommandKind kind)
{
    return kind == StageCommandKind::QueryZ || kind == StageCommandKind::MoveZRelative;
}

} // namespace

void SimulatedStageController::HandleLine(const std::string& line, std::string& replies)
{
    StageCommand command = ParseStageCommand(line);
    if (command.Kind == StageCommandKind::Empty) return;
    Received.push_back(line);
    if (Silent) return;
    // A controller answers the commands of an axis it lacks as unknown ones.
    if ((IsXYCommand(command.Kind) && !Options.XYAxes) || (IsZCommand(command.Kind) && !Options.ZAxis))
        command.Kind = StageCommandKind::Unknown;
    switch (command.Kind) {
    case StageCommandKind::QueryZ:
        // The position of the moment the question is read: the serving loop advanced the
        // motion before it started reading, but the clock may have moved on while it read
        // (a command that arrives during the same read pass). A move that has ended by now
        // is answered first, as the real controller would have done.
        AdvanceMotion(replies);
        if (NonNumericLeft != 0) {
            if (NonNumericLeft > 0) --NonNumericLeft;
            replies += NotAPositionReply + '\r';
        } else {
            replies += std::to_string(Position) + '\r';
        }
        break;
    case StageCommandKind::QueryXY:
    case StageCommandKind::QueryAll:
        AdvanceMotion(replies);
        replies += PositionReply(command.Kind == StageCommandKind::QueryAll) + '\r';
        break;
    case StageCommandKind::MoveZRelative: StartMove(command.Steps, replies); break;
    case StageCommandKind::MoveXYAbsolute: StartXYMove(command.X, command.Y, replies); break;
    case StageCommandKind::SetSpeed:
        SpeedPercent = static_cast<int>(command.Steps);
        replies += "0\r";
        break;
    case StageCommandKind::QuerySpeed: replies += std::to_string(SpeedPercent) + '\r'; break;
    case StageCommandKind::TriggerSetup: replies += "0\r"; break;
    case StageCommandKind::BadArguments: replies += BadArgumentsReply + '\r'; break;
    case StageCommandKind::Unknown:
    case StageCommandKind::Empty: replies += UnknownCommandReply + '\r'; break;
    }
}

std::string SimulatedStageController::PositionReply(bool withZ) const
{
    std::string reply = std::to_string(PositionX) + ',' + std::to_string(PositionY);
    if (withZ) reply += ',' + std::to_string(Options.ZAxis ? Position : 0);
    return reply;
}

bool SimulatedStageController::TakeMove(std::string& replies)
{
    if (Options.SilentAfterMoves >= 0 && MovesCarriedOut >= Options.SilentAfterMoves) {
        Silent = true;
        return false;
    }
    if (Options.IgnoreMoves && MovesCarriedOut >= Options.MovesBeforeIgnoring) {
        replies += "R\r";
        return false;
    }
    ++MovesCarriedOut;
    return true;
}

void SimulatedStageController::StartMove(std::int64_t distance, std::string& replies)
{
    if (!TakeMove(replies)) return;
    // A move sent while others run follows them in turn and is answered when it ends.
    // Each queued move was checked against the range when it came, so this sum is safe.
    std::int64_t from = Moves.empty() ? Position : Moves.front().StartSteps;
    for (const Move& queued : Moves) from += queued.Distance;
    if (!MoveTarget(from, distance)) {
        replies += BadArgumentsReply + '\r';
        return;
    }
    // A queued move gets its start when the one before it ends (AdvanceMotion).
    Moves.push_back(Move{distance, Position, Now()});
    AdvanceMotion(replies);
}

void SimulatedStageController::StartXYMove(std::int64_t x, std::int64_t y, std::string& replies)
{
    if (!TakeMove(replies)) return;
    // Absolute targets: any start can reach them, but the distance must fit the
    // 64-bit step range the motion is computed in.
    const std::int64_t fromX = XYMoves.empty() ? PositionX : XYMoves.back().TargetX;
    const std::int64_t fromY = XYMoves.empty() ? PositionY : XYMoves.back().TargetY;
    std::int64_t dx = 0, dy = 0;
    if (__builtin_sub_overflow(x, fromX, &dx) || __builtin_sub_overflow(y, fromY, &dy)) {
        replies += BadArgumentsReply + '\r';
        return;
    }
    const double speed = Options.StepsPerSecond * SpeedPercent / 100.0;
    XYMoves.push_back(XYMove{fromX, fromY, x, y, speed, Now()});
    AdvanceMotion(replies);
}

void SimulatedStageController::AdvanceMotion(std::string& replies)
{
    AdvanceXYMotion(replies);
    const std::chrono::nanoseconds now = Now();
    while (!Moves.empty()) {
        const Move& move = Moves.front();
        const std::int64_t covered = StepsMovedAfter(move.Distance, Options.StepsPerSecond, now - move.StartTime);
        SetPosition(move.StartSteps + covered);
        if (covered != move.Distance) return;
        // The next move starts when this one ended, not when we happened to look.
        const std::chrono::nanoseconds ended = move.StartTime + MoveDuration(move.Distance, Options.StepsPerSecond);
        Moves.pop_front();
        if (!Silent) replies += "R\r";
        if (!Moves.empty()) Moves.front() = Move{Moves.front().Distance, Position, ended};
    }
}

void SimulatedStageController::AdvanceXYMotion(std::string& replies)
{
    const std::chrono::nanoseconds now = Now();
    while (!XYMoves.empty()) {
        const XYMove& move = XYMoves.front();
        // Both axes start together, each at the move's speed; the move ends when the
        // longer one arrives.
        const std::int64_t dx = move.TargetX - move.StartX, dy = move.TargetY - move.StartY;
        const std::chrono::nanoseconds elapsed = now - move.StartTime;
        SetXYPosition(move.StartX + StepsMovedAfter(dx, move.StepsPerSecond, elapsed),
                      move.StartY + StepsMovedAfter(dy, move.StepsPerSecond, elapsed));
        const std::chrono::nanoseconds duration =
            std::max(MoveDuration(dx, move.StepsPerSecond), MoveDuration(dy, move.StepsPerSecond));
        if (elapsed < duration) return;
        const std::chrono::nanoseconds ended = move.StartTime + duration;
        XYMoves.pop_front();
        if (!Silent) replies += "R\r";
        if (!XYMoves.empty()) {
            XYMoves.front().StartX = PositionX;
            XYMoves.front().StartY = PositionY;
            XYMoves.front().StartTime = ended;
        }
    }
}

void SimulatedStageController::SetXYPosition(std::int64_t x, std::int64_t y)
{
    if (x == PositionX && y == PositionY) return;
    PositionX = x;
    PositionY = y;
    if (StateFile) {
        const auto [xUm, yUm] = XYPositionMicronsLocked();
        StateFile->WriteXY(xUm, yUm);
    }
}

void SimulatedStageController::SetPosition(std::int64_t steps)
{
    if (steps == Position) return;
    Position = steps;
    if (StateFile && Options.ZAxis) StateFile->Write(static_cast<double>(Position) / Options.StepsPerMicron);
}

void SimulatedStageController::QueueReplies(std::string replies)
{
    if (replies.empty()) return;
    if (Options.ReplyDelay.count() <= 0 && Delayed.empty()) return SendReplies(replies);
    Delayed.push_back({Now() + std::chrono::nanoseconds(Options.ReplyDelay), std::move(replies)});
}

void SimulatedStageController::SendDueReplies()
{
    const std::chrono::nanoseconds now = Now();
    while (!Delayed.empty() && Delayed.front().Due <= now) {
        SendReplies(Delayed.front().Text);
        Delayed.pop_front();
    }
}

void SimulatedStageController::SendReplies(const std::string& replies)
{
    std::size_t sent = 0;
    while (sent < replies.size() && Master >= 0) {
        const ssize_t count = ::write(Master, replies.data() + sent, replies.size() - sent);
        if (count > 0)
            sent += static_cast<std::size_t>(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else
            return; // nobody is reading and the terminal is full: the rest is lost, as on a wire
    }
}

std::int64_t SimulatedStageController::PositionSteps() const
{
    std::lock_guard guard(Lock);
    return Position;
}

double SimulatedStageController::PositionMicrons() const
{
    return static_cast<double>(PositionSteps()) / Options.StepsPerMicron;
}

std::pair<std::int64_t, std::int64_t> SimulatedStageController::XYPositionSteps() const
{
    std::lock_guard guard(Lock);
    return {PositionX, PositionY};
}

std::pair<double, double> SimulatedStageController::XYPositionMicrons() const
{
    std::lock_guard guard(Lock);
    return XYPositionMicronsLocked();
}

std::pair<double, double> SimulatedStageController::XYPositionMicronsLocked() const
{
    return {static_cast<double>(PositionX) / Options.XStepsPerMicron,
            static_cast<double>(PositionY) / Options.YStepsPerMicron};
}

bool SimulatedStageController::Moving() const
{
    std::lock_guard guard(Lock);
    return !Moves.empty() || !XYMoves.empty();
}

std::vector<std::string> SimulatedStageController::ReceivedCommands() const
{
    std::lock_guard guard(Lock);
    return Received;
}

void SimulatedStageController::SetSilent(bool silent)
{
    std::lock_guard guard(Lock);
    Silent = silent;
}

void SimulatedStageController::CloseTerminal()
{
    std::unique_lock guard(Lock);
    if (Master < 0) return;
    CloseRequested = true;
    Wake();
    TerminalClosed.wait(guard, [this] { return Master < 0; });
}
