// The Z position group of the main window, XZ images and stacks with each focus
// drive, and an XYZ stack through the simulated stage controller.
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "gui/MainUnit.h"
#include "core/RawSectionStore.h"
#include "devices/ZStageUnit.h"
#include "sim/stage/SimulatedStageController.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "gui/ValidatedEdit.h"

namespace {

// A target outside the focus travel (the piezo's limits, or beyond what its
// +-10 V output reaches at 0.01 V/um) is refused with the travel, and nothing moves.
TEST_F(MainWindowTest, GoToButtonAndEnterMoveThePiezoToTheTypedPositionWithinItsTravel)
{
    StartProgram(true); // piezo on Dev1:AO2 at 0.01 V/um
    TMainFrm& main = Main();
    ScanSettings settings = main.CurrentSettings();
    settings.PiezoTravel = {-100000, 100000}; // wider than the output reaches
    main.ShowSettings(settings);
    struct Case {
        const char* Text;
        bool Enter; // the Enter key instead of the button
        double Z;   // where the focus is after it
        const char* Refusal;
    };
    const Case cases[] = {
        {"150", false, 150.0, nullptr},
        {"-20,5", true, -20.5, nullptr},
        {"1000", false, 1000.0, nullptr},
        {"1000.5", false, 1000.0,
         "The focus was not moved: 1000.50 um is outside its travel, -1000.00 to 1000.00 um (what its output "
         "reaches, -10 to 10 V at 0.01 V/um)."},
        {"2000000", true, 1000.0, "1000000.00 um is outside its travel, -1000.00 to 1000.00 um"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        prompts_.ClearRecords();
        main.edGotoZPosition->setText(c.Text);
        if (c.Enter)
            QTest::keyClick(main.edGotoZPosition, Qt::Key_Return);
        else
            Click("bGotoZPosition");
        EXPECT_DOUBLE_EQ(program_->ZStage().ZPosition, c.Z);
        EXPECT_NEAR(AOVoltage(2), c.Z * 0.01, 1e-5);
        main.TimerTimer(); // the readout shows the piezo's commanded position
        EXPECT_EQ(main.edZTop->text(), QString::asprintf("%.2f um", c.Z));
        if (c.Refusal == nullptr) {
            EXPECT_TRUE(prompts_.Messages().isEmpty()) << prompts_.Messages().join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(prompts_.Messages().size(), 1);
        EXPECT_TRUE(prompts_.Messages()[0].contains(c.Refusal)) << prompts_.Messages()[0].toStdString();
        EXPECT_DOUBLE_EQ(main.edGotoZPosition->GetValue(), c.Z); // the field shows where the focus is
    }
    // The settings' own limits, narrower than the output's reach.
    settings.PiezoTravel = {-50, 50};
    main.ShowSettings(settings);
    prompts_.ClearRecords();
    main.edGotoZPosition->setText("60");
    Click("bGotoZPosition");
    EXPECT_DOUBLE_EQ(program_->ZStage().ZPosition, 1000.0);
    ASSERT_EQ(prompts_.Messages().size(), 1);
    EXPECT_TRUE(prompts_.Messages()[0].contains(
        "60.00 um is outside its travel, -50.00 to 50.00 um (the piezo's travel limits set under Scan Settings, XYZ "
        "Stage Control)."))
        << prompts_.Messages()[0].toStdString();
}

// The piezo on the scanning device is part of the mirror stream: XZ images and
// stacks start with it as with any other focus drive.
TEST_F(MainWindowTest, XZImageAndStackStartWhateverTheFocusDrive)
{
    struct Case {
        const char* Name;
        TImageMode Mode;
        int StageType;
        std::uint32_t Port;
    };
    const Case cases[] = {
        {"XZ, piezo on Dev1:AO2 (in the mirror stream)", imXZ, TZStage::stPiezo, 3},
        {"XYZ stack, piezo on Dev1:AO2 (steps between frames)", imXYZStack, TZStage::stPiezo, 3},
        {"XZ, piezo with no output", imXZ, TZStage::stPiezo, 0},
        {"XZ, no stage", imXZ, TZStage::stNone, 0},
    };
    StartProgram(true);
    TMainFrm& main = Main();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        prompts_.ClearRecords();
        program_->ZStage().SetStageType(c.StageType);
        program_->ZStage().SetControlPort(c.Port);
        main.cbImageMode->setCurrentIndex(c.Mode);
        Click("bScanImage");
        EXPECT_EQ(main.Session().FramesWaiting(), 1);
        EXPECT_FALSE(main.bScanImage->isEnabled());
        EXPECT_TRUE(prompts_.Messages().isEmpty());
        main.bStopScanClick();
    }
}

TEST_F(MainWindowTest, StackThroughTheSimulatedStageControllerImagesEachSectionsDepth)
{
    const std::string stateFile = SettingsPath("stage.z");
    SimulatedStageOptions options;
    options.StepsPerSecond = 1e6; // 1 step per um: a 20 um step takes 20 us
    options.StateFilePath = stateFile;
    SimulatedStageController controller(options);
    setenv("KESTRAVA_COM1", controller.SlavePath().c_str(), 1);
    setenv("KESTRAVA_SIM_STAGE_FILE", stateFile.c_str(), 1);
    StartProgram(true);
    TMainFrm& main = Main();
    program_->ZStage().SetStageType(TZStage::stOptiscanII);
    program_->ZStage().SetControlPort(0);
    program_->ZStage().SetEnabled(true);
    program_->ZStage().ZScaleFactor = 1.0; // steps/um, as the controller counts
    program_->ZStage().ZStepTime = 0.3;

    // The position readout follows the controller at every tick.
    main.edGotoZPosition->setText("-7");
    Click("bGotoZPosition");
    // The controller answers on its own thread: a command sent in a tick gets a
    // moment for its reply to come before the next tick, as the 100 ms timer would.
    const auto tick = [&] {
        main.TimerTimer();
        if (program_->ZStage().Prior()->ControlState != PriorZDrive::psIdle)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    for (int t = 0; t < 10; ++t) tick();
    EXPECT_EQ(main.edZTop->text(), "-7.00 um");
    main.edGotoZPosition->setText("0");
    Click("bGotoZPosition");
    for (int t = 0; t < 10; ++t) tick();
    ASSERT_EQ(main.edZTop->text(), "0.00 um");

    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(3);
    main.edMicronsPerZStep->SetValue(20); // 20 um per section
    // Two stacks in a row image the same depths: each takes the focus back to
    // where it started, and the readout and the Go To field say so.
    const auto moves = [&] {
        std::vector<std::string> sent;
        for (const std::string& command : controller.ReceivedCommands())
            if (command.rfind("U ", 0) == 0) sent.push_back(command);
        return sent;
    };
    const std::size_t movesBefore = moves().size();
    for (int stack = 0; stack < 2; ++stack) {
        SCOPED_TRACE(stack);
        main.edGotoZPosition->setText("33"); // a target typed and never sent
        Click("bScanImage");
        for (int t = 0; t < 3000 && (main.Session().Scanning() || main.Session().FramesWaiting() > 0); ++t) tick();
        ASSERT_FALSE(main.Session().Scanning());
        EXPECT_DOUBLE_EQ(main.edGotoZPosition->GetValue(), 0.0);
        for (int t = 0; t < 20 && program_->ZStage().Busy(); ++t) tick();
        EXPECT_FALSE(program_->ZStage().Busy());
        for (int t = 0; t < 10; ++t) tick();
        EXPECT_DOUBLE_EQ(controller.PositionMicrons(), 0.0) << "back where the stack started";
        EXPECT_EQ(main.edZTop->text(), "0.00 um");
    }
    const std::vector<std::string> sent = moves();
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(movesBefore), sent.end()),
              (std::vector<std::string>{"U 20", "U 20", "U -40", "U 20", "U 20", "U -40"}));

    // Each section looks like the specimen at its own depth more than at the others'.
    const double depths[] = {0.0, 20.0, 40.0};
    for (int k = 0; k < 3; ++k) {
        RawSection section;
        std::string error;
        ASSERT_TRUE(LoadRawImage(main.Session().RawFileName(), k, section, error)) << error;
        double own = 0, bestOther = -1;
        for (int j = 0; j < 3; ++j) {
            const double r = BlockCorrelationWithTruth(section.Images[0], main.PMTList[0], depths[j]);
            std::printf("section %d (z %.0f um) against the specimen at z %.0f um: r = %.3f\n", k, depths[k], depths[j],
                        r);
            if (j == k)
                own = r;
            else
                bestOther = std::max(bestOther, r);
        }
        EXPECT_GT(own, 0.6) << "section " << k;
        EXPECT_GT(own, bestOther + 0.05) << "section " << k;
    }
    unsetenv("KESTRAVA_COM1");
}

// While a stack or XZ image steps the focus, Go To leaves it alone and the
// status box says why; while an XY frame or an XT line scan runs, the user
// focuses as they watch.
TEST_F(MainWindowTest, GoToIsRefusedWhileAStackOrXZImageRunsAndAllowedWhileWatchingLive)
{
    StartProgram(true); // piezo on Dev1:AO2 at 0.01 V/um
    TMainFrm& main = Main();
    const struct {
        TImageMode Mode;
        bool Moves;
    } cases[] = {{imXYZStack, false}, {imXZ, false}, {imXY, true}, {imXTLineScan, true}};
    double z = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        main.cbImageMode->setCurrentIndex(c.Mode);
        Click("bScanImage");
        ASSERT_TRUE(main.Session().Active());
        main.meStatus->clear();
        prompts_.ClearRecords();
        z += 10.0;
        main.edGotoZPosition->setText(QString::number(z));
        Click("bGotoZPosition");
        const double expected = c.Moves ? z : program_->ZStage().ZPosition;
        EXPECT_DOUBLE_EQ(program_->ZStage().ZPosition, expected);
        EXPECT_EQ(main.meStatus->toPlainText().contains("the focus was not moved", Qt::CaseInsensitive), !c.Moves)
            << main.meStatus->toPlainText().toStdString();
        if (!c.Moves) {
            EXPECT_NEAR(AOVoltage(2), expected * 0.01, 1e-5); // the output was not written
            EXPECT_TRUE(main.meStatus->toPlainText().contains("under way steps it"));
            EXPECT_DOUBLE_EQ(main.edGotoZPosition->GetValue(), expected);
        } else {
            EXPECT_NEAR(AOVoltage(2), z * 0.01, 1e-5);
        }
        EXPECT_TRUE(prompts_.Messages().isEmpty()) << prompts_.Messages().join('\n').toStdString();
        main.bStopScanClick();
    }
}

} // namespace
