// A board that stops delivering samples in the middle of a scan: the program
// gives the scan up by itself after a bounded wait, parks the mirrors, switches
// the PMTs off and says why once; Stop and Close work at any time; what was
// already kept stays kept; the next scan works.
#include <QComboBox>
#include <QScrollBar>
#include <QTimer>

#include "gui/MainUnit.h"
#include "core/RawSectionStore.h"
#include "core/SampleWatchdog.h"
#include "daq/LabIOUnit.h"
#include "devices/ZStageUnit.h"
#include "tests/app_faults_scan/ScanFaultFixture.h"
#include "gui/ValidatedEdit.h"

TEST(NoSampleTickLimit, WaitsAtLeastTwoSecondsAndLongerForSlowLines)
{
    const struct {
        double lineSeconds;
        int intervalMs, ticks;
    } cases[] = {
        {0.001, 100, 20}, // a fast scan: the 2 s floor
        {0.5, 100, 55},   // slow lines: 10 lines and 5 ticks
        {0.3, 50, 65},    // the count follows the timer interval
        {-1.0, 100, 20},  // nonsense line times fall back to the floor
        {1e300, 100, 864000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NoSampleTickLimit(c.lineSeconds, c.intervalMs), c.ticks) << c.lineSeconds << " s per line";
    }
}

TEST_F(ScanFaultTest, SilentBoardEndsTheScanAfterTheBoundParkedAndOnceSaid)
{
    StartHiResFrame();
    TMainFrm& main = Main();
    StopSamplesAfter(0.0); // every sample up to now has been taken in
    const int limit = NoSampleTickLimit(main.Session().LineScanTime(), TMainFrm::TimerIntervalMs);
    // A quiet stretch just short of the bound is no fault: a slow board is never cut off.
    RunTicks(limit - 1);
    EXPECT_TRUE(main.Session().Scanning());
    EXPECT_EQ(Messages(), 0) << prompts_.Messages().join("|").toStdString();
    main.TimerTimer();
    ExpectStoppedAndParked();
    ASSERT_EQ(Messages(), 1);
    EXPECT_TRUE(prompts_.Messages()[0].startsWith("No samples from the board for 2.0 s"))
        << prompts_.Messages()[0].toStdString();
    EXPECT_TRUE(Status().startsWith("No samples from the board"));
    EXPECT_EQ(main.NumZSectionsAvailable, 0); // the unfinished frame was not kept
    RunTicks(limit + 5);
    EXPECT_EQ(Messages(), 1);

    StopSamplesAfter(-1.0);
    ExpectNextScanCompletes();
}

TEST_F(ScanFaultTest, SectionsKeptBeforeTheBoardFellSilentStayReadable)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(3);
    program_->ZStage().ZStepTime = 0.1;
    Click("bScanImage");
    for (int tick = 0; tick < 500 && !(main.ZSection == 2 && main.Session().Scanning()); ++tick) main.TimerTimer();
    ASSERT_EQ(main.ZSection, 2);
    StopSamplesAfter(0.0);
    ASSERT_TRUE(RunUntilIdle(200));
    ExpectStoppedAndParked();
    EXPECT_EQ(Messages(), 1);
    EXPECT_EQ(main.NumZSectionsAvailable, 2);
    EXPECT_EQ(main.scZSection->value(), 0);
    for (int section = 0; section < 2; ++section) {
        RawSection stored;
        std::string error;
        EXPECT_TRUE(LoadRawImage(main.Session().RawFileName(), section, stored, error)) << error;
        EXPECT_EQ(stored.Header.NumSections, 2);
    }
}

TEST_F(ScanFaultTest, StopWhileTheBoardIsSilentEndsAtOnceWithoutAWord)
{
    StartHiResFrame();
    TMainFrm& main = Main();
    StopSamplesAfter(0.0);
    RunTicks(5);
    ASSERT_TRUE(main.Session().Scanning());
    Click("bStopScan");
    ExpectStoppedAndParked();
    RunTicks(NoSampleTickLimit(main.Session().LineScanTime(), TMainFrm::TimerIntervalMs) + 5);
    EXPECT_EQ(Messages(), 0);
    StopSamplesAfter(-1.0);
    ExpectNextScanCompletes();
}

TEST_F(ScanFaultTest, ClosingTheWindowWhileTheBoardIsSilentEndsTheScan)
{
    StartHiResFrame();
    TMainFrm& main = Main();
    StopSamplesAfter(0.0);
    RunTicks(5);
    ASSERT_TRUE(main.Session().Scanning());
    EXPECT_TRUE(main.close());
    EXPECT_FALSE(main.Timer->isActive());
    EXPECT_FALSE(program_->LabIO().ADCActive[main.DeviceNum]);
    EXPECT_FALSE(program_->LabIO().DACActive[main.DeviceNum]);
    // The instrument is left as Stop leaves it: no high voltage on the PMTs once the program has gone.
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(1), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(3), 0.0);
    RunTicks(3); // a tick already queued when the window closed finds nothing to do
    EXPECT_EQ(Messages(), 0);
}
