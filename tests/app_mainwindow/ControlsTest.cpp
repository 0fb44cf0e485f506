// The main window's controls: the PMT panel, the scan commands and the Z
// spacing fields, on real widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QSignalBlocker>
#include <QToolButton>

#include "gui/MainUnit.h"
#include "gui/UpDownButtons.h"
#include "daq/LabIOUnit.h"
#include "core/ZStep.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "gui/ValidatedEdit.h"

namespace {
struct PMTCase {
    const char* name;
    int numPMTs;
    std::array<bool, 4> checked;
    std::array<const char*, 4> names;
    std::array<bool, 4> checkedAfter;
};
} // namespace

TEST_F(MainWindowTest, PMTPanelDecidesTheChannelsAndTheirTabs)
{
    StartProgram(false);
    TMainFrm& main = Main();
    const PMTCase cases[] = {
        {"no PMT count shows PMT 0 only",
         0,
         {false, true, false, false},
         {"PMT0", "", "", ""},
         {true, false, false, false}},
        {"nothing checked checks PMT 0",
         4,
         {false, false, false, false},
         {"PMT0", "", "", ""},
         {true, false, false, false}},
        {"PMTs 1 and 3", 4, {false, true, false, true}, {"PMT1", "PMT3", "", ""}, {false, true, false, true}},
        {"hidden PMT 3 is unchecked", 2, {false, true, false, true}, {"PMT1", "", "", ""}, {false, true, false, false}},
        {"one PMT with only PMT 2 checked",
         1,
         {false, false, true, false},
         {"PMT0", "", "", ""},
         {true, false, false, false}},
    };
    for (const PMTCase& c : cases) {
        main.Settings.NumPMTs = 4;
        main.UpdatePMTSettings();
        for (int n = 0; n < 4; ++n) { // the boxes as the user left them, without running the panel update
            const QSignalBlocker quiet(main.ckEnablePMT[n]);
            main.ckEnablePMT[n]->setChecked(c.checked[n]);
        }
        main.Settings.NumPMTs = c.numPMTs;
        main.UpdatePMTSettings();
        int channels = 0;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(main.ImageNames[k], c.names[k]) << c.name << " slot " << k;
            EXPECT_EQ(main.ImagePage->tabText(k).toStdString(), c.names[k]) << c.name;
            EXPECT_EQ(main.ImagePage->isTabVisible(k), *c.names[k] != '\0') << c.name;
            EXPECT_EQ(main.ckEnablePMT[k]->isChecked(), c.checkedAfter[k]) << c.name << " box " << k;
            EXPECT_EQ(main.cbPMTGain[k]->isEnabled(), c.checkedAfter[k]) << c.name;
            channels += *c.names[k] != '\0';
        }
        EXPECT_EQ(main.NumPMTChannels, channels) << c.name;
        EXPECT_EQ(main.ImagePage->currentIndex(), 0) << c.name;
    }
}

TEST_F(MainWindowTest, PMTVoltageWalksTheOutputsOfEveryDevice)
{
    StartProgram(false, "two-device");
    TMainFrm& main = Main();
    ASSERT_EQ(program_->LabIO().NumDACs[1], 4);
    main.Settings.PMTMaxVolts = 5;
    main.Settings.PMT[0].Control = 5; // device 1 has AO0..AO3, so number 5 is device 2, AO1
    main.SetPMTVoltage(0, 40);
    EXPECT_FLOAT_EQ(program_->LabIO().DACOutState[2][1], 2.0f);
    main.SetPMTVoltage(0, 100);
    EXPECT_FLOAT_EQ(program_->LabIO().DACOutState[2][1], 5.0f);
    main.Settings.PMT[1].Control = 99; // beyond the outputs present: nothing is written
    main.SetPMTVoltage(1, 50);
    for (int device = 1; device <= 2; ++device)
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NE(program_->LabIO().DACOutState[device][channel], 2.5f) << device << "/" << channel;
}

TEST_F(MainWindowTest, UpDownButtonsStepThePercentWithinTheLimit)
{
    StartProgram(false);
    TMainFrm& main = Main();
    main.edPMTVolts[0]->SetValue(100);
    QTest::mouseClick(main.udPMTVolts[0]->UpButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(main.edPMTVolts[0]->GetValue(), 100.0f);
    main.edPMTVolts[0]->SetValue(0);
    QTest::mouseClick(main.udPMTVolts[0]->DownButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(main.edPMTVolts[0]->GetValue(), -1.0f);
}

TEST_F(MainWindowTest, ScanImageBuildsTheWaveformAndRequestsAFrame)
{
    StartProgram(false);
    TMainFrm& main = Main();
    EXPECT_TRUE(main.bScanImage->isEnabled());
    EXPECT_FALSE(main.bStopScan->isEnabled());
    Click("bScanImage");
    EXPECT_EQ(main.Session().FramesWaiting(), 1);
    EXPECT_EQ(main.FrameWidth, 500);
    EXPECT_EQ(main.FrameHeight, 100);
    EXPECT_DOUBLE_EQ(main.FrameHeightScale, 5.0);
    EXPECT_DOUBLE_EQ(main.PixelsToMicronsX, 4.0);
    EXPECT_DOUBLE_EQ(main.PixelsToMicronsY, 20.0);
    EXPECT_EQ(main.Session().MirrorCodes().size(), static_cast<size_t>(main.Session().WaveformSamples()) * 2);
    EXPECT_EQ(main.Session().SampleMap().size(), static_cast<size_t>(main.Session().WaveformSamples()));
    EXPECT_FALSE(main.bScanImage->isEnabled());
    main.TimerTimer();
    EXPECT_TRUE(main.Session().Scanning());
    EXPECT_TRUE(main.bStopScan->isEnabled());
}

TEST_F(MainWindowTest, ImageModeShowsItsGroup)
{
    StartProgram(false);
    TMainFrm& main = Main();
    const struct {
        TImageMode mode;
        bool stack, lines;
    } cases[] = {{imXY, false, false}, {imXYZStack, true, false}, {imXTLineScan, false, true}, {imXZ, true, false}};
    for (const auto& c : cases) {
        main.cbImageMode->setCurrentIndex(c.mode);
        EXPECT_EQ(!main.ZStackGrp->isHidden(), c.stack) << c.mode;
        EXPECT_EQ(!main.LineScanGrp->isHidden(), c.lines) << c.mode;
    }
}

// A line scan and an XZ image scan the current area's centre line whatever
// the zoom: Scan Full Field, + and - are off in those modes, on again in XY
// and XYZ once no scan runs.
TEST_F(MainWindowTest, ScanZoomCommandsAreOffWhereTheModeCannotZoom)
{
    StartProgram(true);
    TMainFrm& main = Main();
    const auto zoomCommandsOn = [&main](bool on) {
        for (QPushButton* button : {main.bScanFull, main.bScanZoomIn, main.bScanZoomOut})
            EXPECT_EQ(button->isEnabled(), on) << button->objectName().toStdString();
    };
    const struct {
        TImageMode mode;
        bool zooms;
    } cases[] = {{imXTLineScan, false}, {imXY, true}, {imXZ, false}, {imXYZStack, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        main.cbImageMode->setCurrentIndex(c.mode);
        zoomCommandsOn(c.zooms);
        EXPECT_TRUE(main.bScanImage->isEnabled());
    }

    main.cbImageMode->setCurrentIndex(imXTLineScan);
    main.edNumAverages->SetValue(1);
    Click("bScanImage");
    main.cbImageMode->setCurrentIndex(imXY);
    zoomCommandsOn(false); // a scan is running
    main.cbImageMode->setCurrentIndex(imXTLineScan);
    ASSERT_TRUE(RunUntilIdle());
    zoomCommandsOn(false); // the line scan has ended, still in its mode
    EXPECT_TRUE(main.bScanImage->isEnabled());
    main.cbImageMode->setCurrentIndex(imXY);
    zoomCommandsOn(true);
}

// The micrometre field is the step used, to a hundredth of a micrometre; the
// pixel field shows it in hi-res pixels (fractions too). Either takes effect
// on Return, on Tab and when the focus moves elsewhere.
// A zoom changes the pixel size, not the step: the pixel field shows the same
// micrometres in pixels of the new area as soon as the scan takes it.
TEST_F(MainWindowTest, SectionSpacingInPixelsFollowsTheZoom)
{
    StartProgram(false);
    TMainFrm& main = Main();
    main.Settings.FullFieldWidthMicrons = 500;
    main.SetScanZoomToFullField();
    main.ShowZSpacing(2.5);
    Click("bScanFull");
    main.bStopScanClick();
    main.SelectedRect = QRect(0, 0, main.FrameWidth / 4, main.FrameHeight / 4);
    Click("bScanZoomIn");
    ASSERT_EQ(main.Session().ZoomLevel(), 1);
    const double pixel = main.Session().Area().Width / main.Settings.HRFrameWidth;
    ASSERT_LT(main.Session().Area().Width, 200);
    EXPECT_FLOAT_EQ(main.edMicronsPerZStep->GetValue(), 2.5f);
    EXPECT_NEAR(main.edNumPixelsPerZStep->GetValue(), 2.5 / pixel, 0.005); // shown to a hundredth
}

// The full field is set again at every start and when the settings change it:
// the step in micrometres is kept whatever its size in (rounded) pixels.
TEST_F(MainWindowTest, SectionSpacingInMicrometresSurvivesTheFullFieldBeingSetAgain)
{
    StartProgram(false);
    TMainFrm& main = Main();
    main.Settings.FullFieldWidthMicrons = 10000; // hi-res pixels of 10 um: a fine step is a few hundredths of one
    main.SetScanZoomToFullField();
    for (const double step : {0.25, 1.0, 2.5, 12.34}) {
        SCOPED_TRACE(step);
        main.ShowZSpacing(step);
        main.SetScanZoomToFullField();
        EXPECT_FLOAT_EQ(main.edMicronsPerZStep->GetValue(), static_cast<float>(step));
        EXPECT_NEAR(main.edNumPixelsPerZStep->GetValue(), step / main.MicronsPerHiResPixel(), 0.005);
    }
}

TEST_F(MainWindowTest, SectionSpacingIsTheMicrometresTypedConfirmedByReturnTabOrFocusLoss)
{
    StartProgram(false);
    TMainFrm& main = Main();
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main)); // Tab and focus loss need a window with the focus
    main.Settings.FullFieldWidthMicrons = 500;       // hi-res pixels of 0.5 um
    main.SetScanZoomToFullField();
    enum Confirm { Return, Tab, FocusLoss };
    const struct {
        TValidatedEdit* edit;
        const char* typed;
        Confirm confirm;
        float microns, pixels;
    } cases[] = {{main.edMicronsPerZStep, "2.6", Return, 2.6f, 5.2f},
                 {main.edMicronsPerZStep, "-5", Tab, -5.0f, -10.0f},
                 {main.edMicronsPerZStep, "0,25", FocusLoss, 0.25f, 0.5f},
                 {main.edMicronsPerZStep, "0.001", Return, 0.01f, 0.02f},
                 {main.edNumPixelsPerZStep, "-4", Tab, -2.0f, -4.0f},
                 {main.edNumPixelsPerZStep, "1.5", FocusLoss, 0.75f, 1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        c.edit->setFocus();
        c.edit->clear();
        QTest::keyClicks(c.edit, c.typed);
        if (c.confirm == Return) QTest::keyClick(c.edit, Qt::Key_Return);
        if (c.confirm == Tab) QTest::keyClick(c.edit, Qt::Key_Tab);
        if (c.confirm == FocusLoss) main.edNumZSections->setFocus();
        EXPECT_FLOAT_EQ(main.edMicronsPerZStep->GetValue(), c.microns);
        EXPECT_FLOAT_EQ(main.edNumPixelsPerZStep->GetValue(), c.pixels);
        EXPECT_DOUBLE_EQ(main.CurrentSettings().ZStepMicrons, UsableZStep(c.microns));
    }
    // A step typed and not yet confirmed is the one a scan started now takes.
    main.edMicronsPerZStep->clear();
    QTest::keyClicks(main.edMicronsPerZStep, "1.25");
    EXPECT_DOUBLE_EQ(main.CurrentSettings().ZStepMicrons, 1.25);
}
