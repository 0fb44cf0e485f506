// Leaving the program asks first when it would end a repeating scan or lose an
// unsaved image, as a new scan does; a No keeps everything as it was, and a
// close the user did not ask for (a signal) never asks.
#include <QAction>
#include <QCheckBox>
#include <QRadioButton>

#include "gui/MainUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"

namespace {

enum class Before { Idle, Repeating, UnsavedImage };
enum class CloseBy { FileExit, Signal };

struct ExitCase {
    const char* name;
    Before before;
    CloseBy closeBy;
    bool answer;          // to the question, when one is asked
    const char* question; // null: none may be asked
    bool closes;
};

} // namespace

TEST_F(MainWindowTest, ExitAsksBeforeEndingARepeatOrLosingAnUnsavedImage)
{
    const ExitCase cases[] = {
        {"idle with nothing unsaved", Before::Idle, CloseBy::FileExit, false, nullptr, true},
        {"repeating, the user says No", Before::Repeating, CloseBy::FileExit, false,
         "A scan is repeating! Do you want to stop it and exit?", false},
        {"repeating, the user says Yes", Before::Repeating, CloseBy::FileExit, true,
         "A scan is repeating! Do you want to stop it and exit?", true},
        {"unsaved image, the user says No", Before::UnsavedImage, CloseBy::FileExit, false,
         "Current Image not saved! Do you want to exit?", false},
        {"unsaved image, the user says Yes", Before::UnsavedImage, CloseBy::FileExit, true,
         "Current Image not saved! Do you want to exit?", true},
        {"a signal closes an unsaved image unasked", Before::UnsavedImage, CloseBy::Signal, false, nullptr, true},
        {"a signal ends a repeat unasked", Before::Repeating, CloseBy::Signal, false, nullptr, true},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartProgram(true);
        TMainFrm& main = Main();
        if (c.before == Before::Repeating) {
            main.ckRepeat->setChecked(true);
            Click("bScanImage");
            RunTicks(3);
            ASSERT_TRUE(main.Session().Repeating());
        } else if (c.before == Before::UnsavedImage) {
            main.rbHRScan->click();
            Click("bScanImage");
            ASSERT_TRUE(RunUntilIdle(5000));
            ASSERT_TRUE(main.UnsavedRawImage);
        }
        prompts_.ClearRecords();
        if (c.question != nullptr) prompts_.QueueAnswer(c.answer);
        if (c.closeBy == CloseBy::FileExit)
            main.findChild<QAction*>("mnExit")->trigger();
        else
            main.CloseWithoutAsking();
        const QStringList questions = prompts_.Questions();
        if (c.question == nullptr) {
            EXPECT_TRUE(questions.isEmpty()) << questions.join(" | ").toStdString();
        } else {
            ASSERT_EQ(questions.size(), 1);
            EXPECT_EQ(questions[0], c.question);
        }
        EXPECT_EQ(main.isVisible(), !c.closes);
        if (!c.closes) {
            // Nothing was touched: the repeat runs on, the image is still unsaved.
            EXPECT_EQ(main.Session().Repeating(), c.before == Before::Repeating);
            EXPECT_EQ(main.UnsavedRawImage, c.before == Before::UnsavedImage);
        } else {
            EXPECT_FALSE(main.Session().Active());
        }
        EndProgramAsNew();
    }
}
