// The window's part when the board fails during a scan: what the engine and
// the board tell reaches the user once, in a message box and the status box,
// the scan buttons come back and the next scan from them works; closing the
// window while the board is silent leaves the instrument as Stop does. How
// the engine meets each fault is tested on the engine itself.
#include <QPlainTextEdit>
#include <QTimer>

#include "core/SampleWatchdog.h"
#include "daq/LabIOUnit.h"
#include "devices/ZStageUnit.h"
#include "gui/LogUnit.h"
#include "gui/MainUnit.h"
#include "gui/ValidatedEdit.h"
#include "tests/app_faults_scan/ScanFaultFixture.h"

TEST_F(ScanFaultTest, ABoardFaultIsToldOnceInAMessageAndTheStatusAndTheButtonsComeBack)
{
    const struct {
        const char* name;
        bool silentBoard; // else the input read fails once
        QString message, status;
    } cases[] = {
        // The engine's words, with the call, its status and the library's text.
        {"a failing call", false,
         "Scan stopped: the board reported an error while scanning (DAQmxReadBinaryI16 returned status -209014: "
         "Simulated failure: this call was told to fail by fault injection.",
         "Scan stopped: the board reported an error"},
        {"a silent board", true, "No samples from the board for 2.0 s", "No samples from the board"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts_.ClearRecords();
        StartHiResFrame();
        TMainFrm& main = Main();
        const int limit = NoSampleTickLimit(main.Session().LineScanTime(), TMainFrm::TimerIntervalMs);
        if (c.silentBoard)
            StopSamplesAfter(0.0);
        else
            FailCalls("DAQmxReadBinaryI16", 1);
        RunTicks(c.silentBoard ? limit : 1);
        ExpectStoppedAndParked();
        ASSERT_EQ(Messages(), 1) << prompts_.Messages().join("|").toStdString();
        EXPECT_TRUE(prompts_.Messages()[0].startsWith(c.message)) << prompts_.Messages()[0].toStdString();
        EXPECT_TRUE(Status().startsWith(c.status)) << Status().toStdString();
        EXPECT_TRUE(program_->Log().meLog->toPlainText().contains(prompts_.Messages()[0]));
        EXPECT_EQ(main.NumZSectionsAvailable, 0);
        RunTicks(limit + 5);
        EXPECT_EQ(Messages(), 1);

        if (c.silentBoard) StopSamplesAfter(-1.0);
        ExpectNextScanCompletes();
        program_.reset();
    }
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

// Single-value writes the board refuses: a stop that cannot park the mirrors
// or switch the PMTs off is told in a message, the status box and the log; a
// Go To the piezo cannot follow leaves the focus shown where it is.
TEST_F(ScanFaultTest, OutputWritesTheBoardRefusesAreToldAndTheFocusShownStaysTrue)
{
    StartHiResFrame();
    TMainFrm& main = Main();
    prompts_.ClearRecords();
    FailCalls("DAQmxWriteAnalogF64", -1);
    Click("bStopScan");
    RunTicks(2);
    const QString warning =
        "Warning: the PMT control voltages could not be set to 0 and the mirrors could not be parked";
    EXPECT_EQ(prompts_.Messages().filter(warning).size(), 1) << prompts_.Messages().join("|").toStdString();
    EXPECT_TRUE(Status().contains(warning)) << Status().toStdString();
    EXPECT_TRUE(program_->Log().meLog->toPlainText().contains(warning));

    const double focus = program_->ZStage().ZPosition;
    main.edGotoZPosition->SetValue(25.0f);
    Click("bGotoZPosition");
    EXPECT_DOUBLE_EQ(program_->ZStage().ZPosition, focus);
    EXPECT_TRUE(Status().contains("The focus was not moved to 25.00 um")) << Status().toStdString();
    FailCalls("DAQmxWriteAnalogF64", 0);
    Click("bGotoZPosition");
    EXPECT_DOUBLE_EQ(program_->ZStage().ZPosition, 25.0);
}
