// The window's part of a scan: its buttons start and stop the engine, the
// engine's image is what the image tab draws, what the engine tells reaches
// the user, the Repeat box follows the mode, and an unsaved hi-res image is
// not overwritten without asking. What the engine does with a scan (modes,
// stacks, averaging, faults, fidelity) is tested on the engine itself.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <set>

#include "gui/ImageControl.h"
#include "gui/LogUnit.h"
#include "gui/MainUnit.h"
#include "gui/ScriptedUserPrompts.h"
#include "gui/ValidatedEdit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"

namespace {
int DistinctColours(const QImage& picture)
{
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, y));
    return static_cast<int>(colours.size());
}
} // namespace

TEST_F(MainWindowTest, ScanAndStopButtonsDriveTheEngineAndItsImageIsDrawn)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.TimerTimer();
    const int blankColours = DistinctColours(main.Image[0]->Picture());
    main.edNumAverages->SetValue(1);
    Click("bScanImage");
    EXPECT_EQ(main.Session().FramesWaiting(), 1);
    EXPECT_FALSE(main.bScanImage->isEnabled());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(main.Session().Outcome().End, ScanEnd::Completed);
    EXPECT_EQ(main.NumZSectionsAvailable, 1);
    EXPECT_TRUE(main.bScanImage->isEnabled());
    EXPECT_FALSE(main.bStopScan->isEnabled());
    main.TimerTimer(); // draws what the last tick changed
    EXPECT_EQ(main.pImageBuf[0], main.Session().Image(0));
    const int shownColours = DistinctColours(main.Image[0]->Picture());
    EXPECT_GT(shownColours, 20) << "the specimen's grey levels are drawn";
    EXPECT_GT(shownColours, blankColours);

    main.rbHRScan->click();
    Click("bScanImage");
    RunTicks(3);
    ASSERT_TRUE(main.Session().Scanning());
    EXPECT_TRUE(main.bStopScan->isEnabled());
    Click("bStopScan");
    EXPECT_FALSE(main.Session().Active());
    EXPECT_EQ(main.Session().Outcome().End, ScanEnd::StoppedByUser);
    EXPECT_DOUBLE_EQ(AOVoltage(3), 0.0); // PMT control voltage off
    EXPECT_TRUE(main.bScanImage->isEnabled());
    EXPECT_FALSE(main.bStopScan->isEnabled());
}

TEST_F(MainWindowTest, UnsavedHiResImageIsKeptWhenTheUserSaysNo)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.rbHRScan->click();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle(5000));
    EXPECT_TRUE(main.UnsavedRawImage);
    prompts_.QueueAnswer(false);
    const int frameHeight = main.FrameHeight;
    Click("bScanFull");
    ASSERT_FALSE(prompts_.Records().empty());
    EXPECT_EQ(prompts_.Records().back().text, "Current Image not saved! Do you want to overwrite image?");
    EXPECT_EQ(main.Session().FramesWaiting(), 0);
    EXPECT_EQ(main.FrameHeight, frameHeight);
    EXPECT_TRUE(main.bScanImage->isEnabled());
}

TEST_F(MainWindowTest, SaveFirstSavesTheUnsavedHiResImageThenScans)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.edNumAverages->SetValue(1);
    main.rbHRScan->click();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle(5000));
    ASSERT_TRUE(main.UnsavedRawImage);
    // "Save first", then the save dialog cancelled: nothing is lost, nothing scans.
    prompts_.QueueSaveFirst();
    Click("bScanFull");
    EXPECT_EQ(main.Session().FramesWaiting(), 0);
    EXPECT_TRUE(main.UnsavedRawImage);
    // "Save first" and a file chosen: saved, then the scan starts.
    prompts_.QueueSaveFirst();
    prompts_.QueueFileName(QString::fromStdString(SettingsPath("kept.tif")));
    Click("bScanFull");
    EXPECT_FALSE(main.ExportedFiles.empty());
    EXPECT_EQ(main.Session().FramesWaiting(), 1);
    ASSERT_TRUE(RunUntilIdle(5000));
}

TEST_F(MainWindowTest, EveryEndOfAScanSaysHowItEndedAndWhatWasKeptUntilTheNextScan)
{
    StartProgram(true);
    TMainFrm& main = Main();
    const auto told = [&main](const QString& line) {
        EXPECT_EQ(main.statusBar()->currentMessage(), line);
        EXPECT_TRUE(main.meStatus->toPlainText().contains(line)) << main.meStatus->toPlainText().toStdString();
        EXPECT_TRUE(main.LogFrm->meLog->toPlainText().contains(line)) << "kept in the log";
    };
    main.edNumAverages->SetValue(1);
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    told("Done: image kept");
    main.TimerTimer();
    told("Done: image kept"); // it stays

    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(20);
    Click("bScanImage");
    EXPECT_EQ(main.statusBar()->currentMessage(), "") << "a new scan clears the last one's end";
    for (int tick = 0; tick < 2000 && main.NumZSectionsAvailable < 3; ++tick) main.TimerTimer();
    ASSERT_EQ(main.NumZSectionsAvailable, 3);
    Click("bStopScan");
    told("Stopped: 3 of 20 sections kept");

    // A scan a client started says so when it ends.
    main.cbImageMode->setCurrentIndex(imXY);
    ScanRequest request;
    request.Selection = {0, 0, main.FrameWidth - 1, main.FrameHeight - 1};
    std::string refusal;
    ASSERT_TRUE(main.StartRequestedScan(request, refusal)) << refusal;
    EXPECT_EQ(main.statusBar()->currentMessage(), "Remote scan: started by a client");
    ASSERT_TRUE(RunUntilIdle());
    told("Remote scan done: image kept");
}

// The window's side of a fault the engine tells during a scan that goes on
// (a raw file that cannot be written): one message box, and the reason added
// below the status text.
TEST_F(MainWindowTest, RawSectionSaveFailureIsShownOnceAndBelowTheStatus)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.Session().SetRawFileName("/nonexistent-folder/kestrava.raw");
    main.edNumAverages->SetValue(1); // no later frame's progress replaces the status text
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(main.Session().Outcome().End, ScanEnd::Fault); // a frame that cannot be kept stops the scan
    ASSERT_EQ(prompts_.Messages().size(), 1);
    EXPECT_TRUE(prompts_.Messages()[0].contains("/nonexistent-folder/kestrava.raw"))
        << prompts_.Messages()[0].toStdString();
    EXPECT_TRUE(main.meStatus->toPlainText().contains(prompts_.Messages()[0]))
        << main.meStatus->toPlainText().toStdString();
}

// A stack never repeats: the window unticks its Repeat box when one starts,
// and a finished stack shows its first section.
TEST_F(MainWindowTest, AStackStartedWithRepeatTickedUnticksTheBox)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(2);
    main.ckRepeat->setChecked(true);
    Click("bScanImage");
    EXPECT_FALSE(main.ckRepeat->isChecked());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(main.NumZSectionsAvailable, 2);
    EXPECT_EQ(main.scZSection->value(), 0);
}
