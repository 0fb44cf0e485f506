// A Prior controller that stops answering, comes back, or loses its terminal,
// met by the Z stage's poll cycle on a real pseudo-terminal. The stage's clock is
// moved by hand, so a time-out passes without being waited for.
#include "devices/ZStageUnit.h"
#include "sim/stage/SimulatedStageController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t Port = 10; // COM11

struct SilentStage : ::testing::Test {
    SilentStage()
    {
        SimulatedStageOptions options;
        options.InitialSteps = 42;
        controller = std::make_unique<SimulatedStageController>(options);
        ::setenv("KESTRAVA_COM11", controller->SlavePath().c_str(), 1);
        SerialLinkTiming timing = SerialLinkTiming::RealTime();
        timing.NowMs = [this] { return now; };
        stage = std::make_unique<TZStage>(nullptr, timing);
        stage->SetLog([this](const std::string& line) { log.push_back(line); });
        stage->SetControlPort(Port);
        stage->SetStageType(TZStage::stOptiscanII);
        stage->SetEnabled(true);
    }

    // Poll steps, each a little later on the stage's clock, until `done` holds;
    // false when it does not within 5 s of real time.
    template <typename Condition>
    bool PollUntil(Condition done, std::int64_t stepMs = 10)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            stage->UpdateZPosition();
            now += stepMs;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    std::size_t Count(const std::string& command) const
    {
        std::size_t n = 0;
        for (const std::string& received : controller->ReceivedCommands()) n += received == command;
        return n;
    }

    std::string Commands() const
    {
        std::string all;
        for (const std::string& received : controller->ReceivedCommands()) all += received + "; ";
        return all;
    }

    std::string Log() const
    {
        std::string all;
        for (const std::string& line : log) all += "\n" + line;
        return all;
    }

    std::int64_t now = 0;
    std::vector<std::string> log;
    std::unique_ptr<SimulatedStageController> controller;
    std::unique_ptr<TZStage> stage;
};

TEST_F(SilentStage, IsReportedOnceHoldsMovesWhileSilentAndResumesFromAFreshPositionWhenBack)
{
    ASSERT_TRUE(PollUntil([&] { return stage->ZPosition == 42.0; }));
    controller->SetSilent(true);
    stage->MoveTo(50);
    ASSERT_TRUE(PollUntil([&] { return Count("U 8") == 1; }));
    EXPECT_TRUE(stage->Busy());

    // The move's reply never comes: after the move's time-out the stage is not
    // answering, no longer busy (nothing would end that wait) and not ready.
    ASSERT_TRUE(PollUntil([&] { return !stage->Answering(); }, 1000));
    EXPECT_FALSE(stage->Busy());
    EXPECT_FALSE(stage->Ready());
    EXPECT_TRUE(stage->Enabled());
    // Several more unanswered questions: still one report, and a new move waits
    // instead of being sent relative to a position nobody knows.
    stage->MoveTo(60);
    const std::size_t asked = Count("PZ");
    ASSERT_TRUE(PollUntil([&] { return Count("PZ") >= asked + 3; }, 200));
    ASSERT_EQ(log.size(), 1u) << Log();
    EXPECT_NE(log[0].find("Z stage not answering on COM11"), std::string::npos) << log[0];
    EXPECT_EQ(Count("U 18"), 0u);

    // Back: the first answer is a position (the silent controller never moved), the
    // user hears so, and then the waiting move goes out from that position.
    controller->SetSilent(false);
    ASSERT_TRUE(PollUntil([&] { return stage->Answering(); }, 200));
    EXPECT_EQ(stage->ZPosition, 42.0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("answering again"), std::string::npos) << log[1];
    ASSERT_TRUE(PollUntil([&] { return !stage->Busy(); }));
    EXPECT_EQ(Count("U 18"), 1u) << Commands() << Log();
    ASSERT_TRUE(PollUntil([&] { return stage->ZPosition == 60.0; }));
}

TEST_F(SilentStage, TerminalThatGoesAwayEndsInADisabledStageWithoutHangingThePoll)
{
    ASSERT_TRUE(PollUntil([&] { return stage->ZPosition == 42.0; }));
    stage->MoveTo(45);
    controller->CloseTerminal();
    // Whatever was in flight, the cycle reaches a write that fails and the stage
    // disables itself, with one line in the log.
    ASSERT_TRUE(PollUntil([&] { return !stage->Enabled(); }, 1000));
    EXPECT_FALSE(stage->Ready());
    EXPECT_FALSE(stage->Busy());
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("could not be sent"), std::string::npos) << log.back();
}

} // namespace
