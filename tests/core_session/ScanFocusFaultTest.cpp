// A Prior stage on the simulated controller (a real pseudo-terminal) that
// falls silent or loses its terminal during a stack: the engine stops the
// stack with the reason told once and keeps the sections it has, refuses
// stacks while the controller is silent, still takes XY images, and runs a
// stack again once the controller answers. A stack counts its sections from
// where the controller says it stands, and a move the controller does not
// confirm stops it.
#include <chrono>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include "devices/ZStageUnit.h"
#include "sim/stage/SimulatedStageController.h"
#include "tests/core_session/ScanSessionFixture.h"

namespace {

using namespace std::chrono_literals;

class FocusFaultTest : public ScanSessionTest {
protected:
    // Short reply time-outs keep the test quick.
    void UsePriorStage(SimulatedStageController& controller) { UsePriorFocus(controller.SlavePath(), replyTimeoutMs_); }
    std::int64_t replyTimeoutMs_ = 100;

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

    // A stack of four 2 um sections on a controller started with `options`, begun
    // as soon as the port is open (before any position reply); where the
    // controller stood as each section was stored.
    std::vector<double> StackOnFreshController(SimulatedStageOptions options, SimulatedStageController*& running,
                                               TImageMode mode = imXYZStack)
    {
        options.StepsPerSecond = 1e6;
        controller_ = std::make_unique<SimulatedStageController>(options);
        running = controller_.get();
        UsePriorStage(*controller_);
        // An XZ image's sections leave the stage ten ticks each.
        if (mode == imXZ) instrument_->ZStage.ZStepTime = 1.0;
        settings_.NumZSections = 4;
        settings_.ZStepMicrons = 2;
        std::vector<double> depths;
        observer_.whenStored = [&](int, int) { depths.push_back(controller_->PositionMicrons()); };
        EXPECT_TRUE(Start(Request(mode)));
        EXPECT_TRUE(TickUntil([&] { return Idle(); }));
        observer_.whenStored = nullptr;
        return depths;
    }

    std::vector<std::string> Moves() const
    {
        std::vector<std::string> moves;
        for (const std::string& command : controller_->ReceivedCommands())
            if (command.rfind("U ", 0) == 0) moves.push_back(command);
        return moves;
    }

    std::unique_ptr<SimulatedStageController> controller_;
};

TEST_F(FocusFaultTest, AStackStartsWhereTheControllerSaysItStandsAndStepsOneStepAtATime)
{
    struct Case {
        const char* name;
        int nonNumericReplies;
        std::chrono::milliseconds replyDelay;
    };
    for (const Case& c : {Case{"at 100 um", 0, 0ms}, Case{"non-numbers first", 3, 0ms},
                          Case{"answering late, within the time-out", 0, 30ms}}) {
        SCOPED_TRACE(c.name);
        SimulatedStageOptions options;
        options.InitialSteps = 100;
        options.NonNumericPositionReplies = c.nonNumericReplies;
        options.ReplyDelay = c.replyDelay;
        replyTimeoutMs_ = 1000; // far beyond the delay, also on a busy machine
        SimulatedStageController* controller = nullptr;
        const std::vector<double> depths = StackOnFreshController(options, controller);
        ASSERT_FALSE(observer_.ended.empty());
        EXPECT_EQ(observer_.ended.back().End, ScanEnd::Completed) << observer_.ended.back().Reason;
        EXPECT_EQ(depths, (std::vector<double>{100, 102, 104, 106}));
        const std::vector<std::string> moves = Moves();
        ASSERT_GE(moves.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(moves.begin(), moves.begin() + 3),
                  (std::vector<std::string>{"U 2", "U 2", "U 2"}));
        EXPECT_TRUE(observer_.alerts.empty()) << Alerts();
        OpenInstrument(); // a stage that has not yet heard from its controller
    }
}

TEST_F(FocusFaultTest, AMoveTheControllerAnswersWithoutMovingStopsTheScanWithTheReason)
{
    struct Case {
        TImageMode mode;
        const char* reason;
        int sectionsKept;
    };
    const Case cases[] = {
        {imXYZStack,
         "The stack was stopped after 1 of 4 sections: Z stage on COM1 did not confirm the move to 102.00 um: after "
         "\"U 2\" it reports 100.00 um.",
         1},
        {imXZ,
         "The XZ image was stopped and not kept: Z stage on COM1 did not confirm the move to 102.00 um: after \"U 2\" "
         "it reports 100.00 um.",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        SimulatedStageOptions options;
        options.InitialSteps = 100;
        options.IgnoreMoves = true;
        SimulatedStageController* controller = nullptr;
        const std::vector<double> depths = StackOnFreshController(options, controller, c.mode);
        EXPECT_EQ(depths, std::vector<double>(c.sectionsKept, 100.0));
        ASSERT_EQ(observer_.ended.size(), 1u);
        const ScanOutcome& outcome = observer_.ended[0];
        EXPECT_EQ(outcome.End, ScanEnd::Fault);
        EXPECT_EQ(outcome.Reason, c.reason);
        EXPECT_EQ(outcome.SectionsKept, c.sectionsKept);
        EXPECT_EQ(AlertsWith("did not confirm"), 1) << Alerts();
        ExpectStoppedAndParked();
        OpenInstrument();
    }
}

TEST_F(FocusFaultTest, AControllerThatGivesNoPositionStopsTheStackBeforeItsFirstSection)
{
    struct Case {
        const char* name;
        bool silent;
        int nonNumericReplies;
        std::chrono::milliseconds replyDelay; // the stage waits 100 ms
        const char* reason;
    };
    const Case cases[] = {
        {"never answers", true, 0, 0ms,
         "Z stage not answering: the stack did not start: it has not reported where it stands."},
        {"answers late", false, 0, 400ms,
         "Z stage not answering: the stack did not start: it has not reported where it stands."},
        {"answers garbage", false, -1, 0ms,
         "The stack did not start: Z stage on COM1 reports no position: its replies to \"PZ\" for 100 ms were not "
         "step counts (the last: \"?\")."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedStageOptions options;
        options.InitialSteps = 100;
        options.NonNumericPositionReplies = c.nonNumericReplies;
        options.ReplyDelay = c.replyDelay;
        SimulatedStageController* controller = nullptr;
        if (c.silent) {
            controller_ = std::make_unique<SimulatedStageController>(options);
            controller_->SetSilent(true);
            UsePriorStage(*controller_);
            settings_.NumZSections = 4;
            ASSERT_TRUE(Start(Request(imXYZStack)));
            ASSERT_TRUE(TickUntil([&] { return Idle(); }));
        } else {
            StackOnFreshController(options, controller);
        }
        ASSERT_EQ(observer_.ended.size(), 1u);
        EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
        EXPECT_EQ(observer_.ended[0].Reason, c.reason);
        EXPECT_EQ(observer_.ended[0].SectionsKept, 0);
        EXPECT_TRUE(observer_.stored.empty());
        EXPECT_EQ(observer_.alerts, std::vector<std::string>{c.reason});
        EXPECT_TRUE(Moves().empty());
        ExpectStoppedAndParked();
        OpenInstrument();
    }
}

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
    // A loaded machine must not make a slow reply look like the closed terminal.
    replyTimeoutMs_ = 3000;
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
