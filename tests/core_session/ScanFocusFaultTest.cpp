// A Prior stage on the simulated controller (a real pseudo-terminal) that
// falls silent or loses its terminal during a stack: the engine stops the
// stack with the reason told once and keeps the sections it has, refuses
// stacks while the controller is silent, still takes XY images, and runs a
// stack again once the controller answers.
#include <chrono>
#include <thread>

#include "devices/ZStageUnit.h"
#include "sim/stage/SimulatedStageController.h"
#include "tests/core_session/ScanSessionFixture.h"

namespace {

using namespace std::chrono_literals;

class FocusFaultTest : public ScanSessionTest {
protected:
    void UsePriorStage(SimulatedStageController& controller)
    {
        setenv("KESTRAVA_COM1", controller.SlavePath().c_str(), 1);
        TZStage& stage = instrument_->ZStage;
        stage.SetStageType(TZStage::stOptiscanII);
        stage.SetControlPort(0);
        stage.SetEnabled(true);
        // Short reply time-outs keep the test quick; they are real milliseconds.
        stage.PositionReplyTimeoutMs = 100;
        stage.MoveReplyTimeoutMs = 100;
    }

    // Ticks with a pause that gives the controller's thread (and the stage's
    // time-outs) real time, until `done`; false when it never happens.
    template <typename Condition>
    bool TickUntil(Condition done, int maxTicks = 1000)
    {
        for (int tick = 0; tick < maxTicks && !done(); ++tick) {
            session_->Tick();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }

    bool Idle() const { return !session_->Active(); }

    int AlertsWith(const std::string& text) const
    {
        int count = 0;
        for (const std::string& alert : observer_.alerts) count += alert.find(text) != std::string::npos;
        return count;
    }

    std::string Alerts() const
    {
        std::string all;
        for (const std::string& alert : observer_.alerts) all += alert + "\n";
        return all;
    }
};

TEST_F(FocusFaultTest, ASilentControllerStopsTheStackOnceAndLeavesXYScansWorking)
{
    SimulatedStageOptions options;
    options.StepsPerSecond = 1e6;
    SimulatedStageController controller(options);
    UsePriorStage(controller);
    settings_.NumZSections = 6;
    ASSERT_TRUE(Start(Request(imXYZStack)));
    ASSERT_TRUE(TickUntil([&] { return session_->SectionsAvailable() >= 2; }));
    controller.SetSilent(true);
    ASSERT_TRUE(TickUntil([&] { return Idle(); }));
    ASSERT_EQ(observer_.ended.size(), 1u);
    const ScanOutcome& outcome = observer_.ended[0];
    EXPECT_EQ(outcome.End, ScanEnd::Fault);
    EXPECT_EQ(outcome.Reason.rfind("Z stage not answering: the stack was stopped", 0), 0u) << outcome.Reason;
    EXPECT_LT(outcome.SectionsKept, 6);
    EXPECT_EQ(outcome.SectionsKept, session_->SectionsAvailable());
    EXPECT_EQ(AlertsWith("Z stage not answering: the stack was stopped"), 1) << Alerts();
    EXPECT_EQ(observer_.status.back(), outcome.Reason);

    // Still silent: a stack is refused at once, an XY image is taken as usual.
    RunTicks(20);
    EXPECT_EQ(AlertsWith("Z stage not answering"), 1) << "told once";
    std::string refusal;
    EXPECT_FALSE(session_->Start(settings_, Request(imXYZStack), refusal));
    EXPECT_NE(refusal.find("the scan needs it to step in Z"), std::string::npos) << refusal;
    EXPECT_TRUE(Idle());
    ASSERT_TRUE(Start(Request(imXY)));
    ASSERT_TRUE(TickUntil([&] { return Idle(); }));
    EXPECT_EQ(observer_.ended.back().End, ScanEnd::Completed);
    EXPECT_EQ(session_->SectionsAvailable(), 1);

    // Back: once it has answered, a stack runs to its end.
    controller.SetSilent(false);
    ASSERT_TRUE(TickUntil([&] { return instrument_->ZStage.Answering(); }));
    settings_.NumZSections = 2;
    ASSERT_TRUE(Start(Request(imXYZStack)));
    ASSERT_TRUE(TickUntil([&] { return Idle(); }));
    EXPECT_EQ(observer_.ended.back().End, ScanEnd::Completed);
    EXPECT_EQ(session_->SectionsAvailable(), 2);
}

TEST_F(FocusFaultTest, ATerminalThatClosesStopsTheStackWithTheReason)
{
    SimulatedStageOptions options;
    options.StepsPerSecond = 1e6;
    SimulatedStageController controller(options);
    UsePriorStage(controller);
    settings_.NumZSections = 6;
    ASSERT_TRUE(Start(Request(imXYZStack)));
    ASSERT_TRUE(TickUntil([&] { return session_->SectionsAvailable() >= 1; }));
    controller.CloseTerminal();
    ASSERT_TRUE(TickUntil([&] { return Idle(); }));
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
    EXPECT_LT(observer_.ended[0].SectionsKept, 6);
    EXPECT_EQ(AlertsWith("the stack was stopped"), 1) << Alerts();
    EXPECT_FALSE(instrument_->ZStage.Enabled());
}

} // namespace
