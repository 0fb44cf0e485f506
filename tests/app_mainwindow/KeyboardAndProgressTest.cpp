// The scan from the keyboard and its progress: the keys shown in the menus
// start, stop and save, the progress bar counts lines, averages and sections,
// and the View menu brings up the log window.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "gui/LogUnit.h"
#include "gui/MainUnit.h"
#include "gui/ScanProgressBar.h"
#include "gui/ValidatedEdit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"

namespace {

// The key as the user presses it, on the window that has the keyboard (on
// the field that has it, when one is given).
void Press(TMainFrm& main, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* focus = nullptr)
{
    QApplication::setActiveWindow(&main);
    if (focus != nullptr) focus->setFocus();
    QTest::keyClick(focus != nullptr ? focus : &main, static_cast<Qt::Key>(key), modifiers);
}

QAction* MenuAction(TMainFrm& main, const char* name) { return main.findChild<QAction*>(name); }

} // namespace

TEST_F(MainWindowTest, KeysShownInTheMenusScanStopAndSave)
{
    StartProgram(true);
    TMainFrm& main = Main();
    const struct {
        const char* action;
        QKeySequence key;
    } keys[] = {{"mnScanImage", QKeySequence(Qt::Key_F5)},
                {"mnStopScan", QKeySequence(Qt::Key_Escape)},
                {"mnSaveImage", QKeySequence::Save},
                {"mnViewLog", QKeySequence(Qt::CTRL | Qt::Key_L)}};
    for (const auto& entry : keys) {
        QAction* action = MenuAction(main, entry.action);
        ASSERT_NE(action, nullptr) << entry.action;
        EXPECT_EQ(action->shortcut(), entry.key) << entry.action;
        EXPECT_FALSE(action->associatedObjects().isEmpty()) << entry.action << " sits in a menu";
    }

    main.edNumAverages->SetValue(1);
    Press(main, Qt::Key_F5);
    EXPECT_FALSE(main.bScanImage->isEnabled());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(main.Session().Outcome().End, ScanEnd::Completed);
    // Ctrl+S saves what the scan kept.
    prompts_.QueueFileName(QString::fromStdString(SettingsPath("keyed.tif")));
    Press(main, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(prompts_.Texts(ScriptedUserPrompts::PromptKind::SaveFile).size(), 1);
    EXPECT_FALSE(main.ExportedFiles.empty());

    main.rbHRScan->click();
    Press(main, Qt::Key_F5);
    RunTicks(3);
    ASSERT_TRUE(main.Session().Scanning());
    Press(main, Qt::Key_Escape, Qt::NoModifier, main.edNumAverages); // also from a field being typed in
    EXPECT_FALSE(main.Session().Active());
    EXPECT_EQ(main.Session().Outcome().End, ScanEnd::StoppedByUser);
    EXPECT_TRUE(main.bScanImage->isEnabled());
}

TEST_F(MainWindowTest, TheProgressBarCountsLinesAveragesAndSectionsAndTheTimeLeft)
{
    StartProgram(true);
    TMainFrm& main = Main();
    EXPECT_EQ(main.pbScanProgress->value(), 0);
    main.edNumAverages->SetValue(2);
    Click("bScanImage");
    int last = 0;
    bool halfway = false;
    while (main.Session().Active()) {
        main.TimerTimer();
        const int value = main.pbScanProgress->value();
        EXPECT_GE(value, last) << "progress never goes back";
        last = value;
        if (value > 400 && value < 600) {
            halfway = true;
            EXPECT_TRUE(main.pbScanProgress->text().contains(" s left")) << main.pbScanProgress->text().toStdString();
        }
    }
    EXPECT_TRUE(halfway) << "the second average starts half way";
    EXPECT_EQ(main.pbScanProgress->value(), main.pbScanProgress->maximum());
    EXPECT_EQ(main.pbScanProgress->text(), "Done");

    // A stack counts its sections with their averages.
    ScanProgress stack{.Mode = imXYZStack,
                       .Line = 50,
                       .FrameHeight = 100,
                       .Average = 2,
                       .Averages = 2,
                       .Section = 3,
                       .Sections = 4,
                       .ScanInfo = {},
                       .Frame = 0,
                       .LineSeconds = 0.01};
    const ScanProgressShare share = ProgressShare(stack);
    EXPECT_DOUBLE_EQ(share.Done, (2 * 2 * 100 + 100 + 50) / 800.0);
    EXPECT_NEAR(share.SecondsLeft, 250 * 0.01, 1e-9);
}

TEST_F(MainWindowTest, TheViewMenuBringsUpTheLogWindow)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.LogFrm->hide();
    QAction* viewLog = MenuAction(main, "mnViewLog");
    ASSERT_NE(viewLog, nullptr);
    viewLog->trigger();
    EXPECT_TRUE(main.LogFrm->isVisible());
}
