#include "devices/SerialLink.h"
#include "sim/stage/SimulatedStageController.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Zero-based, so 8 goes with the KESTRAVA_COM9 variable that the fixture sets.
constexpr unsigned Port = 8; // COM9

// The motion clock of the controller, moved by hand so moves take exactly known times.
struct ManualClock {
    // Atomic because the test thread advances it while the controller reads it from its own.
    std::atomic<std::int64_t> Nanoseconds{0};
    // The returned function keeps a pointer to this clock, so the clock must stay in place for as
    // long as the function is in use.
    std::function<std::chrono::nanoseconds()> Function()
    {
        return [this] { return std::chrono::nanoseconds(Nanoseconds.load()); };
    }
};

// The test's name is part of the file name, so tests with different names don't share a file. Call
// it only while a test runs: current_test_info() is null otherwise.
std::string StateFilePath()
{
    return ::testing::TempDir() + "simstage_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The program's side: the serial link on the controller's terminal.
struct SimStage : ::testing::Test {
    using Faults = void (*)(SimulatedStageOptions&);
    explicit SimStage(std::int64_t initialSteps = 0, double stepsPerMicron = 1, double stepsPerSecond = 1000,
                      Faults faults = nullptr)
        : Stage(Options(initialSteps, stepsPerMicron, stepsPerSecond, faults))
    {
        ::setenv("KESTRAVA_COM9", Stage.SlavePath().c_str(), 1);
        Link.OpenComPort(Port);
    }

    SimulatedStageOptions Options(std::int64_t initialSteps, double stepsPerMicron, double stepsPerSecond,
                                  Faults faults)
    {
        SimulatedStageOptions options;
        if (faults) faults(options);
        options.InitialSteps = initialSteps;
        options.StepsPerMicron = stepsPerMicron;
        options.StepsPerSecond = stepsPerSecond;
        options.StateFilePath = StateFilePath();
        options.Clock = Clock.Function();
        return options;
    }

    // Sends a command and returns once the controller has taken it in (and acted on it).
    void Send(const std::string& command)
    {
        // Counted before sending. Counted afterwards, a quick controller could already have taken
        // the command, and the loop would wait for one more until the deadline.
        const std::size_t before = Stage.ReceivedCommands().size();
        // A failed ASSERT in this helper leaves the helper, not the test that called it.
        ASSERT_TRUE(Link.SendCommand(command));
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (Stage.ReceivedCommands().size() == before) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "controller never took " << command;
            std::this_thread::sleep_for(1ms);
        }
    }

    // The next reply line, or "<none>" when none comes within 5 s.
    std::string NextLine()
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            bool complete = false;
            // A reply may arrive in pieces, so they are joined until the link reports a complete
            // line.
            line += Link.ReadReply(complete);
            if (complete) return line;
            std::this_thread::sleep_for(1ms);
        }
        // Differs from every reply the tests expect, so a missing answer shows up as a failed
        // comparison instead of a hang.
        return "<none>";
    }

    // Returns the oldest unread line, which answers this command only if no earlier reply is still
    // waiting.
    std::string Ask(const std::string& command)
    {
        Send(command);
        return NextLine();
    }

    void Advance(std::chrono::milliseconds time)
    {
        // The clock moves before the wake-up; the other way round the controller could look at the
        // old time and go back to waiting.
        Clock.Nanoseconds += std::chrono::nanoseconds(time).count();
        Stage.Wake();
    }

    // The order of these members matters: Clock is built before the Stage that reads it, and
    // destruction in reverse closes the link first and the clock last.
    ManualClock Clock;
    SimulatedStageController Stage;
    SerialLink Link;
};

// Reads the state file as the simulated board does, independently of the controller.
std::vector<unsigned char> StateFileBytes()
{
    // A file that can't be opened gives an empty vector, which then fails the caller's comparison.
    std::ifstream file(StateFilePath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Builds the number from its lowest byte up. A file of the wrong length fails the size check, and
// the loop still stays within the bytes there are.
double StateFileMicrometres()
{
    const std::vector<unsigned char> bytes = StateFileBytes();
    EXPECT_EQ(bytes.size(), 8u);
    std::uint64_t bits = 0;
    // For 1.0 the last two bytes, F0 and 3F, land at bits 48 and 56 and give 0x3FF0000000000000.
    for (std::size_t i = 0; i < 8 && i < bytes.size(); ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// TEST_F builds its fixture without arguments, so another starting position needs a fixture of its
// own.
struct SimStageAtMinus250 : SimStage {
    SimStageAtMinus250() : SimStage(-250) {}
};

// No command in the table is a valid move, so the position must still be -250 at the end.
TEST_F(SimStageAtMinus250, EveryCommandGetsOneReplyLine)
{
    // E,1 answers an unknown command name, E,2 a known one whose argument is missing, malformed,
    // out of range or not wanted. The long move would end 249 below the smallest 64-bit integer.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"PZ", "-250"},
        {"pz", "-250"},
        {"TTDEL,1", "0"},
        {"TTLTP,1,1", "0"},
        {"TTLACT,1,31,0,0,0", "0"},
        {"TTLTRG,1", "0"},
        {"XYZ", "E,1"},
        {"U", "E,2"},
        {"U abc", "E,2"},
        {"U -9223372036854775807", "E,2"}, // would leave the step range
        {"PZ 5", "E,2"},
    };
    std::vector<std::string> sent;
    for (const auto& [command, reply] : cases) {
        EXPECT_EQ(Ask(command), reply) << "command: " << command;
        sent.push_back(command);
    }
    // Refused commands are recorded too, and in the letter case in which they were sent.
    EXPECT_EQ(Stage.ReceivedCommands(), sent);
    EXPECT_EQ(Stage.PositionSteps(), -250);
}

// The position runs 0, 100, 60, 61. Halfway through the second move, for example, 20 ms have
// passed and PZ must give 100 - 20 = 80.
TEST_F(SimStage, MoveTakesItsTimeAndIsAnsweredWhenItEnds)
{
    struct Case {
        std::int64_t Distance;
        std::chrono::milliseconds Halfway; // at 1000 steps per second
    };
    std::int64_t position = 0;
    for (const Case& move : {Case{100, 50ms}, Case{-40, 20ms}, Case{1, 0ms}}) {
        SCOPED_TRACE(move.Distance);
        Send("U " + std::to_string(move.Distance));
        Advance(move.Halfway);
        // The position reply comes first: the move has not been answered yet.
        EXPECT_EQ(Ask("PZ"), std::to_string(position + move.Distance / 2));
        EXPECT_TRUE(Stage.Moving());
        // The extra millisecond completes the one-step move, whose halfway time is rounded down to
        // 0 ms; the other moves end 1 ms earlier.
        Advance(move.Halfway + 1ms);
        EXPECT_EQ(NextLine(), "R");
        position += move.Distance;
        EXPECT_EQ(Ask("PZ"), std::to_string(position));
        EXPECT_FALSE(Stage.Moving());
    }
}

// Both moves are sent at clock time 0. The first reaches 10 at 10 ms, so at 15 ms the second has
// gone 5 steps back to 5, and at 40 ms it ends at -20.
TEST_F(SimStage, MovesSentDuringAMoveRunInTurnAndAZeroMoveIsAnsweredAtOnce)
{
    EXPECT_EQ(Ask("U 0"), "R");
    Send("U 10");
    Send("U -30");
    // The second move starts when the first ends (10 ms), not when someone looks.
    Advance(15ms);
    EXPECT_EQ(NextLine(), "R");
    EXPECT_EQ(Ask("PZ"), "5");
    Advance(25ms);
    EXPECT_EQ(NextLine(), "R");
    EXPECT_EQ(Ask("PZ"), "-20");
}

// Ten steps at ten steps per micrometre put the stage at 1.0 micrometre; the speed stays at 1000
// steps per second.
struct SimStageTenStepsPerMicron : SimStage {
    SimStageTenStepsPerMicron() : SimStage(10, 10) {}
};

// Halfway through the 30 steps the stage is at step 25, or 2.5 micrometres, and at the end at step
// 40, or 4.0.
TEST_F(SimStageTenStepsPerMicron, StateFileFollowsThePositionInMicrometresAlsoDuringAMove)
{
    // 1.0 as a little-endian IEEE double.
    EXPECT_EQ(StateFileBytes(), (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    Send("U 30");
    Advance(15ms);
    // The file is read after a reply has come, and the test relies on the controller having
    // written it by then.
    EXPECT_EQ(Ask("PZ"), "25");
    EXPECT_DOUBLE_EQ(StateFileMicrometres(), 2.5);
    Advance(15ms);
    EXPECT_EQ(NextLine(), "R");
    EXPECT_DOUBLE_EQ(StateFileMicrometres(), 4.0);
    EXPECT_DOUBLE_EQ(Stage.PositionMicrons(), 4.0);
}

struct SimStageAt42 : SimStage {
    SimStageAt42() : SimStage(42) {}
};

// The move sent before the silence still runs, from 42 to 50. The one sent during it is dropped,
// or the last reply would be 55.
TEST_F(SimStageAt42, SilentControllerTakesCommandsInButNeitherActsNorAnswers)
{
    Send("U 8"); // ends during the silence, so its "R" is never sent
    Stage.SetSilent(true);
    Send("PZ");
    Send("U 5");
    Advance(10ms);
    // The silence must outlast the move: ended sooner, the controller would send the move's "R",
    // and that line would be read as the reply to TTDEL,1.
    for (int wait = 0; wait < 5000 && Stage.Moving(); ++wait) std::this_thread::sleep_for(1ms);
    Stage.SetSilent(false);
    // The first line after the silence answers the first command after it.
    EXPECT_EQ(Ask("TTDEL,1"), "0");
    EXPECT_EQ(Ask("PZ"), "50");
}

// A controller with a focus drive and an XY stage, Z at 7, X at 30 and Y at -12 steps.
struct XYZSimStage : SimStage {
    XYZSimStage()
        : SimStage(7, 1, 1000, [](SimulatedStageOptions& options) {
              options.XYAxes = true;
              options.InitialX = 30;
              options.InitialY = -12;
              options.XStepsPerMicron = 10;
              options.YStepsPerMicron = 2;
          })
    {
    }
};

TEST_F(XYZSimStage, XYCommandsGetOneReplyLineEach)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"PS", "30,-12"}, {"P", "30,-12,7"}, {"PZ", "7"},        {"SMS", "100"},      {"sms 40", "0"},
        {"SMS", "40"},    {"SMS 0", "E,2"},  {"SMS 101", "E,2"}, {"G", "E,2"},        {"G 5", "E,2"},
        {"G a,b", "E,2"}, {"PS 1", "E,2"},   {"G,30,-12", "R"},  {"G 30 , -12", "R"},
    };
    for (const auto& [command, reply] : cases) EXPECT_EQ(Ask(command), reply) << "command: " << command;
}

TEST_F(XYZSimStage, XYMoveRunsBothAxesAtTheSetSpeedAndIsAnsweredWhenTheLongerEnds)
{
    EXPECT_EQ(Ask("SMS 50"), "0"); // 500 steps per second
    Send("G 130,-62");             // 100 steps in X (200 ms), 50 in Y (100 ms)
    Advance(100ms);
    EXPECT_EQ(Ask("PS"), "80,-62");
    EXPECT_TRUE(Stage.Moving());
    Send("G 130,-60"); // follows the first
    Advance(101ms);
    EXPECT_EQ(NextLine(), "R");
    EXPECT_EQ(Ask("PS"), "130,-62");
    Advance(4ms);
    EXPECT_EQ(NextLine(), "R");
    EXPECT_FALSE(Stage.Moving());
    EXPECT_EQ(Stage.XYPositionMicrons(), std::pair(13.0, -30.0));
    EXPECT_EQ(Stage.PositionSteps(), 7) << "Z stays";
    // The board reads Z and the place of the XY stage from the same file.
    EXPECT_EQ(StateFileBytes().size(), 24u);
    EXPECT_EQ(ReadStageXYPositionFile(StateFilePath()), std::pair(13.0, -30.0));
    EXPECT_EQ(ReadStagePositionFile(StateFilePath()), 7.0);
}

TEST(SimStageAxes, CommandsOfAnAxisTheControllerLacksAreUnknown)
{
    struct Case {
        bool Z, XY;
        std::vector<std::string> Unknown;
    };
    for (const Case& c : {Case{true, false, {"PS", "G 1,2", "SMS 50", "SMS"}}, Case{false, true, {"PZ", "U 5"}}}) {
        SimulatedStageOptions options;
        options.ZAxis = c.Z;
        options.XYAxes = c.XY;
        SimulatedStageController stage(options);
        ::setenv("KESTRAVA_COM9", stage.SlavePath().c_str(), 1);
        SerialLink link;
        link.OpenComPort(Port);
        for (const std::string& command : c.Unknown) {
            SCOPED_TRACE(command);
            ASSERT_TRUE(link.SendCommand(command));
            std::string reply;
            bool complete = false;
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (!complete && std::chrono::steady_clock::now() < deadline) {
                reply += link.ReadReply(complete);
                std::this_thread::sleep_for(1ms);
            }
            EXPECT_EQ(reply, "E,1");
        }
    }
}

struct UnwellSimStageAt7 : SimStage {
    UnwellSimStageAt7()
        : SimStage(7, 1, 1000, [](SimulatedStageOptions& options) {
              options.NonNumericPositionReplies = 2;
              options.IgnoreMoves = true;
              options.ReplyDelay = 50ms;
          })
    {
    }
    // The reply to `command`, once the motion clock has passed the reply delay.
    // The controller reads the command on its own thread, so under load the
    // clock may pass before the command is in and its delay starts later: the
    // clock keeps moving on by the delay until the reply comes.
    std::string AskLate(const std::string& command)
    {
        Send(command);
        bool complete = false;
        EXPECT_EQ(Link.ReadReply(complete), "");
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            Advance(50ms);
            for (int poll = 0; poll < 20; ++poll) {
                line += Link.ReadReply(complete);
                if (complete) return line;
                std::this_thread::sleep_for(1ms);
            }
        }
        return "<none>";
    }
};

TEST_F(UnwellSimStageAt7, AnswersNonNumbersFirstMovesWithoutMovingAndEverythingLate)
{
    EXPECT_EQ(AskLate("PZ"), "?");
    EXPECT_EQ(AskLate("PZ"), "?");
    EXPECT_EQ(AskLate("PZ"), "7");
    EXPECT_EQ(AskLate("U 100"), "R");
    EXPECT_FALSE(Stage.Moving());
    EXPECT_EQ(AskLate("PZ"), "7");
}

// The exchange before closing shows that the link works, so the later failure comes from the
// closed terminal.
TEST_F(SimStage, ClosedTerminalFailsTheProgramsWrites)
{
    ASSERT_TRUE(Link.SendCommand("PZ"));
    EXPECT_EQ(NextLine(), "0");
    Stage.CloseTerminal();
    EXPECT_FALSE(Link.SendCommand("PZ"));
}

// Uses no fixture, since the constructor itself has to throw. NaN has its own case because a test
// such as x <= 0 is false for it.
TEST(SimStageOptions, UnusableSettingsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const auto& [stepsPerMicron, speed] :
         std::vector<std::pair<double, double>>{{0, 1000}, {-1, 1000}, {nan, 1000}, {1, 0}, {1, infinity}}) {
        SimulatedStageOptions options;
        options.StepsPerMicron = stepsPerMicron;
        options.StepsPerSecond = speed;
        EXPECT_THROW(SimulatedStageController{options}, std::invalid_argument) << stepsPerMicron << ", " << speed;
    }
    // The numbers keep their defaults here, so the missing folder is what is refused, with another
    // exception type than a bad number.
    SimulatedStageOptions options;
    options.StateFilePath = "/nonexistent-folder/stage";
    EXPECT_THROW(SimulatedStageController{options}, std::runtime_error);
}

} // namespace
