// Which part of the field a scan covers and how many pixels its image has.
#include <gtest/gtest.h>

#include "core/ScanGeometry.h"
#include "core/ScanLine.h"

namespace {

// One row of the frame size table; the name is printed when a check fails, since all rows share
// the same expectations.
struct FrameCase {
    const char* name;
    FrameSizeRequest request;
    TScanArea area;
    FrameSize expected;
};

// Builds the edges from a corner and a size, so right and bottom always agree with width and
// height. The initialiser is positional: left, right, top, bottom, width, height.
TScanArea Area(double left, double top, double width, double height)
{
    return {left, left + width, top, top + height, width, height};
}

// Sets only the mode, the scan kind and the two counts that line scans and XZ images use as rows.
// The pixel widths and the row cap expected below are not set here.
FrameSizeRequest Request(TImageMode mode, bool hiRes)
{
    FrameSizeRequest request;
    request.mode = mode;
    request.hiRes = hiRes;
    request.lineScanLines = 1000;
    request.numZSections = 7;
    return request;
}

} // namespace

TEST(ScanGeometry, FrameSizeFollowsModeAndScanKind)
{
    // Rows follow the area's shape at the frame's width: 500 x 300 / 2000 gives 75. The square
    // area would need 500 rows, so the cap of 100 leaves a height scale of 500 / 100 = 5. The flat
    // area works out at 0.25 rows and still gets one.
    const FrameCase cases[] = {
        {"fast square: rows capped, pitch stretched", Request(imXY, false), Area(0, 0, 2000, 2000), {500, 100, 5.0}},
        {"hi-res square", Request(imXY, true), Area(0, 0, 2000, 2000), {1000, 1000, 1.0}},
        {"fast wide area below the cap", Request(imXYZStack, false), Area(0, 0, 2000, 300), {500, 75, 1.0}},
        {"very flat area keeps one row", Request(imXY, true), Area(0, 0, 2000, 0.5), {1000, 1, 1.0}},
        {"line scan takes the typed lines", Request(imXTLineScan, false), Area(0, 0, 2000, 2000), {500, 1000, 1.0}},
        {"XZ takes one row per section", Request(imXZ, true), Area(0, 0, 2000, 2000), {1000, 7, 1.0}},
    };
    for (const FrameCase& c : cases) {
        const FrameSize frame = ComputeFrameSize(c.request, c.area);
        EXPECT_EQ(frame.width, c.expected.width) << c.name;
        EXPECT_EQ(frame.height, c.expected.height) << c.name;
        EXPECT_DOUBLE_EQ(frame.heightScale, c.expected.heightScale) << c.name;
    }
}

TEST(ScanGeometry, ZoomInRunsFromTheLeftEdgeOfTheFirstToTheLeftEdgeOfTheLastPixel)
{
    std::array<TScanArea, kNumScanAreaLevels> areas{};
    areas[0] = FullFieldScanArea(2000);
    // At 4 um per column and 20 um per row, columns 100 to 199 run from 400 to 796 um, so 100
    // selected columns span 99 pitches. Rows 10 to 20 give a top of 200 and a height of 200 in the
    // same way.
    const int level = ChangeZoomLevel(areas, 0, ZoomAction::ZoomIn, {100, 10, 199, 20}, 500, 100, 4.0, 20.0);
    ASSERT_EQ(level, 1);
    EXPECT_DOUBLE_EQ(areas[1].Left, 400.0);
    EXPECT_DOUBLE_EQ(areas[1].Right, 796.0);
    EXPECT_DOUBLE_EQ(areas[1].Width, 396.0);
    EXPECT_DOUBLE_EQ(areas[1].Top, 200.0);
    EXPECT_DOUBLE_EQ(areas[1].Height, 200.0);
}

TEST(ScanGeometry, LevelChangesForEachScanCommand)
{
    std::array<TScanArea, kNumScanAreaLevels> areas{};
    // Covers all of the 500 x 100 frame passed below, which counts as no region drawn.
    const ImageSelection whole{0, 0, 499, 99};
    const ImageSelection part{10, 10, 20, 20};
    struct LevelCase {
        const char* name;
        int level;
        ZoomAction zoom;
        ImageSelection selection;
        int expected;
    } cases[] = {
        {"full field from anywhere", 5, ZoomAction::FullField, part, 0},
        {"one level out", 5, ZoomAction::ZoomOut, part, 4},
        {"zoom out at level 0 stays", 0, ZoomAction::ZoomOut, part, 0},
        {"same area", 5, ZoomAction::SameArea, part, 5},
        {"zoom in without a region rescans", 5, ZoomAction::ZoomIn, whole, 5},
        {"zoom in at the last level rescans", 99, ZoomAction::ZoomIn, part, 99},
        {"a region one pixel wide has no width to scan", 5, ZoomAction::ZoomIn, {10, 10, 10, 20}, 5},
        {"zoom in", 5, ZoomAction::ZoomIn, part, 6},
    };
    for (const LevelCase& c : cases) {
        EXPECT_EQ(ChangeZoomLevel(areas, c.level, c.zoom, c.selection, 500, 100, 4.0, 20.0), c.expected) << c.name;
    }
}

// The line of a line scan: a line of no length is the area's centre line; a
// line is moved back inside an area keeping its length where it fits, cut to
// the area's width where it does not; the line scanned stays in the field.
TEST(ScanLineGeometry, LinesAreKeptInsideTheirAreaAndTheField)
{
    const TScanArea area = Area(400, 600, 1000, 500); // 400..1400 across, 600..1100 down
    struct Case {
        const char* name;
        ScanLine line, inside;
    };
    // Lines are given as row position, left, right. In the third case the right edge goes back
    // from 1500 to 1400 and the left follows to 1200, which keeps the length of 200.
    const Case cases[] = {
        {"no length: the centre line", {0, 0, 0}, {850, 400, 1400}},
        {"inside stays", {700, 500, 900}, {700, 500, 900}},
        {"past the right edge moves left", {700, 1300, 1500}, {700, 1200, 1400}},
        {"above the area moves down", {100, 500, 900}, {600, 500, 900}},
        {"longer than the area is cut", {700, 0, 2000}, {700, 400, 1400}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineInsideArea(c.line, area), c.inside) << c.name;
        EXPECT_TRUE(LineWithinArea(LineInsideArea(c.line, area), area)) << c.name;
    }
    // Starts left of 400; without a line that must be refused, a check that accepts everything
    // would pass the loop above.
    EXPECT_FALSE(LineWithinArea({700, 300, 900}, area));
    EXPECT_EQ(LineToScan({}, area, 2000), (ScanLine{850, 400, 1400}));
    // A given line is held to the 2000 um field, not to the area: it ends at 2000, beyond the
    // area's 1400, and keeps its length of 800.
    EXPECT_EQ(LineToScan({2500, 1800, 2600}, area, 2000), (ScanLine{2000, 1200, 2000}));
    const TScanArea swept = AreaAlongLine({850, 400, 1400});
    EXPECT_DOUBLE_EQ(swept.Width, 1000);
    EXPECT_DOUBLE_EQ((swept.Top + swept.Bottom) / 2, 850) << "the waveform runs along the area's centre line";
}
