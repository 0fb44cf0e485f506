// Image fidelity end to end: scans of the simulated specimen compared with its
// noiseless ground truth at the positions the program says its pixels lie
// (image column k at Left + k x PixelsToMicronsX, row r at Top + r x
// PixelsToMicronsY), so a fault anywhere between the mirror waveform, the
// sample-to-pixel map, the signal delay and the pixel sizes shows up as a
// displaced, stretched or smeared image.
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "gui/MainUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "gui/ValidatedEdit.h"

namespace {

// Channel 0 of the simulated microscope sees beads, channel 1 mostly the grid.
constexpr int kBeads = 0, kGrid = 1;

// The specimen's truth on the program's pixel grid, widened by `margin`
// pixels on every side so an image can be compared at small offsets.
struct TruthGrid {
    std::vector<float> values;
    int width = 0, margin = 0;
    float At(int row, int column) const
    {
        return values[static_cast<size_t>(row + margin) * width + (column + margin)];
    }
};

TruthGrid TruthOnPixelGrid(const MainWindowTest& test, const TMainFrm& main, int ch, int margin)
{
    const TScanArea& area = main.ScanArea[main.iScanZoom];
    const double half = main.Settings.FullFieldWidthMicrons / 2; // the simulator's origin is the field centre
    const double px = main.PixelsToMicronsX, py = main.PixelsToMicronsY;
    const int w = main.FrameWidth + 2 * margin, h = main.FrameHeight + 2 * margin;
    const double x0 = area.Left - half - margin * px, y0 = area.Top - half - margin * py;
    TruthGrid t;
    t.values = test.Truth(x0, y0, x0 + (w - 1) * px, y0 + (h - 1) * py, main.PMTList[ch], w, h);
    t.width = w;
    t.margin = margin;
    return t;
}

// A part of the image: columns [left, right) of rows [top, bottom), all of
// them or only those of one parity. Row r holds waveform line r + 1, so in a
// bidirectional scan odd rows are forward sweeps and even rows return sweeps.
constexpr int kAllRows = -1, kForwardRows = 1, kReturnRows = 0;
struct Tile {
    int left, right, top, bottom, rowParity = kAllRows;
};

double ImageValue(const TMainFrm& main, int ch, int row, int column)
{
    return main.pImageBuf[ch][static_cast<size_t>(row) * main.FrameWidth + column];
}

double TileCorrelation(const TMainFrm& main, int ch, const TruthGrid& truth, const Tile& tile, int dx, int dy)
{
    std::vector<double> a, e;
    for (int r = tile.top; r < tile.bottom; ++r) {
        if (tile.rowParity != kAllRows && (r & 1) != tile.rowParity) continue;
        for (int c = tile.left; c < tile.right; ++c) {
            a.push_back(ImageValue(main, ch, r, c));
            e.push_back(truth.At(r + dy, c + dx));
        }
    }
    return Correlation(a, e);
}

// Where the truth best matches the tile: the offset (truth pixels) at which the
// correlation peaks, refined to a fraction of a pixel by a parabola through the
// peak and its neighbours.
struct Offset {
    double dx = 0, dy = 0, peak = 0;
};

double ParabolaPeak(double before, double at, double after)
{
    const double curvature = before - 2 * at + after;
    return curvature < 0 ? 0.5 * (before - after) / curvature : 0.0;
}

Offset BestOffset(const TMainFrm& main, int ch, const TruthGrid& truth, const Tile& tile, int reachX, int reachY)
{
    const int sx = 2 * reachX + 1, sy = 2 * reachY + 1;
    std::vector<double> c(static_cast<size_t>(sx) * sy);
    auto at = [&](int dx, int dy) -> double& { return c[static_cast<size_t>(dy + reachY) * sx + dx + reachX]; };
    int bestX = 0, bestY = 0;
    for (int dy = -reachY; dy <= reachY; ++dy)
        for (int dx = -reachX; dx <= reachX; ++dx) {
            at(dx, dy) = TileCorrelation(main, ch, truth, tile, dx, dy);
            if (at(dx, dy) > at(bestX, bestY)) bestX = dx, bestY = dy;
        }
    Offset o{static_cast<double>(bestX), static_cast<double>(bestY), at(bestX, bestY)};
    if (bestX > -reachX && bestX < reachX) o.dx += ParabolaPeak(at(bestX - 1, bestY), o.peak, at(bestX + 1, bestY));
    if (bestY > -reachY && bestY < reachY) o.dy += ParabolaPeak(at(bestX, bestY - 1), o.peak, at(bestX, bestY + 1));
    return o;
}

// Pixels at the image border are left out of comparisons: the truth grid's
// margin covers offsets up to this many pixels.
constexpr int kMargin = 4;

Tile WholeImage(const TMainFrm& main)
{
    return {kMargin, main.FrameWidth - kMargin, kMargin, main.FrameHeight - kMargin};
}

// Sums of `block` x `block` pixels of image and truth, correlated.
double BlockCorrelation(const TMainFrm& main, int ch, const TruthGrid& truth, int block)
{
    std::vector<double> a, e;
    const Tile t = WholeImage(main);
    for (int y = t.top; y + block <= t.bottom; y += block)
        for (int x = t.left; x + block <= t.right; x += block) {
            double sa = 0, se = 0;
            for (int yy = y; yy < y + block; ++yy)
                for (int xx = x; xx < x + block; ++xx) {
                    sa += ImageValue(main, ch, yy, xx);
                    se += truth.At(yy, xx);
                }
            a.push_back(sa);
            e.push_back(se);
        }
    return Correlation(a, e);
}

class FidelityTest : public MainWindowTest {
protected:
    void ScanFullField(bool hiRes)
    {
        (hiRes ? Main().rbHRScan : Main().rbFastScan)->click();
        Click("bScanFull");
        ASSERT_TRUE(RunUntilIdle(5000));
    }
    // Draws a region on the current image and zooms into it.
    void ZoomInto(int left, int top, int right, int bottom)
    {
        Main().SelectedRect = QRect(QPoint(left, top), QPoint(right, bottom));
        if (Main().UnsavedRawImage) prompts_.QueueAnswer(true); // the hi-res image need not be kept
        const int level = Main().iScanZoom;
        Click("bScanZoomIn");
        ASSERT_EQ(Main().iScanZoom, level + 1);
        ASSERT_TRUE(RunUntilIdle(5000));
    }
    void Report(const std::string& key, double value) { RecordProperty(key, std::to_string(value)); }
};

TEST_F(FidelityTest, HiResZoomedImageMatchesTheSpecimenInBothSweepDirections)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.Settings.CorrectSineWaveDistortion = true;
    main.Settings.BidirectionalScan = true;
    main.edNumAverages->SetValue(1);
    ASSERT_NO_FATAL_FAILURE(ScanFullField(true));
    // 0.4 um pixels: the beads and the coarse grid lines span several pixels.
    main.edNumAverages->SetValue(4);
    ASSERT_NO_FATAL_FAILURE(ZoomInto(400, 400, 600, 600));
    ASSERT_DOUBLE_EQ(main.PixelsToMicronsX, 0.4);
    ASSERT_EQ(main.FrameHeight, 1000);

    const TruthGrid beads = TruthOnPixelGrid(*this, main, kBeads, kMargin);
    const TruthGrid grid = TruthOnPixelGrid(*this, main, kGrid, kMargin);
    const double beadCorrelation = TileCorrelation(main, kBeads, beads, WholeImage(main), 0, 0);
    // The fine grid lines are two pixels wide here, so the half-pixel rounding
    // of each sample's column swings their pixels by half their brightness;
    // 2 x 2 blocks compare what the image holds rather than that rounding.
    const double gridCorrelation = BlockCorrelation(main, kGrid, grid, 2);
    Report("bead_correlation", beadCorrelation);
    Report("grid_correlation_2x2", gridCorrelation);
    Report("grid_correlation", TileCorrelation(main, kGrid, grid, WholeImage(main), 0, 0));
    EXPECT_GE(beadCorrelation, 0.95);
    EXPECT_GE(gridCorrelation, 0.95);

    // Forward and return sweeps, compared with the truth band by band across
    // the line (the mirror is fast in the middle and slow at the ends).
    for (const TruthGrid* truth : {&beads, &grid}) {
        const int ch = truth == &beads ? kBeads : kGrid;
        const int band = main.FrameWidth / 4;
        for (int b = 0; b < 4; ++b) {
            SCOPED_TRACE("channel " + std::to_string(ch) + " band " + std::to_string(b));
            Tile t{b * band + kMargin, (b + 1) * band - kMargin, kMargin, main.FrameHeight - kMargin, kForwardRows};
            const Offset forward = BestOffset(main, ch, *truth, t, 3, 0);
            t.rowParity = kReturnRows;
            const Offset back = BestOffset(main, ch, *truth, t, 3, 0);
            const std::string key = "ch" + std::to_string(ch) + "_band" + std::to_string(b);
            Report("forward_offset_" + key, forward.dx);
            Report("return_offset_" + key, back.dx);
            // Within half a pixel of each other: the signal delay is
            // compensated to a fraction of a sample, not only whole samples.
            EXPECT_LT(std::abs(forward.dx - back.dx), 0.5);
            EXPECT_LT(std::abs(forward.dx), 1.0);
            EXPECT_LT(std::abs(back.dx), 1.0);
        }
    }
}

// Without sine correction the map spreads a line's samples evenly over its
// pixels while the mirror moves as a sine: the grid's evenly spaced vertical
// lines appear where the sine law puts them, wider apart towards the line ends.
TEST_F(FidelityTest, WithoutSineCorrectionTheGridFollowsTheSineLaw)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.edNumAverages->SetValue(1);
    ASSERT_NO_FATAL_FAILURE(ScanFullField(true));
    main.Settings.CorrectSineWaveDistortion = false;
    ASSERT_NO_FATAL_FAILURE(ZoomInto(200, 200, 500, 500)); // 400..1000 um, 0.6 um pixels
    const TScanArea& area = main.ScanArea[main.iScanZoom];
    ASSERT_DOUBLE_EQ(area.Left, 400.0);
    ASSERT_DOUBLE_EQ(area.Right, 1000.0);

    // Column profile of the forward sweeps: the vertical grid lines stand out.
    const int w = main.FrameWidth;
    std::vector<double> profile(w, 0.0);
    for (int r = kForwardRows; r < main.FrameHeight; r += 2)
        for (int c = 0; c < w; ++c) profile[c] += ImageValue(main, kGrid, r, c);
    std::vector<double> sorted = profile;
    std::sort(sorted.begin(), sorted.end());
    // Coarse lines stand above the half-bright fine lines in between.
    const double median = sorted[w / 2], threshold = median + 0.6 * (sorted.back() - median);
    // The area's left and right borders sit on grid lines, seen as half lines
    // spread over the first and last few dozen columns: left out.
    constexpr int kEnds = 40;
    std::vector<double> found;
    for (int c = kEnds; c < w - kEnds;) {
        if (profile[c] <= threshold) {
            ++c;
            continue;
        }
        double weight = 0, moment = 0;
        for (; c < w - kEnds && profile[c] > threshold; ++c) {
            weight += profile[c] - threshold;
            moment += (profile[c] - threshold) * c;
        }
        found.push_back(moment / weight);
    }

    // Sample j of a forward sweep sees u = (1 - cos(pi j / N)) / 2 of the area.
    std::vector<double> expected;
    for (double x = 500; x < 1000; x += 100) {
        const double u = (x - area.Left) / (area.Right - area.Left);
        expected.push_back(w / std::numbers::pi * std::acos(1 - 2 * u));
    }
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], 1.5) << "grid line " << i;
    // Evenly spaced lines, unevenly spaced in the image: 124 columns apart at
    // the ends, 108 in the middle (evenly mapped they would be 100 and 100).
    EXPECT_GT(found[1] - found[0], found[2] - found[1] + 10);
    EXPECT_GT(found[4] - found[3], found[3] - found[2] + 10);
}

// Image column k lies at Left + k x PixelsToMicronsX and row r at Top + r x
// PixelsToMicronsY: each quarter of the image matches the truth on that grid
// best at an offset of less than a pixel, in both directions.
TEST_F(FidelityTest, FeaturesLieAtTheirMicrometrePositions)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.edNumAverages->SetValue(2);
    auto checkQuarters = [&](const std::string& name, int ch) {
        SCOPED_TRACE(name);
        const TruthGrid truth = TruthOnPixelGrid(*this, main, ch, kMargin);
        const int hw = main.FrameWidth / 2, hh = main.FrameHeight / 2;
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE("quarter " + std::to_string(q));
            const int left = (q % 2) * hw, top = (q / 2) * hh;
            const Tile t{std::max(left, kMargin), std::min(left + hw, main.FrameWidth - kMargin),
                         std::max(top, kMargin), std::min(top + hh, main.FrameHeight - kMargin)};
            const Offset o = BestOffset(main, ch, truth, t, 3, 3);
            const std::string key = name + " quarter " + std::to_string(q);
            Report(key + " dx", o.dx);
            Report(key + " dy", o.dy);
            Report(key + " peak", o.peak);
            EXPECT_GT(o.peak, 0.5) << "the quarter shows the specimen";
            EXPECT_LT(std::abs(o.dx), 1.0);
            EXPECT_LT(std::abs(o.dy), 1.0);
        }
    };
    ASSERT_NO_FATAL_FAILURE(ScanFullField(true));
    checkQuarters("hi-res full field", kBeads);
    ASSERT_NO_FATAL_FAILURE(ScanFullField(false));
    checkQuarters("fast full field", kGrid);
    ASSERT_NO_FATAL_FAILURE(ZoomInto(200, 40, 300, 60));
    checkQuarters("fast zoomed", kBeads);
}

} // namespace
