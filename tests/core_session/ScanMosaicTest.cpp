// Tiles of a grid taken with the Prior XY stage: the simulated controller on
// a pseudo-terminal moves the simulated specimen, the engine scans a frame at
// each of the grid's positions, and the mosaic assembled from the tiles' stage
// positions shows the specimen's ground truth over the whole area.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/GridPlan.h"
#include "core/MosaicAssembly.h"
#include "hw/PriorXYStageDrive.h"
#include "sim/stage/SimulatedStageController.h"
#include "tests/core_session/ScanSessionFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr double kField = 300; // um: the full field, scanned whole as each tile
constexpr int kBeads = 0;

// One frame of the beads' channel and where its pixels lie on the specimen.
struct Tile {
    std::vector<std::int16_t> Pixels;
    PixelGrid Grid;
};

class ScanMosaicTest : public ScanSessionTest {
protected:
    void SetUp() override
    {
        ScanSessionTest::SetUp();
        std::remove(StageFile().c_str());
        SimulatedStageOptions options;
        options.ZAxis = false;
        options.XYAxes = true;
        options.XStepsPerMicron = options.YStepsPerMicron = 10;
        options.StepsPerSecond = 1e7; // a tile's step in about a millisecond of real time
        options.StateFilePath = StageFile();
        controller_ = std::make_unique<SimulatedStageController>(options);
        setenv("KESTRAVA_COM8", controller_->SlavePath().c_str(), 1);
        // The board reads where the stage stands from the controller's file.
        setenv("KESTRAVA_SIM_STAGE_FILE", StageFile().c_str(), 1);
        OpenInstrument();
        unsetenv("KESTRAVA_SIM_STAGE_FILE");
        StoredXYStageSettings stage;
        stage.Enabled = true;
        stage.ControlPort = 7;
        stage.XStepsPerMicron = stage.YStepsPerMicron = 10;
        stage.LowestX = stage.LowestY = -10000;
        stage.HighestX = stage.HighestY = 10000;
        std::string error;
        ASSERT_TRUE(ConfigureXYStage(instrument_->XYStageUnit, stage, error)) << error;
        settings_.FullFieldWidthMicrons = kField;
        settings_.HRFrameWidth = 300;
        session_->ResetZoom(kField);
    }
    void TearDown() override
    {
        ScanSessionTest::TearDown();
        controller_.reset();
        std::remove(StageFile().c_str());
    }
    static std::string StageFile() { return ::testing::TempDir() + "scan_mosaic_stage"; }

    // Ticks, giving the controller's thread real time, until the stage stands
    // confirmed where it was sent; false when it faults or never does.
    bool MoveStage(double x, double y)
    {
        XYStageDrive& stage = *session_->XYStage();
        std::string refusal;
        if (!stage.MoveTo(x, y, refusal)) {
            ADD_FAILURE() << refusal;
            return false;
        }
        double atX = 0, atY = 0;
        for (int tick = 0; tick < 2000 && (stage.Busy() || !stage.Position(atX, atY)); ++tick) {
            session_->Tick();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(stage.Fault().empty()) << stage.Fault();
        return !stage.Busy() && stage.Position(atX, atY) && atX == x && atY == y;
    }

    std::unique_ptr<SimulatedStageController> controller_;
};

// Correlation of the same specimen area seen by two tiles: columns or rows
// [from, from + span) of `a` against those from 0 of `b`, in blocks of 4 x 4
// pixels, which the shot noise of single pixels does not hide.
double OverlapCorrelation(const Tile& a, const Tile& b, bool sideBySide, int from, int span)
{
    constexpr int kBlock = 4;
    const int w = a.Grid.width, h = a.Grid.height;
    const int rows = sideBySide ? h : span, columns = sideBySide ? span : w;
    std::vector<double> va, vb;
    for (int br = 0; br + kBlock <= rows; br += kBlock)
        for (int bc = 0; bc + kBlock <= columns; bc += kBlock) {
            double sa = 0, sb = 0;
            for (int r = br; r < br + kBlock; ++r)
                for (int c = bc; c < bc + kBlock; ++c) {
                    const int ra = sideBySide ? r : from + r, ca = sideBySide ? from + c : c;
                    sa += a.Pixels[static_cast<std::size_t>(ra) * w + ca];
                    sb += b.Pixels[static_cast<std::size_t>(r) * w + c];
                }
            va.push_back(sa);
            vb.push_back(sb);
        }
    return Correlation(va, vb);
}

} // namespace

TEST_F(ScanMosaicTest, GridOfTilesAtStagePositionsAssemblesIntoTheSpecimenOfTheWholeArea)
{
    // 3 x 3 fields of 300 um, 10 % overlap, about a place far from the stage's zero.
    std::vector<GridPosition> positions;
    std::string error;
    ASSERT_TRUE(PlanGridPositions({GridRowsColumns{3, 3}, 10, 10}, kField, kField, 2400, -1700, positions, error))
        << error;
    ASSERT_EQ(positions.size(), 9u);
    std::vector<Tile> tiles(9);
    for (const GridPosition& p : positions) {
        SCOPED_TRACE(std::to_string(p.Row) + ", " + std::to_string(p.Column));
        ASSERT_TRUE(MoveStage(p.X, p.Y));
        ASSERT_TRUE(Start(Request(imXY, true)));
        ASSERT_TRUE(RunUntilIdle());
        Tile& tile = tiles[static_cast<std::size_t>(p.Row * 3 + p.Column)];
        tile.Grid = FrameGrid();
        tile.Grid.x0 += p.X;
        tile.Grid.y0 += p.Y;
        const auto& image = session_->Image(kBeads);
        tile.Pixels.assign(image.begin(), image.begin() + tile.Grid.width * tile.Grid.height);
        EXPECT_GT(BlockCorrelationWithTruth(simulator_, tile.Grid, tile.Pixels, kBeads), 0.9)
            << "each tile shows the specimen where the stage has taken it";
    }
    const double px = tiles[0].Grid.dx, py = tiles[0].Grid.dy;
    EXPECT_EQ(controller_->XYPositionMicrons(), std::pair(positions.back().X, positions.back().Y));

    // Neighbours see their overlap alike: 30 um of the right of one tile is the
    // left of the next; grid rows lie lower in Y, and image rows go up in Y.
    const int overlapX = static_cast<int>(kField * 0.1 / px), overlapY = static_cast<int>(kField * 0.1 / py);
    const int w = tiles[0].Grid.width, h = tiles[0].Grid.height;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_GT(OverlapCorrelation(tiles[r * 3 + c], tiles[r * 3 + c + 1], true, w - overlapX, overlapX - 2), 0.9)
                << "row " << r << " columns " << c << " and " << c + 1;
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(OverlapCorrelation(tiles[3 + c], tiles[c], false, h - overlapY, overlapY - 2), 0.9) << "column " << c;

    std::vector<MosaicTile> placed;
    for (const Tile& t : tiles) placed.push_back({t.Pixels.data(), t.Grid.width, t.Grid.height, t.Grid.x0, t.Grid.y0});
    const Mosaic mosaic = AssembleMosaic(placed, px, py);
    EXPECT_NEAR(mosaic.Width * px, 3 * kField - 2 * kField * 0.1, 2 * px);
    EXPECT_NEAR(mosaic.Height * py, 3 * kField - 2 * kField * 0.1, 2 * py);
    const PixelGrid whole{mosaic.X, mosaic.Y, px, py, mosaic.Width, mosaic.Height};
    EXPECT_GE(BlockCorrelationWithTruth(simulator_, whole, mosaic.Pixels, kBeads), 0.9);
}
