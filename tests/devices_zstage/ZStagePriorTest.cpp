// A Prior stage controller on a serial port: the poll cycle, moves in whole
// steps, the ProScan III set-up, replies that are not positions and a link that
// fails. Byte-exact cases run against a bare pseudo-terminal played by the test;
// the rest against the simulated stage controller.
#include "devices/ZStageUnit.h"
#include "sim/stage/SimulatedStageController.h"
#include "tests/devices_serial/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Each test drives a TZStage step by step through UpdateZPosition: an idle step sends one command,
// "U" with a relative step count or "PZ" for the position, and later steps take the reply. A move
// passes through three stages: queued by MoveTo, answered "R", then confirmed by the position that
// is asked for at once. The terminal fixture lets the test play the controller byte by byte and
// move the stage's clock, while the simulated controller answers by itself on a motion clock of
// its own. Ports reach the stage through environment variables, which the whole process shares, so
// a mapping has to stand before the stage opens its port.
constexpr std::uint32_t Port = 4; // COM5

// A stage of `type` on COM5, enabled, logging into `log`.
void StartPriorStage(TZStage& stage, std::vector<std::string>& log, int type = TZStage::stOptiscanII)
{
    // The callback keeps a reference to `log`, so the vector must outlive each call that may log.
    // Port and type are set before the stage is enabled, so the link opened by the last call
    // already goes to COM5.
    stage.SetLog([&log](const std::string& line) { log.push_back(line); });
    stage.SetControlPort(Port);
    stage.SetStageType(type);
    stage.SetEnabled(true);
}

// Polls until the reply to the command in flight has been taken (the cycle is back
// at idle); false when none is taken within 5 s.
bool AwaitReply(TZStage& stage)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The state is looked at before each poll, so an idle cycle returns true at once and no new
    // command goes out from here. A move's "R" leads straight to a "PZ" without passing through
    // idle, so one call waits for the confirming position too.
    while (stage.Prior()->ControlState != PriorZDrive::psIdle) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        stage.UpdateZPosition();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Bare terminal on COM5 with an enabled Optiscan II stage: nothing answers unless the test
// delivers it, so each command has to be received and answered in order.
struct PriorStageOnTerminal : ::testing::Test {
    PriorStageOnTerminal()
    {
        Terminal.MapTo(Port);
        StartPriorStage(Stage, Log);
    }
    // One poll step that asks for the position and one that takes `reply`.
    void PollPosition(const std::string& reply)
    {
        // Needs an idle cycle, and no queued move while the position is known, or the step would
        // send "U" instead of "PZ". A failed ASSERT leaves just this helper; the calling test runs
        // on.
        Stage.UpdateZPosition();
        ASSERT_EQ(Terminal.Receive(3), "PZ\r");
        Terminal.Deliver(reply + "\r");
        Stage.UpdateZPosition();
        ASSERT_EQ(Stage.Prior()->ControlState, PriorZDrive::psIdle);
    }
    // A move to `target` sent, answered "R", and the position asked for at once.
    void MoveAndEnd(double target, const std::string& command)
    {
        // Needs an idle cycle and a known position, since the command counts from the last report.
        // It returns with the "PZ" still in flight, so the caller has to deliver the position and
        // poll once more.
        Stage.MoveTo(target);
        Stage.UpdateZPosition();
        ASSERT_EQ(Terminal.Receive(command.size() + 1), command + "\r");
        Terminal.Deliver("R\r");
        Stage.UpdateZPosition();
        ASSERT_EQ(Terminal.Receive(3), "PZ\r");
    }
    SerialLinkTiming HandClock()
    {
        // Only the time source is replaced; the rest of the timing stays real because the bytes
        // cross a real pseudo-terminal. The lambda reads `Now` at each call, so a test passes a
        // time-out by adding to it.
        SerialLinkTiming timing = SerialLinkTiming::RealTime();
        timing.NowMs = [this] { return Now; };
        return timing;
    }
    std::int64_t Now = 0; // the stage's clock, moved by hand
    PseudoTerminal Terminal;
    std::vector<std::string> Log;
    // Declared last, so the clock value and the log that its callbacks refer to are built before
    // the stage and destroyed after it. The null argument is where the piezo tests hand in their
    // board; a serial stage does without one.
    TZStage Stage{nullptr, HandClock()};
};

// The count sent is relative to the last reported position: from 100 um at 10 steps/um, a target
// of 102.5 um is 25 steps. MoveTo merely stores the target, so of 101 and 103 the later one gives
// "U 30".
TEST_F(PriorStageOnTerminal, MoveIsSentAtTheNextIdleStepInWholeStepsRoundedToEven)
{
    struct Case {
        double StepsPerMicron, From;
        std::vector<double> Targets; // MoveTo calls before the poll step
        std::string Command;
    };
    const Case cases[] = {
        {10, 100, {102.5}, "U 25"},    {2, 100, {100.25}, "U 0"}, // 0.5 step: to the even 0
        {2, 100, {100.75}, "U 2"},                                // 1.5 steps: to the even 2
        {2, 100, {99.25}, "U -2"},                                // -1.5 steps
        {10, 100, {101, 103}, "U 30"},                            // only the newer target goes out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        // The scale has to be in place before the poll, because the reply is turned into
        // micrometres with it: 100 um at 10 steps/um is reported as 1000 and reads back as 100.
        Stage.ZScaleFactor = c.StepsPerMicron;
        const auto from = static_cast<std::int64_t>(c.From * c.StepsPerMicron);
        PollPosition(std::to_string(from));
        for (double target : c.Targets) Stage.MoveTo(target);
        EXPECT_TRUE(Stage.Busy()) << "a queued move counts as busy";
        Stage.UpdateZPosition();
        EXPECT_EQ(Terminal.Receive(c.Command.size() + 1), c.Command + "\r");
        EXPECT_EQ(Stage.Prior()->ControlState, PriorZDrive::psMoveSent);
        EXPECT_FALSE(Stage.Prior()->MoveToRequest);
        EXPECT_DOUBLE_EQ(Stage.ZPosition, c.From) << "only a position reply moves the readout";
        EXPECT_TRUE(Stage.Busy());
        // The move's end is asked to be confirmed at once by the position.
        Terminal.Deliver("R\r");
        Stage.UpdateZPosition();
        EXPECT_EQ(Terminal.Receive(3), "PZ\r");
        EXPECT_TRUE(Stage.Busy()) << "ended, not yet confirmed";
        // Skips "U " and keeps the sign: "U -2" from 200 steps makes the terminal report 198, as a
        // controller that carried out the move would.
        const std::int64_t moved = std::stoll(c.Command.substr(2));
        Terminal.Deliver(std::to_string(from + moved) + "\r");
        Stage.UpdateZPosition();
        EXPECT_EQ(Stage.Prior()->ControlState, PriorZDrive::psIdle);
        EXPECT_FALSE(Stage.Busy());
        EXPECT_TRUE(Stage.Fault().empty()) << Stage.Fault();
    }
    EXPECT_TRUE(Log.empty());
}

TEST_F(PriorStageOnTerminal, ScaleAtOrBelowOneThousandthIsRepairedByThePositionReply)
{
    // The repair comes before the division, so a scale of 0 cannot divide by zero and -1 cannot
    // turn the axis round. A reply of 5 steps then reads 5 / 0.001 = 5000 um, while 0.002 is kept
    // and gives 2500 um.
    const std::pair<double, double> cases[] = {{0, 0.001}, {-1, 0.001}, {0.001, 0.001}, {0.002, 0.002}};
    for (const auto& [scale, repaired] : cases) {
        SCOPED_TRACE(scale);
        Stage.ZScaleFactor = scale;
        PollPosition("5");
        EXPECT_DOUBLE_EQ(Stage.ZScaleFactor, repaired);
        EXPECT_DOUBLE_EQ(Stage.ZPosition, 5 / repaired);
    }
}

TEST_F(PriorStageOnTerminal, ReplyThatIsNotAStepCountLeavesThePositionAndIsLoggedOnce)
{
    struct Step {
        std::string Reply;
        double Position;
        std::size_t LogLines;
    };
    // A bad reply is logged when it differs from the bad one before it or when a good one came
    // between, hence the third line for "E,1" after -1234. The twenty-digit number does not fit 64
    // bits and is turned down like text, not cut to a wrong position.
    const Step steps[] = {
        {"E,1", 0, 1},       {"E,1", 0, 1},     {"", 0, 2},
        {"-1234", -1234, 2}, {"E,1", -1234, 3}, {"99999999999999999999", -1234, 4},
    };
    std::size_t before = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("reply \"" + step.Reply + "\"");
        PollPosition(step.Reply);
        EXPECT_DOUBLE_EQ(Stage.ZPosition, step.Position);
        // The collected text is emptied for a rejected reply too; left there, it would become the
        // start of the next one.
        EXPECT_TRUE(Stage.Prior()->Status.empty());
        ASSERT_EQ(Log.size(), step.LogLines);
        if (Log.size() > before) {
            EXPECT_NE(Log.back().find("\"" + step.Reply + "\""), std::string::npos) << Log.back();
        }
        before = Log.size();
    }
}

TEST_F(PriorStageOnTerminal, MoveWaitsForAReportedPositionAndANonNumberNeverBecomesOne)
{
    // Asked before the controller has said where it stands: the move is not sent
    // relative to the 0 the stage starts with.
    Stage.MoveTo(20);
    EXPECT_FALSE(Stage.PositionKnown());
    // "12abc" shows that leading digits are not enough, and "R" that the end of a move is no
    // position. While the position is unknown the stage keeps asking "PZ" although a move is
    // queued, which is why PollPosition works here.
    for (const char* reply : {"E,1", "12abc", "", "R"}) {
        SCOPED_TRACE(reply);
        PollPosition(reply);
        EXPECT_FALSE(Stage.PositionKnown());
        EXPECT_TRUE(Stage.Busy());
        EXPECT_DOUBLE_EQ(Stage.ZPosition, 0);
    }
    PollPosition("100");
    EXPECT_TRUE(Stage.PositionKnown());
    // With 100 um reported, the move queued before the first poll can go out: 20 - 100 = -80 steps
    // at the default scale of 1.
    Stage.UpdateZPosition();
    EXPECT_EQ(Terminal.Receive(6), "U -80\r");
    EXPECT_FALSE(Stage.PositionKnown()) << "moving: the last report is where it was";

    // Replies that are not positions for longer than the reply time-out: the stage
    // says so and nobody waits for it any more; a position ends the fault.
    Terminal.Deliver("R\r");
    Stage.UpdateZPosition();
    ASSERT_EQ(Terminal.Receive(3), "PZ\r");
    Terminal.Deliver("E,1\r");
    Stage.UpdateZPosition();
    EXPECT_TRUE(Stage.Fault().empty());
    // The first bad reply after the move came with the clock standing still and was no fault yet.
    // One millisecond past the time-out, the next one ends the wait for the move.
    Now += Stage.PositionReplyTimeoutMs + 1;
    PollPosition("E,1");
    EXPECT_FALSE(Stage.Busy());
    EXPECT_EQ(Stage.Fault(), "Z stage on COM5 did not confirm the move to 20.00 um: after \"U -80\" its replies to "
                             "\"PZ\" for 1000 ms were not step counts (the last: \"E,1\").");
    EXPECT_EQ(Log.back(), Stage.Fault());
    Stage.MoveTo(30); // a new move clears the last one's fault, but is not sent blind
    Stage.UpdateZPosition();
    ASSERT_EQ(Terminal.Receive(3), "PZ\r");
    Terminal.Deliver("E,1\r");
    Stage.UpdateZPosition();
    // The clock has not moved since, so the time without a position is still over the limit and a
    // single bad reply is enough for a fault. Searching backwards from index 0 tests that the text
    // starts this way and leaves its ending open.
    EXPECT_EQ(Stage.Fault().rfind("Z stage on COM5 reports no position: its replies to \"PZ\"", 0), 0u)
        << Stage.Fault();
    PollPosition("25");
    EXPECT_TRUE(Stage.Fault().empty());
    EXPECT_TRUE(Stage.PositionKnown());
}

TEST_F(PriorStageOnTerminal, ASilentControllerSaysNothingAboutThePiezoChosenAfterIt)
{
    Stage.UpdateZPosition();
    ASSERT_EQ(Terminal.Receive(3), "PZ\r");
    // The "PZ" stays unanswered past the time-out, which is what makes Answering() false. The
    // switch of type below has to drop that state along with the request still in flight.
    Now += Stage.PositionReplyTimeoutMs + 1;
    Stage.UpdateZPosition();
    ASSERT_FALSE(Stage.Answering());
    // The piezo drives an output of its own: the controller's silence is not its.
    Stage.SetStageTypeAndPort(TZStage::stPiezo, 0);
    EXPECT_TRUE(Stage.Enabled());
    EXPECT_TRUE(Stage.Answering());
    EXPECT_TRUE(Stage.Ready());
    EXPECT_TRUE(Stage.Fault().empty());
    EXPECT_FALSE(Stage.ComPortOpen());
    // Port entry 0 names no analogue output, so the move just sets the readout and gets by without
    // a board.
    EXPECT_TRUE(Stage.MoveTo(12.5));
    EXPECT_DOUBLE_EQ(Stage.ZPosition, 12.5);
}

TEST_F(PriorStageOnTerminal, MoveIsConfirmedOnlyByAPositionWithinHalfTheMoveOfItsTarget)
{
    struct Case {
        double Target;
        const char* Command;
        std::int64_t Reported; // after the move, from 100
        bool Confirmed;
    };
    // The allowed distance from the target is half the move, the bound included. For 20 steps to
    // 120 that is 10, so 110 and 130 pass and 109 does not. For 1 step it is 0.5, so staying at
    // 100 fails, and for 0 steps nothing but the exact position passes.
    const Case cases[] = {
        {101, "U 1", 101, true},   {101, "U 1", 100, false}, // answered "R" without moving
        {120, "U 20", 110, true},  {120, "U 20", 130, true},
        {120, "U 20", 109, false}, {120, "U 20", 80, false}, // the other way
        {100, "U 0", 100, true},   {100, "U 0", 101, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Command) + " then " + std::to_string(c.Reported));
        // Each case starts again from 100, whatever the last one reported. A fault left by the
        // case before outlives this poll and is cleared by the next MoveTo.
        PollPosition("100");
        MoveAndEnd(c.Target, c.Command);
        EXPECT_TRUE(Stage.Busy());
        Terminal.Deliver(std::to_string(c.Reported) + "\r");
        Stage.UpdateZPosition();
        // An unconfirmed move ends the wait as well: the report is a valid position, so the
        // readout follows it and only the fault tells that the target was missed.
        EXPECT_FALSE(Stage.Busy());
        EXPECT_TRUE(Stage.PositionKnown());
        EXPECT_DOUBLE_EQ(Stage.ZPosition, static_cast<double>(c.Reported));
        if (c.Confirmed) {
            EXPECT_TRUE(Stage.Fault().empty()) << Stage.Fault();
            continue;
        }
        char expected[200];
        std::snprintf(expected, sizeof expected,
                      "Z stage on COM5 did not confirm the move to %.2f um: after \"%s\" it reports %.2f um.", c.Target,
                      c.Command, static_cast<double>(c.Reported));
        EXPECT_EQ(Stage.Fault(), expected);
        PollPosition(std::to_string(c.Reported));
        EXPECT_EQ(Stage.Fault(), expected) << "a later position does not undo an unconfirmed move";
    }
}

TEST_F(PriorStageOnTerminal, ReplyInPiecesIsCollectedAcrossPollSteps)
{
    Stage.UpdateZPosition();
    ASSERT_EQ(Terminal.Receive(3), "PZ\r");
    Terminal.Deliver("-12");
    Stage.UpdateZPosition();
    // The piece waits in Status until the carriage return arrives. Taken at once, "-12" would be a
    // valid but wrong position and "34" would be left over for the next request.
    EXPECT_EQ(Stage.Prior()->Status, "-12");
    EXPECT_EQ(Stage.Prior()->ControlState, PriorZDrive::psPositionRequested);
    Terminal.Deliver("34\r");
    Stage.UpdateZPosition();
    EXPECT_DOUBLE_EQ(Stage.ZPosition, -1234);
    EXPECT_EQ(Stage.Prior()->ControlState, PriorZDrive::psIdle);
}

TEST_F(PriorStageOnTerminal, FailedWriteDisablesTheStageAndKeepsTheMoveWaiting)
{
    // The position must be known first, or the step after MoveTo would send "PZ" and the log line
    // could not name "U 5".
    PollPosition("0");
    Terminal.CloseDevice();
    Stage.MoveTo(5);
    Stage.UpdateZPosition();
    EXPECT_FALSE(Stage.Enabled());
    EXPECT_EQ(Stage.Prior()->ControlState, PriorZDrive::psIdle) << "no reply can come to a command that never went out";
    EXPECT_TRUE(Stage.Prior()->MoveToRequest);
    EXPECT_FALSE(Stage.Busy()) << "a disabled stage will not move, so nobody should wait for it";
    EXPECT_TRUE(Stage.ComPortOpen());
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_NE(Log[0].find("\"U 5\""), std::string::npos) << Log[0];
    EXPECT_NE(Log[0].find("COM5"), std::string::npos) << Log[0];
}

TEST_F(PriorStageOnTerminal, BaudRateChangeReopensThePortStillAt9600)
{
    Stage.UpdateZPosition(); // position asked for: a reopen restarts the cycle
    ASSERT_EQ(Terminal.Receive(3), "PZ\r");
    // The unanswered "PZ" serves as a marker: the cycle still waiting means the port was left
    // alone, and idle means it was reopened.
    Stage.SetBaudRate(0);
    EXPECT_EQ(Stage.BaudRate(), 9600u);
    EXPECT_EQ(Stage.Prior()->ControlState, PriorZDrive::psPositionRequested) << "0 is ignored: no reopen";

    termios line = Terminal.LineSettings();
    cfsetispeed(&line, B19200);
    cfsetospeed(&line, B19200);
    Terminal.SetLineSettings(line);
    Stage.SetBaudRate(19200);
    EXPECT_EQ(Stage.BaudRate(), 19200u);
    EXPECT_EQ(Stage.Prior()->ControlState, PriorZDrive::psIdle);
    line = Terminal.LineSettings();
    EXPECT_EQ(cfgetospeed(&line), B9600);
}

TEST(PriorStagePort, PortFollowsTypeEnabledAndPortNumber)
{
    PseudoTerminal terminal;
    terminal.MapTo(Port);
    TZStage stage(nullptr);
    std::vector<std::string> log;
    stage.SetLog([&log](const std::string& line) { log.push_back(line); });
    stage.SetControlPort(Port);
    struct Step {
        const char* Action;
        std::function<void()> Do;
        bool Open;
    };
    // Each step acts on the state left by the one before. The port is open while the stage is
    // enabled and its type is serial, whichever came last: "serial type again" opens it because
    // the piezo step had left the stage enabled.
    const Step steps[] = {
        {"enabled without a serial type", [&] { stage.SetEnabled(true); }, false},
        {"Optiscan II", [&] { stage.SetStageType(TZStage::stOptiscanII); }, true},
        {"disabled", [&] { stage.SetEnabled(false); }, false},
        {"port changed while closed", [&] { stage.SetControlPort(Port); }, false},
        {"enabled", [&] { stage.SetEnabled(true); }, true},
        {"piezo", [&] { stage.SetStageType(TZStage::stPiezo); }, false},
        {"enabled piezo", [&] { stage.SetEnabled(true); }, false},
        {"serial type again", [&] { stage.SetStageType(TZStage::stOptiscanII); }, true},
        {"Close", [&] { stage.Close(); }, false},
    };
    for (const Step& step : steps) {
        step.Do();
        EXPECT_EQ(stage.ComPortOpen(), step.Open) << step.Action;
    }
    EXPECT_TRUE(log.empty());
}

// The entries of `ports` on COM ports this test maps (any serial hardware of the
// machine that runs it is left out of the comparison).
std::vector<std::string> MappedEntries(const TPortList& ports, std::initializer_list<int> mapped)
{
    std::vector<std::string> entries;
    // Entries keep the order of the list, so comparing the result also checks how the ports are
    // sorted.
    for (const TPortEntry& port : ports)
        if (std::find(mapped.begin(), mapped.end(), port.Value) != mapped.end())
            entries.push_back(port.Name + " = " + std::to_string(port.Value));
    return entries;
}

TEST(PriorStagePort, PortListDefaultsAndScaleUnitsFollowTheType)
{
    // The environment belongs to the process, so mappings left by an earlier test would add ports
    // to the list.
    for (int n = 1; n <= 16; ++n) ::unsetenv(("KESTRAVA_COM" + std::to_string(n)).c_str());
    // MapTo takes the port number counted from 0: 0 is COM1 and 2 is COM3. COM4 is mapped to a
    // path that does not exist and must still be listed, marked as not found.
    const PseudoTerminal first, third;
    first.MapTo(0);
    third.MapTo(2);
    ::setenv("KESTRAVA_COM4", "/dev/kestrava-no-such-port", 1);
    const std::string com1 = "COM1 (" + first.SlavePath + ") = 0", com3 = "COM3 (" + third.SlavePath + ") = 2",
                      com4 = "COM4 (/dev/kestrava-no-such-port, not found) = 3";
    struct Case {
        int Type;
        std::optional<std::uint32_t> Kept;
        std::vector<std::string> Entries; // of the mapped ports 0, 2, 3 and the kept 9
        const char* Units;
        double Scale;
    };
    // A kept port that is listed already, as 2 is, adds nothing. Port 9 has no mapping and is
    // appended under its numbered device, ttyS9. Type 7 is unknown and treated like no stage.
    const Case cases[] = {
        {TZStage::stNone, std::nullopt, {"None = 0"}, "", 1.0},
        {TZStage::stOptiscanII, std::nullopt, {com1, com3, com4}, "steps/um", 1.0},
        {TZStage::stProscanIII, 2, {com1, com3, com4}, "steps/um", 1.0},
        {TZStage::stProscanIII, 9, {com1, com3, com4, "COM10 (/dev/ttyS9, not found) = 9"}, "steps/um", 1.0},
        {7, std::nullopt, {"None = 0"}, "", 1.0},
    };
    const TZStage stage(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        TPortList ports{{"stale", 5}};
        stage.GetControlPorts(c.Type, c.Kept, ports);
        EXPECT_EQ(MappedEntries(ports, {0, 2, 3, 9}), c.Entries);
        EXPECT_EQ(TZStage::ZScaleFactorUnitsOf(c.Type), c.Units);
        EXPECT_EQ(TZStage::DefaultZScaleFactor(c.Type), c.Scale);
        EXPECT_EQ(stage.DefaultControlPort(c.Type), 0u); // COM1 reaches a device
    }
    EXPECT_FALSE(stage.ComPortOpen()); // listing opens nothing
    std::vector<std::string> types;
    TZStage::GetZStageTypes(types);
    EXPECT_EQ(types, (std::vector<std::string>{"None", "Prior Optiscan II", "Prior Proscan III",
                                               "Piezo (Voltage Controlled)"}));
    for (int n = 1; n <= 4; ++n) ::unsetenv(("KESTRAVA_COM" + std::to_string(n)).c_str());
}

TEST(PriorStagePort, ANewTypeWithItsPortOpensOnlyThatPort)
{
    const PseudoTerminal old, chosen;
    old.MapTo(0);
    chosen.MapTo(2);
    TZStage stage(nullptr);
    stage.SetStageTypeAndPort(TZStage::stOptiscanII, 0);
    ASSERT_TRUE(old.InUse());
    // For the piezo, 3 is an entry of the output list, not COM4. Type and port therefore change in
    // one call: on an enabled stage, going back to the serial type alone would open COM4 before
    // the port could be set to 2.
    stage.SetStageTypeAndPort(TZStage::stPiezo, 3);
    EXPECT_FALSE(stage.ComPortOpen());
    EXPECT_FALSE(old.InUse());
    stage.SetStageTypeAndPort(TZStage::stOptiscanII, 2);
    EXPECT_EQ(stage.ControlPort(), 2u);
    EXPECT_TRUE(chosen.InUse());
    EXPECT_FALSE(old.InUse());
    ::unsetenv("KESTRAVA_COM1");
    ::unsetenv("KESTRAVA_COM3");
}

TEST(PriorStagePort, PortThatCannotBeOpenedIsLoggedAndDisablesTheStageAtItsFirstPoll)
{
    ::setenv("KESTRAVA_COM5", "/dev/kestrava-no-such-port", 1);
    TZStage stage(nullptr);
    std::vector<std::string> log;
    StartPriorStage(stage, log);
    EXPECT_TRUE(stage.ComPortOpen()) << "a port that failed to open still counts as open";
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("COM5"), std::string::npos) << log[0];
    stage.UpdateZPosition();
    EXPECT_FALSE(stage.Enabled());
    // The failed open gave the first line; the poll that disables the stage adds the second.
    EXPECT_EQ(log.size(), 2u);
}

// The simulated controller behind the terminal, moving on a clock the test moves.
struct PriorStageOnSimulatedController : ::testing::Test {
    // The options keep a reference to `clock`, so it must outlive the controller. The fixture's
    // member does, as the controllers are locals of the test bodies. At 1000 steps/s one step
    // takes 1 ms of that clock.
    static SimulatedStageOptions Options(std::atomic<std::int64_t>& clock, double stepsPerMicron,
                                         std::int64_t initialSteps)
    {
        SimulatedStageOptions options;
        options.StepsPerMicron = stepsPerMicron;
        options.StepsPerSecond = 1000;
        options.InitialSteps = initialSteps;
        options.Clock = [&clock] { return std::chrono::nanoseconds(clock.load()); };
        return options;
    }
    std::atomic<std::int64_t> Clock{0};
    std::vector<std::string> Log;
};

TEST_F(PriorStageOnSimulatedController, MoveOf102Point5UmIs25StepsAndThePositionReadsBack)
{
    // 1000 initial steps at 10 steps/um make the 100 um that the first poll must read.
    SimulatedStageController controller(Options(Clock, 10, 1000));
    TZStage stage(nullptr);
    ::setenv("KESTRAVA_COM5", controller.SlavePath().c_str(), 1);
    StartPriorStage(stage, Log);
    stage.ZScaleFactor = 10;
    stage.UpdateZPosition();
    ASSERT_TRUE(AwaitReply(stage));
    ASSERT_DOUBLE_EQ(stage.ZPosition, 100.0);

    stage.MoveTo(102.5);
    EXPECT_EQ(controller.ReceivedCommands().size(), 1u) << "nothing is sent before the next poll step";
    stage.UpdateZPosition();
    // The clock may move on only after the controller has begun the move. If the 25 ms were added
    // earlier, the move would start at the later time and, with the clock then standing still, not
    // end.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!controller.Moving() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    stage.UpdateZPosition(); // the controller is still moving: no reply yet
    EXPECT_TRUE(stage.Busy());
    Clock += 25'000'000; // 25 steps at 1000 steps/s
    controller.Wake();
    // The move's end, then the position that confirms it.
    ASSERT_TRUE(AwaitReply(stage));
    EXPECT_FALSE(stage.Busy());
    const std::vector<std::string> commands = controller.ReceivedCommands();
    // The first "PZ" came before the move, so the last two commands are the move and the request
    // that confirms it.
    EXPECT_EQ(std::vector<std::string>(commands.end() - 2, commands.end()), (std::vector<std::string>{"U 25", "PZ"}));
    EXPECT_DOUBLE_EQ(stage.ZPosition, 102.5);
    EXPECT_TRUE(Log.empty());
}

TEST_F(PriorStageOnSimulatedController, ProscanSetUpSendsTheTriggerCommandsAndConsumesTheirReplies)
{
    SimulatedStageController controller(Options(Clock, 1, 500));
    ::setenv("KESTRAVA_COM5", controller.SlavePath().c_str(), 1);
    TZStage stage(nullptr);
    stage.SetControlPort(Port);
    stage.SetStageType(TZStage::stProscanIII); // as at start-up: not enabled yet
    // The set-up goes out as soon as the type is chosen on a set port, even though the stage is
    // not enabled. Its replies have to be read there; one left in the link would answer the first
    // "PZ" in place of 500.
    EXPECT_EQ(controller.ReceivedCommands(),
              (std::vector<std::string>{"TTDEL,1", "TTLTP,1,1", "TTLACT,1,31,0,0,0", "TTLTRG,1"}));
    stage.SetEnabled(true);
    stage.UpdateZPosition();
    ASSERT_TRUE(AwaitReply(stage));
    EXPECT_DOUBLE_EQ(stage.ZPosition, 500.0) << "a set-up reply was taken as the position";

    stage.SetControlPort(Port); // a reopen does not repeat the set-up
    stage.SetEnabled(false);
    stage.SetEnabled(true);
    // Four set-up commands and the one "PZ" make 5; reopening the port adds none.
    EXPECT_EQ(controller.ReceivedCommands().size(), 5u);
}

TEST_F(PriorStageOnSimulatedController, ProscanSetUpGivesEachUnansweredCommandOneSecond)
{
    SimulatedStageController controller(Options(Clock, 1, 0));
    controller.SetSilent(true);
    ::setenv("KESTRAVA_COM5", controller.SlavePath().c_str(), 1);
    std::int64_t now = 0;
    SerialLinkTiming timing;
    timing.NowMs = [&now] { return now; };
    // Waiting costs no real time here: each wait just adds its length to `now`. Four commands of
    // 1000 ms each give the 4000 checked below, and a silent first command does not keep the other
    // three from being sent.
    timing.WaitForPort = [&now](int, short, std::int64_t ms) { now += ms; };
    TZStage stage(nullptr, timing);
    stage.SetControlPort(Port);
    stage.SetStageType(TZStage::stProscanIII);
    EXPECT_EQ(now, 4000);
    // The wait is on the real clock, because the controller may take the bytes from the terminal
    // after the set-up has returned.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (controller.ReceivedCommands().size() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(controller.ReceivedCommands().size(), 4u);
}

} // namespace
