// The whole program with a Prior stage on the simulated controller that falls
// silent during a stack: the stack stops with one message, XY scans go on, and a
// stack can start again once the controller answers.
#include "tests/app_mainwindow/MainWindowFixture.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "gui/MainUnit.h"
#include "devices/ZStageUnit.h"
#include "sim/stage/SimulatedStageController.h"
#include "gui/ValidatedEdit.h"

namespace {

using namespace std::chrono_literals;

class StageFaultTest : public MainWindowTest {
protected:
    void StartWithPriorStage(SimulatedStageController& controller)
    {
        setenv("KESTRAVA_COM1", controller.SlavePath().c_str(), 1);
        StartProgram(true);
        program_->ZStage().SetStageType(TZStage::stOptiscanII);
        program_->ZStage().SetControlPort(0);
        program_->ZStage().SetEnabled(true);
        // Short reply time-outs keep the test quick; they are real milliseconds.
        program_->ZStage().PositionReplyTimeoutMs = 100;
        program_->ZStage().MoveReplyTimeoutMs = 100;
    }

    // Timer ticks with a pause that gives the controller's thread (and the stage's
    // time-outs) real time, until `done`; false when it never happens.
    template <typename Condition>
    bool TickUntil(Condition done, int maxTicks = 1000)
    {
        for (int tick = 0; tick < maxTicks && !done(); ++tick) {
            Main().TimerTimer();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }

    int MessagesWith(const QString& text) const { return static_cast<int>(prompts_.Messages().filter(text).size()); }
};

TEST_F(StageFaultTest, SilentControllerStopsTheStackOnceAndLeavesXYScansWorking)
{
    SimulatedStageOptions options;
    options.StepsPerSecond = 1e6;
    SimulatedStageController controller(options);
    StartWithPriorStage(controller);
    TMainFrm& main = Main();
    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(6);
    Click("bScanImage");
    ASSERT_TRUE(TickUntil([&] { return main.NumZSectionsAvailable >= 2; }));
    controller.SetSilent(true);
    ASSERT_TRUE(TickUntil([&] { return !main.Session().Scanning() && main.Session().FramesWaiting() == 0; }));
    EXPECT_LT(main.NumZSectionsAvailable, 6);
    EXPECT_EQ(MessagesWith("Z stage not answering: the stack was stopped"), 1)
        << prompts_.Messages().join('\n').toStdString();
    EXPECT_TRUE(main.meStatus->toPlainText().contains("Z stage not answering"));
    EXPECT_TRUE(main.bScanImage->isEnabled());

    // Still silent: a stack is refused at once, an XY image is taken as usual.
    RunTicks(20);
    EXPECT_EQ(MessagesWith("Z stage not answering"), 1) << "reported once";
    Click("bScanImage");
    EXPECT_FALSE(main.Session().Scanning() || main.Session().FramesWaiting() > 0);
    EXPECT_EQ(MessagesWith("the scan needs it to step in Z"), 1);
    main.cbImageMode->setCurrentIndex(imXY);
    Click("bScanImage");
    ASSERT_TRUE(TickUntil([&] { return !main.Session().Scanning() && main.Session().FramesWaiting() == 0; }));
    EXPECT_EQ(main.NumZSectionsAvailable, 1);

    // Back: once it has answered, a stack runs to its end.
    controller.SetSilent(false);
    ASSERT_TRUE(TickUntil([&] { return program_->ZStage().Answering(); }));
    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(2);
    Click("bScanImage");
    ASSERT_TRUE(TickUntil([&] { return !main.Session().Scanning() && main.Session().FramesWaiting() == 0; }));
    EXPECT_EQ(main.NumZSectionsAvailable, 2);
}

TEST_F(StageFaultTest, ControllerTerminalClosingStopsTheStackWithTheReason)
{
    SimulatedStageOptions options;
    options.StepsPerSecond = 1e6;
    SimulatedStageController controller(options);
    StartWithPriorStage(controller);
    TMainFrm& main = Main();
    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(6);
    Click("bScanImage");
    ASSERT_TRUE(TickUntil([&] { return main.NumZSectionsAvailable >= 1; }));
    controller.CloseTerminal();
    ASSERT_TRUE(TickUntil([&] { return !main.Session().Scanning() && main.Session().FramesWaiting() == 0; }));
    EXPECT_LT(main.NumZSectionsAvailable, 6);
    EXPECT_EQ(MessagesWith("the stack was stopped"), 1) << prompts_.Messages().join('\n').toStdString();
    EXPECT_FALSE(program_->ZStage().Enabled());
}

} // namespace
