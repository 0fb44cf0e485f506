// Where the main window opens, worked out by hand for screens with and
// without panels, saved placements that fit, overhang or come from a larger
// screen, and a screen smaller than the window can be.
#include <gtest/gtest.h>

#include "gui/WindowPlacement.h"

namespace {

// All rectangles are in desktop coordinates. An empty saved rectangle stands for a first start; a
// filled one is a client area like the expected one, since a placement that fits comes back
// unchanged.
struct PlacementCase {
    const char* name;
    QRect available;
    QRect saved;
    QSize preferred;
    QSize minimum;
    QRect expected; // client area
};

// Left, top, right, bottom. A client area therefore starts at least 4 right of and 30 below the
// available corner, and loses 8 in width and 34 in height: 1280 x 680 leaves 1272 x 646.
const QMargins Frame(4, 30, 4, 4);

} // namespace

TEST(WindowPlacement, OpensInsideTheAvailableAreaKeepingWhatFits)
{
    const PlacementCase cases[] = {
        {"first start fills a 1280 x 720 screen above a 40-pixel panel", QRect(0, 0, 1280, 680), QRect(),
         QSize(1280, 680), QSize(900, 500), QRect(4, 30, 1272, 646)},
        {"a narrower preferred size is centred across, at the top", QRect(0, 0, 1920, 1040), QRect(), QSize(1500, 1040),
         QSize(900, 500), QRect(209, 30, 1500, 1006)},
        {"a saved placement that fits is kept as it was", QRect(0, 0, 1920, 1040), QRect(100, 80, 1200, 800),
         QSize(1920, 1040), QSize(900, 500), QRect(100, 80, 1200, 800)},
        {"a saved placement from a larger screen is shrunk to fit", QRect(0, 0, 1366, 728), QRect(10, 40, 1900, 1000),
         QSize(1366, 728), QSize(900, 500), QRect(4, 30, 1358, 694)},
        {"a window left hanging off the bottom right comes back inside", QRect(0, 0, 1600, 960),
         QRect(1000, 700, 1000, 600), QSize(1600, 960), QSize(900, 500), QRect(596, 356, 1000, 600)},
        {"a window left above the screen comes down below the top edge", QRect(0, 0, 1600, 960),
         QRect(50, -200, 1000, 600), QSize(1600, 960), QSize(900, 500), QRect(50, 30, 1000, 600)},
        {"a placement on a second screen stays on it", QRect(1280, 0, 1366, 768), QRect(1400, 100, 1000, 600),
         QSize(1366, 768), QSize(900, 500), QRect(1400, 100, 1000, 600)},
        {"never below the minimum: a tiny screen gets its top-left corner", QRect(0, 0, 800, 600), QRect(),
         QSize(800, 600), QSize(900, 700), QRect(4, 30, 900, 700)},
    };
    // The overhanging case shows the shift: a 1000 x 600 client in 1600 x 960 can start no further
    // than 1600 - 4 - 1000 = 596 across and 960 - 4 - 600 = 356 down.
    for (const PlacementCase& c : cases) {
        EXPECT_EQ(PlaceMainWindow(c.available, Frame, c.saved, c.preferred, c.minimum), c.expected) << c.name;
    }
}
