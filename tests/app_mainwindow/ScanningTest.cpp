// Scanning the simulated specimen end to end: waveform out, samples in,
// averaged images, stacks, line scans and XZ images, and the raw section file.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>

#include "gui/MainUnit.h"
#include "core/RawSectionStore.h"
#include "daq/LabIOUnit.h"
#include "devices/ZStageUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "gui/ScriptedUserPrompts.h"
#include "gui/ValidatedEdit.h"

TEST_F(MainWindowTest, ZoomedAveragedImageShowsTheSpecimenAndTheScanEndsParked)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.edNumAverages->SetValue(1);
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    // The specimen's finest lines are thinner than a full-field pixel: zoom to
    // 0.4 um pixels, where the image can be compared with the truth.
    main.SelectedRect = QRect(QPoint(225, 45), QPoint(275, 55));
    main.edNumAverages->SetValue(3);
    Click("bScanZoomIn");
    EXPECT_EQ(main.iScanZoom, 1);
    EXPECT_DOUBLE_EQ(main.ScanArea[1].Width, 200.0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(main.Session().AveragesDone(), 4);
    EXPECT_TRUE(main.bScanImage->isEnabled());
    EXPECT_FALSE(main.bStopScan->isEnabled());
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(1), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(3), 0.0); // PMT control voltage off
    ASSERT_EQ(main.NumPMTChannels, 2);
    for (int ch = 0; ch < main.NumPMTChannels; ++ch) {
        EXPECT_GT(BlockCorrelationWithTruth(main.pImageBuf[ch], main.PMTList[ch]), 0.6) << "channel " << ch;
    }
}

TEST_F(MainWindowTest, StackStepsThePiezoAndStopsOneStepBeyondTheLastSection)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(3);
    main.edNumPixelsPerZStep->SetValue(5); // 5 hi-res pixels of 2 um: 10 um per section
    main.ckRepeat->setChecked(true);
    program_->ZStage().ZStepTime = 0.25;
    Click("bScanImage");
    EXPECT_FALSE(main.ckRepeat->isChecked()); // a stack never repeats
    EXPECT_DOUBLE_EQ(main.ZStep, 10.0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(main.NumZSectionsAvailable, 3);
    EXPECT_DOUBLE_EQ(program_->ZStage().ZPosition, 30.0);
    EXPECT_NEAR(AOVoltage(2), 0.3, 1e-6); // the piezo output: 30 um x 0.01 V/um
    EXPECT_EQ(main.scZSection->value(), 0);

    RawSection section;
    std::string error;
    ASSERT_TRUE(LoadRawImage(main.Session().RawFileName(), 2, section, error)) << error;
    EXPECT_EQ(section.Header.NumSections, 3);
    EXPECT_EQ(section.Header.FrameWidth, main.FrameWidth);
    EXPECT_DOUBLE_EQ(section.Header.ZStep, 10.0);
}

TEST_F(MainWindowTest, SectionWaitUsesTheStageStepTime)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(2);
    program_->ZStage().ZStepTime = 0.25;
    Click("bScanImage");
    while (main.ZSection == 0) main.TimerTimer();
    EXPECT_EQ(main.Session().FramesWaiting(), 2); // Round(2.5) ticks, halves to even
    Click("bStopScan");                           // stopping in the wait starts nothing more
    RunTicks(5);
    EXPECT_FALSE(main.Session().Scanning());
    EXPECT_EQ(main.NumZSectionsAvailable, 1);
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
}

TEST_F(MainWindowTest, LineScanImageHasTheRequestedLines)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.cbImageMode->setCurrentIndex(imXTLineScan);
    main.edLineScanFrameHeight->SetValue(50);
    Click("bScanImage");
    EXPECT_EQ(main.FrameHeight, 50);
    EXPECT_DOUBLE_EQ(main.Session().YLineSpacingMicrons(), 0.0); // every line runs along the centre line
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(main.NumZSectionsAvailable, 1);
}

TEST_F(MainWindowTest, XZImageStepsTheStageAndReturnsItToTheStart)
{
    // A stage output on the scanning board would end the mirror stream when it
    // steps, so the piezo sits on the second board here.
    StartProgram(true, "two-device");
    TMainFrm& main = Main();
    ASSERT_EQ(program_->LabIO().NumDevices, 2);
    program_->ZStage().SetControlPort(5); // Dev2:AO0
    program_->ZStage().MoveTo(5.0);
    main.cbImageMode->setCurrentIndex(imXZ);
    main.edNumZSections->SetValue(5);
    main.edNumPixelsPerZStep->SetValue(1);
    main.edNumAverages->SetValue(2);
    Click("bScanImage");
    EXPECT_EQ(main.FrameHeight, 5);
    EXPECT_GE(main.Session().LinesPerZStep(), 3);
    double deepest = program_->ZStage().ZPosition;
    for (int tick = 0; tick < 2000 && (main.Session().Scanning() || main.Session().FramesWaiting() > 0); ++tick) {
        main.TimerTimer();
        deepest = std::max(deepest, program_->ZStage().ZPosition);
    }
    EXPECT_FALSE(main.Session().Scanning());
    EXPECT_GT(deepest, 5.0);
    EXPECT_DOUBLE_EQ(program_->ZStage().ZPosition, 5.0);
    // Every section row holds the average of its step's last lines.
    for (int row = 0; row < 5; ++row) {
        long sum = 0;
        for (int x = 1; x < main.FrameWidth; ++x)
            sum += main.pImageBuf[0][static_cast<size_t>(row) * main.FrameWidth + x];
        EXPECT_GT(sum, 0) << "row " << row;
    }
}

TEST_F(MainWindowTest, StopDuringAFrameParksTheMirrorsAndSwitchesThePMTsOff)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.rbHRScan->click();
    Click("bScanImage");
    RunTicks(3);
    ASSERT_TRUE(main.Session().Scanning());
    EXPECT_GT(AOVoltage(3), 0.0); // PMT control voltage on while scanning
    Click("bStopScan");
    EXPECT_FALSE(main.Session().Scanning());
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(1), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(3), 0.0);
    EXPECT_TRUE(main.Session().MirrorCodes().empty());
    RunTicks(3);
    EXPECT_FALSE(main.Session().Scanning());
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

TEST_F(MainWindowTest, RawSectionSaveFailureIsReportedOnceAndStopsTheScan)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.Session().SetRawFileName("/nonexistent-folder/kestrava.raw");
    main.edNumAverages->SetValue(2);
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    // Stopped after the first frame: frames that cannot be kept cannot be saved.
    EXPECT_EQ(main.Session().AveragesDone(), 2);
    EXPECT_EQ(main.Session().Outcome().End, ScanEnd::Fault);
    int messages = 0;
    for (const auto& record : prompts_.Records()) messages += record.kind == ScriptedUserPrompts::PromptKind::Message;
    EXPECT_EQ(messages, 1);
}
