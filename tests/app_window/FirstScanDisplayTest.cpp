// What a newcomer sees: the first Scan Image after a first start on the
// simulated microscope shows the specimen without a control touched (the
// beads channel as drawn has a clear spread of grey levels and matches the
// specimen), Auto adjust follows each new frame, and the overlay shows what
// will be scanned.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLineF>
#include <algorithm>
#include <vector>

#include "gui/ImageControl.h"
#include "gui/MainUnit.h"
#include "gui/ValidatedEdit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"

namespace {

// Grey levels of the picture as drawn (0 = black), sorted.
std::vector<int> SortedGreyLevels(const QImage& picture)
{
    std::vector<int> levels;
    levels.reserve(static_cast<std::size_t>(picture.width()) * picture.height());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) levels.push_back(qGray(picture.pixel(x, y)));
    std::sort(levels.begin(), levels.end());
    return levels;
}

int Percentile(const std::vector<int>& sorted, double fraction)
{
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

} // namespace

TEST_F(MainWindowTest, FirstScanAfterAFirstStartShowsTheSpecimen)
{
    StartProgram(true);
    QCoreApplication::processEvents();
    TMainFrm& main = Main();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    main.TimerTimer(); // draws what the last tick changed
    main.grab().save(KESTRAVA_SCREENSHOT_DIR "/first-scan-after-first-start.png");

    const std::vector<int> beads = SortedGreyLevels(main.Image[0]->Picture());
    const int median = Percentile(beads, 0.5), p99 = Percentile(beads, 0.99);
    EXPECT_GE(p99, 4 * std::max(median, 1)) << "median " << median;
    EXPECT_GE(p99, 64) << "the beads stand out of a dark background, not as dark grey on black";
    // Beads where the specimen has them, round rather than dashes.
    EXPECT_GT(BlockCorrelationWithTruth(main.pImageBuf[0], 0), 0.9);
}

TEST_F(MainWindowTest, AutoAdjustFitsEveryChannelsRangeToEachNewFrameOfARepeat)
{
    StartProgram(true);
    TMainFrm& main = Main();
    ASSERT_TRUE(main.ckAutoOptimise->isChecked()) << "a first start on the simulated microscope ticks it";
    main.ckRepeat->setChecked(true);
    Click("bScanImage");
    RunTicks(40); // more than a frame
    ASSERT_TRUE(main.Session().Repeating());
    for (int ch = 0; ch < 2; ++ch) EXPECT_LT(main.GreyHi[ch], main.ADCMaxValue / 2) << ch;
    // The user widens channel 0's range; the next frame fits it again.
    Click("bFullScale");
    EXPECT_EQ(main.GreyHi[0], main.ADCMaxValue);
    RunTicks(40);
    EXPECT_LT(main.GreyHi[0], main.ADCMaxValue / 2);
    Click("bStopScan");
}

// The overlay shows what will be scanned: with XT chosen on an XY frame, the
// line where the line scan runs and no region; and before any scan its
// labels are micrometres of the full field.
TEST_F(MainWindowTest, OverlayShowsTheLineALineScanWillFollow)
{
    StartProgram(true);
    TMainFrm& main = Main();
    EXPECT_DOUBLE_EQ(main.PixelsToMicronsX * main.FrameWidth, main.Settings.FullFieldWidthMicrons)
        << "the blank frame before a scan spans the full field";
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    main.SelectedRect = QRect(QPoint(20, 10), QPoint(120, 60)); // well above the middle
    main.cbImageMode->setCurrentIndex(imXTLineScan);
    main.UpdateDisplay = true;
    main.TimerTimer();
    const QImage picture = main.Image[0]->Picture();
    const QLineF line = main.ScanLineOnBitmap();
    const int regionMiddle = static_cast<int>(35 * main.YScaleToBM);
    const int x = static_cast<int>(line.center().x());
    EXPECT_EQ(QColor(picture.pixel(x, static_cast<int>(line.y1()))), QColor(Qt::red));
    EXPECT_NE(QColor(picture.pixel(x, regionMiddle)), QColor(Qt::red));
    EXPECT_NE(QColor(picture.pixel(static_cast<int>(20 * main.XScaleToBM), regionMiddle)), QColor(Qt::red))
        << "no region outline: a line scan does not zoom";
}

// Mean of each column of a channel image: a line scan's profile along its line.
namespace {
std::vector<double> ColumnMeans(const std::vector<std::int16_t>& image, int width, int height)
{
    std::vector<double> means(static_cast<std::size_t>(width), 0.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) means[x] += image[static_cast<std::size_t>(y) * width + x] / double(height);
    return means;
}
} // namespace

// The centre row of the simulated field runs along a grid line between the
// beads: a first line scan there showed a flat line. The line of a first
// start crosses beads (channel 0) and the grid's columns (channel 1).
TEST_F(MainWindowTest, LineScanAfterAFirstStartCrossesTheSpecimen)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.cbImageMode->setCurrentIndex(imXTLineScan);
    main.edLineScanFrameHeight->SetValue(40);
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<double> profile = ColumnMeans(main.pImageBuf[ch], main.FrameWidth, main.FrameHeight);
        std::sort(profile.begin(), profile.end());
        const double median = profile[profile.size() / 2], top = profile[profile.size() - 3];
        EXPECT_GT(top, 5 * std::max(median, 1.0)) << "channel " << ch << ": structure along the line";
    }
}
