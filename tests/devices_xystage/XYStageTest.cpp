// A Prior ProScan XY stage on a serial port: absolute moves that are done only
// when the controller has ended them and reports the target, the travel limits
// checked before anything is sent, and a controller that refuses, misreports
// or falls silent. Against the simulated controller on a pseudo-terminal, and a
// bare terminal played by the test for replies no well controller gives.
#include "devices/XYStage.h"
#include "sim/board/sim_control.h"
#include "sim/stage/SimulatedStageController.h"
#include "tests/devices_serial/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t Port = 5; // COM6

std::string StateFilePath()
{
    return ::testing::TempDir() + "xystage_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

XYStageSettings EnabledOnPort(double xScale = 1, double yScale = 1, int speed = 0)
{
    XYStageSettings settings;
    settings.Enabled = true;
    settings.ControlPort = Port;
    settings.XStepsPerMicron = xScale;
    settings.YStepsPerMicron = yScale;
    settings.SpeedPercent = speed;
    return settings;
}

struct XYStageOnSimulatedController : ::testing::Test {
    explicit XYStageOnSimulatedController(int silentAfterMoves = -1,
                                          SerialLinkTiming timing = SerialLinkTiming::RealTime())
        : Controller(Options(silentAfterMoves)), Stage(std::move(timing))
    {
        ::setenv("KESTRAVA_COM6", Controller.SlavePath().c_str(), 1);
        Stage.SetLog([this](const std::string& line) { Log.push_back(line); });
    }
    ~XYStageOnSimulatedController() override { std::remove(StateFilePath().c_str()); }

    SimulatedStageOptions Options(int silentAfterMoves)
    {
        SimulatedStageOptions options;
        options.ZAxis = false;
        options.XYAxes = true;
        options.XStepsPerMicron = 10;
        options.YStepsPerMicron = 4;
        options.StepsPerSecond = 100000;
        options.SilentAfterMoves = silentAfterMoves;
        options.StateFilePath = StateFilePath();
        options.Clock = [this] { return std::chrono::nanoseconds(ControllerNs.load()); };
        return options;
    }

    // Polls the stage while the controller's motion clock runs on in 10 ms steps,
    // until the stage is no longer busy; false when it still is after 5 s.
    bool UntilIdle()
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            Stage.Update();
            if (!Stage.Busy()) return true;
            ControllerNs += 10'000'000;
            Controller.Wake();
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Commands the controller received after the first `from`.
    std::vector<std::string> CommandsFrom(std::size_t from) const
    {
        const auto all = Controller.ReceivedCommands();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    std::atomic<std::int64_t> ControllerNs{0};
    SimulatedStageController Controller;
    PriorXYStage Stage;
    std::vector<std::string> Log;
};

TEST_F(XYStageOnSimulatedController, MoveIsDoneOnlyOnceEndedAndTheReportedPositionAgrees)
{
    std::string error;
    ASSERT_TRUE(Stage.Configure(EnabledOnPort(10, 4, 50), error)) << error;
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(CommandsFrom(0), (std::vector<std::string>{"SMS 50", "PS"})) << "the speed, then where it stands";
    EXPECT_TRUE(Stage.PositionKnown());

    struct Case {
        double X, Y;
        std::string Command;
        double ReachedX, ReachedY; // um, in whole steps
    };
    const Case cases[] = {
        {120.5, -35, "G 1205,-140", 120.5, -35},
        {-2000, 999.75, "G -20000,3999", -2000, 999.75},
        {0.05, 0.125, "G 0,0", 0, 0}, // half steps go to the even count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        const std::size_t before = Controller.ReceivedCommands().size();
        ASSERT_TRUE(Stage.MoveTo(c.X, c.Y, error)) << error;
        // The controller's clock stands still: the move has not ended.
        for (int i = 0; i < 20; ++i, std::this_thread::sleep_for(1ms)) Stage.Update();
        if (c.Command != "G 0,0") {
            EXPECT_TRUE(Stage.Busy());
            EXPECT_FALSE(Stage.PositionKnown()) << "no position stands while the stage moves";
        }
        ASSERT_TRUE(UntilIdle());
        EXPECT_TRUE(Stage.Fault().empty()) << Stage.Fault();
        EXPECT_EQ(CommandsFrom(before), (std::vector<std::string>{c.Command, "PS"}));
        ASSERT_TRUE(Stage.PositionKnown());
        EXPECT_DOUBLE_EQ(Stage.Position().X, c.ReachedX);
        EXPECT_DOUBLE_EQ(Stage.Position().Y, c.ReachedY);
        EXPECT_EQ(Controller.XYPositionMicrons(), std::pair(c.ReachedX, c.ReachedY));
    }
    EXPECT_TRUE(Log.empty());

    // The simulated board images the specimen where the stage now stands.
    ASSERT_TRUE(Stage.MoveTo(640, -310, error)) << error;
    ASSERT_TRUE(UntilIdle());
    void* board = dlopen(KESTRAVA_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(board, nullptr) << dlerror();
    ::setenv("KESTRAVA_SIM_CLOCK", "virtual", 1);
    ::setenv("KESTRAVA_SIM_STAGE_FILE", StateFilePath().c_str(), 1);
    using Reset = decltype(&KestravaSim_Reset);
    using GetXY = decltype(&KestravaSim_GetStageXY);
    ASSERT_EQ(reinterpret_cast<Reset>(dlsym(board, "KestravaSim_Reset"))(""), 0);
    ::unsetenv("KESTRAVA_SIM_STAGE_FILE");
    double x = 0, y = 0;
    reinterpret_cast<GetXY>(dlsym(board, "KestravaSim_GetStageXY"))(&x, &y);
    EXPECT_EQ(std::pair(x, y), std::pair(640.0, -310.0));
    dlclose(board);
}

TEST_F(XYStageOnSimulatedController, TargetsOutsideTheTravelAreRefusedBeforeAnythingIsSent)
{
    XYStageSettings settings = EnabledOnPort(10, 4);
    settings.Travel = {-1000, 1000, -500, 500};
    std::string error;
    ASSERT_TRUE(Stage.Configure(settings, error)) << error;
    ASSERT_TRUE(UntilIdle());
    const std::size_t before = Controller.ReceivedCommands().size();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> outside[] = {{1000.01, 0}, {-1000.5, 0}, {0, 500.25},
                                                 {0, -501},    {nan, 0},     {0, inf}};
    for (const auto& [x, y] : outside) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        error.clear();
        EXPECT_FALSE(Stage.MoveTo(x, y, error));
        EXPECT_NE(error.find("outside the stage's travel limits"), std::string::npos) << error;
        EXPECT_FALSE(Stage.Busy());
    }
    EXPECT_EQ(CommandsFrom(before), std::vector<std::string>{}) << "nothing moved";
    ASSERT_TRUE(Stage.MoveTo(1000, -500, error)) << "the limits themselves can be reached: " << error;
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(Controller.XYPositionMicrons(), std::pair(1000.0, -500.0));

    // A disabled stage moves nowhere; limits that make no range are refused.
    settings.Enabled = false;
    ASSERT_TRUE(Stage.Configure(settings, error));
    EXPECT_FALSE(Stage.MoveTo(0, 0, error));
    EXPECT_NE(error.find("not enabled"), std::string::npos) << error;
    settings.Travel.LowestY = 500;
    EXPECT_FALSE(Stage.Configure(settings, error));
    EXPECT_NE(error.find("travel limits"), std::string::npos) << error;
    settings = EnabledOnPort(0, 4);
    EXPECT_FALSE(Stage.Configure(settings, error));
    EXPECT_FALSE(Stage.Enabled()) << "a refused configuration changes nothing";
}

// A stage whose clock the test moves, on a controller that goes silent after its first move.
struct XYStageOnSilencedController : XYStageOnSimulatedController {
    XYStageOnSilencedController() : XYStageOnSimulatedController(1, HandClock()) {}
    SerialLinkTiming HandClock()
    {
        SerialLinkTiming timing = SerialLinkTiming::RealTime();
        timing.NowMs = [this] { return StageMs.load(); };
        return timing;
    }
    std::atomic<std::int64_t> StageMs{0};
};

TEST_F(XYStageOnSilencedController, ControllerThatFallsSilentMidwayIsAFaultNamingTheMove)
{
    std::string error;
    ASSERT_TRUE(Stage.Configure(EnabledOnPort(10, 4), error)) << error;
    ASSERT_TRUE(Stage.MoveTo(100, 100, error)) << error;
    ASSERT_TRUE(UntilIdle());
    ASSERT_TRUE(Stage.Fault().empty()) << Stage.Fault();
    ASSERT_TRUE(Stage.MoveTo(200, 100, error)) << error;
    // Answered neither now nor when its time is up.
    for (int i = 0; i < 50 && Controller.ReceivedCommands().back() != "G 2000,400"; ++i) {
        Stage.Update();
        std::this_thread::sleep_for(1ms);
    }
    ControllerNs += 10'000'000'000;
    Controller.Wake();
    StageMs = Stage.MoveReplyTimeoutMs;
    Stage.Update();
    EXPECT_TRUE(Stage.Busy()) << "not before the time-out has passed: " << Stage.Fault();
    StageMs = Stage.MoveReplyTimeoutMs + 1;
    Stage.Update();
    EXPECT_FALSE(Stage.Busy());
    EXPECT_FALSE(Stage.PositionKnown());
    EXPECT_NE(Stage.Fault().find("did not answer \"G 2000,400\""), std::string::npos) << Stage.Fault();
    EXPECT_FALSE(Stage.WaitUntilIdle(error));
    EXPECT_EQ(error, Stage.Fault());
    ASSERT_EQ(Log.size(), 1u) << "the fault is logged once";
    EXPECT_EQ(Log[0], Stage.Fault());
    EXPECT_EQ(Controller.XYPositionMicrons(), std::pair(100.0, 100.0));
}

// Replies no well controller gives, played on a bare terminal.
TEST(XYStageOnTerminal, MoveRefusedMisreportedOrNotEndedIsAFaultAndNotDone)
{
    PseudoTerminal terminal;
    terminal.MapTo(Port);
    PriorXYStage stage;
    std::string error;
    ASSERT_TRUE(stage.Configure(EnabledOnPort(), error)) << error;
    ASSERT_EQ(terminal.Receive(3), "PS\r");
    terminal.Deliver("0,0\r");
    ASSERT_TRUE(stage.WaitUntilIdle(error)) << error;

    struct Case {
        std::vector<std::string> Replies; // to "G 3,-4", then to the "PS" after an "R"
        std::string Fault;
    };
    const Case cases[] = {
        {{"E,5"}, "was answered \"E,5\", not as ended"},
        {{"3,-4"}, "not as ended"},
        {{"R", "3,4"}, "the controller reports X 3.00 um, Y 4.00 um; the move is not confirmed"},
        {{"R", "0,0"}, "the move is not confirmed"},
        {{"R", "E,1"}, "which is not a position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fault);
        ASSERT_TRUE(stage.MoveTo(3, -4, error)) << error;
        ASSERT_EQ(terminal.Receive(7), "G 3,-4\r");
        terminal.Deliver(c.Replies[0] + "\r");
        if (c.Replies.size() > 1) {
            stage.Update();
            ASSERT_EQ(terminal.Receive(3), "PS\r");
            terminal.Deliver(c.Replies[1] + "\r");
        }
        EXPECT_FALSE(stage.WaitUntilIdle(error));
        EXPECT_NE(error.find(c.Fault), std::string::npos) << error;
        EXPECT_FALSE(stage.PositionKnown());
        EXPECT_FALSE(stage.Busy());
    }
    // The next move starts afresh and, confirmed to the step, is done.
    ASSERT_TRUE(stage.MoveTo(3, -4, error)) << error;
    ASSERT_EQ(terminal.Receive(7), "G 3,-4\r");
    terminal.Deliver("R\r");
    stage.Update();
    ASSERT_EQ(terminal.Receive(3), "PS\r");
    terminal.Deliver("\n3,-4\r"); // a controller ending its lines with CR LF
    EXPECT_TRUE(stage.WaitUntilIdle(error)) << error;
    EXPECT_TRUE(stage.PositionKnown());
    EXPECT_DOUBLE_EQ(stage.Position().Y, -4);
}

} // namespace
