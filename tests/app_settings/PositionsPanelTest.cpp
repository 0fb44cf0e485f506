// The XY stage's readout and Go To, and the list of positions with its
// tiles, on the whole program with the Prior stage played by the simulated
// controller on a pseudo-terminal: positions are added where the stage
// stands, gone to and removed, a move outside the travel is refused before
// anything is sent, and the list and the tiles come back after a restart.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "gui/MainUnit.h"
#include "gui/PositionsPanel.h"
#include "gui/ValidatedEdit.h"
#include "gui/XYStagePanel.h"
#include "sim/stage/SimulatedStageController.h"
#include "tests/app_mainwindow/MainWindowFixture.h"

namespace {

SimulatedStageOptions FastXYController()
{
    SimulatedStageOptions options;
    options.ZAxis = false;
    options.XYAxes = true;
    options.XStepsPerMicron = options.YStepsPerMicron = 4;
    options.StepsPerSecond = 1e6; // a move of the test's takes a millisecond or so
    return options;
}

int MovesSent(const SimulatedStageController& controller)
{
    int moves = 0;
    for (const std::string& command : controller.ReceivedCommands()) moves += command.rfind("G ", 0) == 0 ? 1 : 0;
    return moves;
}

} // namespace

class PositionsPanelTest : public MainWindowTest {
protected:
    PositionsPanelTest() : controller_(FastXYController())
    {
        for (int n = 1; n <= 16; ++n) ::unsetenv(("KESTRAVA_COM" + std::to_string(n)).c_str());
        ::setenv("KESTRAVA_COM7", controller_.SlavePath().c_str(), 1);
    }

    void StartWithTheXYStage()
    {
        StartProgram(true);
        StoredXYStageSettings& xy = Main().Settings.StoredXYStage;
        xy = {.Enabled = true, .ControlPort = 6, .XStepsPerMicron = 4, .YStepsPerMicron = 4, .SpeedPercent = 0,
              .LowestX = -1000, .HighestX = 1000, .LowestY = -1000, .HighestY = 1000};
        Main().ApplyXYStageSettings(xy);
        ASSERT_TRUE(StageStill());
    }

    // Ticks until the stage stands still where it knows it stands.
    bool StageStill()
    {
        XYStageDrive& stage = *Main().Session().XYStage();
        double x = 0, y = 0;
        for (int i = 0; i < 2000 && (stage.Busy() || !stage.Position(x, y)); ++i) {
            RunTicks(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        RunTicks(1);
        return !stage.Busy() && stage.Position(x, y);
    }

    void GoTo(double x, double y)
    {
        Main().XYStageGrp->edGotoXPosition->SetValue(static_cast<float>(x));
        Main().XYStageGrp->edGotoYPosition->SetValue(static_cast<float>(y));
        Click("bGotoXYPosition");
        ASSERT_TRUE(StageStill());
    }

    QStringList Listed() const
    {
        QStringList lines;
        const QListWidget* list = program_->MainWindow().PositionsGrp->lbPositions;
        for (int row = 0; row < list->count(); ++row) lines << list->item(row)->text();
        return lines;
    }

    SimulatedStageController controller_;
};

TEST_F(PositionsPanelTest, PositionsAreAddedWhereTheStageStandsGoneToRemovedAndKeptWithTheSettings)
{
    StartWithTheXYStage();
    TMainFrm& main = Main();
    GoTo(120.25, -40);
    EXPECT_EQ(main.XYStageGrp->lbXYPosition->text(), "X 120.25 um, Y -40.00 um");
    EXPECT_EQ(controller_.XYPositionSteps(), (std::pair<std::int64_t, std::int64_t>(481, -160)));
    Click("bAddPosition");
    GoTo(300, 50);
    Click("bAddPosition");
    const double z = main.Session().Focus().Position();
    ASSERT_EQ(Listed().size(), 2);
    EXPECT_EQ(Listed().at(0), QString("Pos0: X 120.25, Y -40.00, Z %1 um").arg(z, 0, 'f', 2));

    main.PositionsGrp->lbPositions->setCurrentRow(0);
    Click("bGotoPosition");
    ASSERT_TRUE(StageStill());
    EXPECT_EQ(controller_.XYPositionSteps(), (std::pair<std::int64_t, std::int64_t>(481, -160)));

    // Outside the travel: said, and nothing is sent.
    const int moves = MovesSent(controller_);
    main.XYStageGrp->edGotoXPosition->SetValue(5000);
    Click("bGotoXYPosition");
    ASSERT_FALSE(prompts_.Messages().isEmpty());
    EXPECT_TRUE(prompts_.Messages().back().contains("travel")) << prompts_.Messages().back().toStdString();
    EXPECT_EQ(MovesSent(controller_), moves);

    main.PositionsGrp->lbPositions->setCurrentRow(0);
    Click("bRemovePosition");
    ASSERT_EQ(Listed().size(), 1);
    EXPECT_TRUE(Listed().at(0).startsWith("Pos1: X 300.00, Y 50.00")) << Listed().at(0).toStdString();
    main.PositionsGrp->edTileRows->SetValue(3);
    main.PositionsGrp->edTileColumns->SetValue(2);
    main.PositionsGrp->edTileOverlap->SetValue(15);

    program_.reset(); // closing saves the settings
    StartProgram(true);
    ASSERT_EQ(Listed().size(), 1);
    EXPECT_TRUE(Listed().at(0).startsWith("Pos1: X 300.00, Y 50.00")) << Listed().at(0).toStdString();
    const ExperimentPlaces places = Main().PositionsGrp->Places();
    EXPECT_EQ(places.TileRows, 3);
    EXPECT_EQ(places.TileColumns, 2);
    EXPECT_DOUBLE_EQ(places.TileOverlapPercent, 15.0);
    // A new position takes the first free name.
    ASSERT_TRUE(StageStill());
    Click("bAddPosition");
    ASSERT_EQ(Listed().size(), 2);
    EXPECT_TRUE(Listed().at(1).startsWith("Pos0: X 120.25, Y -40.00")) << Listed().at(1).toStdString();
}

TEST_F(PositionsPanelTest, TheXYStageStaysPutWhileAScanRuns)
{
    StartWithTheXYStage();
    const int moves = MovesSent(controller_);
    Main().edNumAverages->SetValue(1);
    Click("bScanImage");
    ASSERT_TRUE(Main().Session().Active());
    Main().XYStageGrp->edGotoXPosition->SetValue(10);
    Click("bGotoXYPosition");
    EXPECT_EQ(MovesSent(controller_), moves);
    ASSERT_FALSE(prompts_.Messages().isEmpty());
    EXPECT_TRUE(prompts_.Messages().back().contains("while a scan runs")) << prompts_.Messages().back().toStdString();
    ASSERT_TRUE(RunUntilIdle());
}
