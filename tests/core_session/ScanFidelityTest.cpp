// Image fidelity end to end: the engine's scans of the simulated specimen
// compared with its noiseless ground truth at the positions the engine says
// its pixels lie (image column k at Left + k x MicronsPerPixelX, row r at
// Top + r x MicronsPerPixelY), so a fault anywhere between the mirror
// waveform, the sample-to-pixel map, the signal delay and the pixel sizes
// shows up as a displaced, stretched or smeared image.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/core_session/ScanSessionFixture.h"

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

TruthGrid TruthOnPixelGrid(void* simulator, const PixelGrid& frame, int pmt, int margin)
{
    const PixelGrid grid = Widened(frame, margin);
    return {RenderTruth(simulator, grid, pmt), grid.width, margin};
}

// A part of the image: columns [left, right) of rows [top, bottom), all of
// them or only those of one parity. Row r holds waveform line r + 1, so in a
// bidirectional scan odd rows are forward sweeps and even rows return sweeps.
constexpr int kAllRows = -1, kForwardRows = 1, kReturnRows = 0;
struct Tile {
    int left, right, top, bottom, rowParity = kAllRows;
};

double ImageValue(const ScanSession& session, int ch, int row, int column)
{
    return session.Image(ch)[static_cast<size_t>(row) * session.FrameWidth() + column];
}

double TileCorrelation(const ScanSession& session, int ch, const TruthGrid& truth, const Tile& tile, int dx, int dy)
{
    std::vector<double> a, e;
    for (int r = tile.top; r < tile.bottom; ++r) {
        if (tile.rowParity != kAllRows && (r & 1) != tile.rowParity) continue;
        for (int c = tile.left; c < tile.right; ++c) {
            a.push_back(ImageValue(session, ch, r, c));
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

Offset BestOffset(const ScanSession& session, int ch, const TruthGrid& truth, const Tile& tile, int reachX, int reachY)
{
    const int sx = 2 * reachX + 1, sy = 2 * reachY + 1;
    std::vector<double> c(static_cast<size_t>(sx) * sy);
    auto at = [&](int dx, int dy) -> double& { return c[static_cast<size_t>(dy + reachY) * sx + dx + reachX]; };
    int bestX = 0, bestY = 0;
    for (int dy = -reachY; dy <= reachY; ++dy)
        for (int dx = -reachX; dx <= reachX; ++dx) {
            at(dx, dy) = TileCorrelation(session, ch, truth, tile, dx, dy);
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

Tile WholeImage(const ScanSession& session)
{
    return {kMargin, session.FrameWidth() - kMargin, kMargin, session.FrameHeight() - kMargin};
}

// Sums of `block` x `block` pixels of image and truth, correlated.
double BlockCorrelation(const ScanSession& session, int ch, const TruthGrid& truth, int block)
{
    std::vector<double> a, e;
    const Tile t = WholeImage(session);
    for (int y = t.top; y + block <= t.bottom; y += block)
        for (int x = t.left; x + block <= t.right; x += block) {
            double sa = 0, se = 0;
            for (int yy = y; yy < y + block; ++yy)
                for (int xx = x; xx < x + block; ++xx) {
                    sa += ImageValue(session, ch, yy, xx);
                    se += truth.At(yy, xx);
                }
            a.push_back(sa);
            e.push_back(se);
        }
    return Correlation(a, e);
}

class FidelityTest : public ScanSessionTest {
protected:
    void ScanFullField(bool hiRes, double averages)
    {
        ASSERT_TRUE(Start({imXY, hiRes, ZoomAction::FullField, {}, averages, false}));
        ASSERT_TRUE(RunUntilIdle(5000));
    }
    // Zooms into a region of the current image.
    void ZoomInto(int left, int top, int right, int bottom, bool hiRes, double averages)
    {
        const int level = session_->ZoomLevel();
        ASSERT_TRUE(Start({imXY, hiRes, ZoomAction::ZoomIn, {left, top, right, bottom}, averages, false}));
        ASSERT_EQ(session_->ZoomLevel(), level + 1);
        ASSERT_TRUE(RunUntilIdle(5000));
    }
    TruthGrid TruthOf(int ch, int margin)
    {
        return TruthOnPixelGrid(simulator_, FrameGrid(), session_->ChannelPMT(ch), margin);
    }
    void Report(const std::string& key, double value) { RecordProperty(key, std::to_string(value)); }
};

TEST_F(FidelityTest, HiResZoomedImageMatchesTheSpecimenInBothSweepDirections)
{
    settings_.CorrectSineWaveDistortion = true;
    settings_.BidirectionalScan = true;
    ASSERT_NO_FATAL_FAILURE(ScanFullField(true, 1));
    // 0.4 um pixels: the beads and the coarse grid lines span several pixels.
    ASSERT_NO_FATAL_FAILURE(ZoomInto(400, 400, 600, 600, true, 4));
    const ScanSession& session = *session_;
    ASSERT_DOUBLE_EQ(session.MicronsPerPixelX(), 0.4);
    ASSERT_EQ(session.FrameHeight(), 1000);

    const TruthGrid beads = TruthOf(kBeads, kMargin);
    const TruthGrid grid = TruthOf(kGrid, kMargin);
    const double beadCorrelation = TileCorrelation(session, kBeads, beads, WholeImage(session), 0, 0);
    // The fine grid lines are two pixels wide here, so the half-pixel rounding
    // of each sample's column swings their pixels by half their brightness;
    // 2 x 2 blocks compare what the image holds rather than that rounding.
    const double gridCorrelation = BlockCorrelation(session, kGrid, grid, 2);
    Report("bead_correlation", beadCorrelation);
    Report("grid_correlation_2x2", gridCorrelation);
    Report("grid_correlation", TileCorrelation(session, kGrid, grid, WholeImage(session), 0, 0));
    EXPECT_GE(beadCorrelation, 0.95);
    EXPECT_GE(gridCorrelation, 0.95);

    // Forward and return sweeps, compared with the truth band by band across
    // the line (the mirror is fast in the middle and slow at the ends).
    for (const TruthGrid* truth : {&beads, &grid}) {
        const int ch = truth == &beads ? kBeads : kGrid;
        const int band = session.FrameWidth() / 4;
        for (int b = 0; b < 4; ++b) {
            SCOPED_TRACE("channel " + std::to_string(ch) + " band " + std::to_string(b));
            Tile t{b * band + kMargin, (b + 1) * band - kMargin, kMargin, session.FrameHeight() - kMargin,
                   kForwardRows};
            const Offset forward = BestOffset(session, ch, *truth, t, 3, 0);
            t.rowParity = kReturnRows;
            const Offset back = BestOffset(session, ch, *truth, t, 3, 0);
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
    ASSERT_NO_FATAL_FAILURE(ScanFullField(true, 1));
    settings_.CorrectSineWaveDistortion = false;
    ASSERT_NO_FATAL_FAILURE(ZoomInto(200, 200, 500, 500, true, 1)); // 400..1000 um, 0.6 um pixels
    const ScanSession& session = *session_;
    const TScanArea& area = session.Area();
    ASSERT_DOUBLE_EQ(area.Left, 400.0);
    ASSERT_DOUBLE_EQ(area.Right, 1000.0);

    // Column profile of the forward sweeps: the vertical grid lines stand out.
    const int w = session.FrameWidth();
    std::vector<double> profile(w, 0.0);
    for (int r = kForwardRows; r < session.FrameHeight(); r += 2)
        for (int c = 0; c < w; ++c) profile[c] += ImageValue(session, kGrid, r, c);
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

// Image column k lies at Left + k x MicronsPerPixelX and row r at Top + r x
// MicronsPerPixelY: each quarter of the image matches the truth on that grid
// best at an offset of less than a pixel, in both directions.
TEST_F(FidelityTest, FeaturesLieAtTheirMicrometrePositions)
{
    auto checkQuarters = [&](const std::string& name, int ch) {
        SCOPED_TRACE(name);
        const ScanSession& session = *session_;
        const TruthGrid truth = TruthOf(ch, kMargin);
        const int hw = session.FrameWidth() / 2, hh = session.FrameHeight() / 2;
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE("quarter " + std::to_string(q));
            const int left = (q % 2) * hw, top = (q / 2) * hh;
            const Tile t{std::max(left, kMargin), std::min(left + hw, session.FrameWidth() - kMargin),
                         std::max(top, kMargin), std::min(top + hh, session.FrameHeight() - kMargin)};
            const Offset o = BestOffset(session, ch, truth, t, 3, 3);
            const std::string key = name + " quarter " + std::to_string(q);
            Report(key + " dx", o.dx);
            Report(key + " dy", o.dy);
            Report(key + " peak", o.peak);
            EXPECT_GT(o.peak, 0.5) << "the quarter shows the specimen";
            EXPECT_LT(std::abs(o.dx), 1.0);
            EXPECT_LT(std::abs(o.dy), 1.0);
        }
    };
    ASSERT_NO_FATAL_FAILURE(ScanFullField(true, 2));
    checkQuarters("hi-res full field", kBeads);
    ASSERT_NO_FATAL_FAILURE(ScanFullField(false, 2));
    checkQuarters("fast full field", kGrid);
    ASSERT_NO_FATAL_FAILURE(ZoomInto(200, 40, 300, 60, false, 2));
    checkQuarters("fast zoomed", kBeads);
}

// Averaged frames of a zoomed area show the specimen, block by block, and the
// scan ends with the instrument parked.
TEST_F(FidelityTest, ZoomedAveragedImageShowsTheSpecimenAndTheScanEndsParked)
{
    ASSERT_TRUE(Start({imXY, false, ZoomAction::SameArea, {}, 1, false}));
    ASSERT_TRUE(RunUntilIdle());
    // The specimen's finest lines are thinner than a full-field pixel: zoom to
    // 0.4 um pixels, where the image can be compared with the truth.
    ASSERT_TRUE(Start({imXY, false, ZoomAction::ZoomIn, {225, 45, 275, 55}, 3, false}));
    EXPECT_EQ(session_->ZoomLevel(), 1);
    EXPECT_DOUBLE_EQ(session_->Areas()[1].Width, 200.0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(session_->AveragesDone(), 4);
    EXPECT_EQ(observer_.ended.back().End, ScanEnd::Completed);
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(1), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(3), 0.0); // PMT control voltage off
    ASSERT_EQ(session_->NumChannels(), 2);
    for (int ch = 0; ch < session_->NumChannels(); ++ch) {
        EXPECT_GT(BlockCorrelationWithTruth(simulator_, FrameGrid(), session_->Image(ch), session_->ChannelPMT(ch)),
                  0.6)
            << "channel " << ch;
    }
}

} // namespace
