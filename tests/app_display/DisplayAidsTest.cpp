// The display aids on real widgets: the histogram of the channel on show with
// its draggable range, saturated pixels marked and counted, the "Auto" range,
// the merged view's colours, the scale bar and false colour's dark bottom.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <numeric>

#include "gui/HistogramView.h"
#include "gui/ImageControl.h"
#include "gui/MainUnit.h"
#include "gui/ValidatedEdit.h"
#include "tests/app_display/DisplayFixture.h"

namespace {
QColor AidPixel(const QImage& picture, int x, int y) { return QColor(picture.pixel(x, y)); }
} // namespace

TEST_F(DisplayTest, HistogramAndSaturationCountShowTheClippedPixels)
{
    StartWithTab();
    TMainFrm& main = Main();
    main.ckScaleBar->setChecked(false);
    // Background 1000, a 10 x 3 block clipped at the top of the input range,
    // and a row of zeros that count only when the signal is inverted.
    Fill(0, [](int x, int y) {
        if (x >= 300 && x < 310 && y >= 400 && y < 403) return std::int16_t{32767};
        if (y == 50 && x >= 1 && x <= 20) return std::int16_t{0};
        return std::int16_t{1000};
    });
    Fill(1, [](int, int) { return std::int16_t{2000}; });
    main.Settings.InvertPMTSignal = false;
    main.UpdateDisplay = true;
    Redraw();
    EXPECT_EQ(main.NumSaturatedPixels, 30);
    EXPECT_EQ(main.lbSaturated->text(), "Saturated: 30 pixels (0.01 %)");
    const std::vector<uint32_t>& counts = main.pbHistogram->Counts();
    ASSERT_EQ(counts.size(), 256u);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0u), 250000u);
    EXPECT_EQ(counts[255], 30u);
    EXPECT_EQ(counts[1000 * 256 / 32768], 250000u - 30u - 20u);
    EXPECT_EQ(counts[0], 20u);
    EXPECT_EQ(main.pbHistogram->RangeLo(), 0);
    EXPECT_EQ(main.pbHistogram->RangeHi(), 32767);
    EXPECT_EQ(main.pbHistogram->SaturatedAtTop(), 30);
    EXPECT_EQ(main.pbHistogram->SaturatedAtBottom(), 0);
    const QImage& picture = ImageControl(0)->Picture();
    EXPECT_EQ(AidPixel(picture, 305, 401), QColor(255, 0, 255)) << "saturated pixels are marked";
    EXPECT_EQ(AidPixel(picture, 10, 50), QColor(0, 0, 0)) << "0 is no clip without inversion";
    EXPECT_NE(AidPixel(picture, 100, 100), QColor(255, 0, 255));
    EXPECT_EQ(main.LUT[0][32767], 255) << "the display range's own table is unmarked";

    main.Settings.InvertPMTSignal = true;
    main.UpdateDisplay = true;
    Redraw();
    EXPECT_EQ(main.NumSaturatedPixels, 50);
    EXPECT_EQ(main.pbHistogram->SaturatedAtBottom(), 20);
    EXPECT_EQ(AidPixel(ImageControl(0)->Picture(), 10, 50), QColor(255, 0, 255));

    // The other tab: its own histogram, nothing clipped.
    main.ImagePage->setCurrentIndex(1);
    Redraw();
    EXPECT_EQ(main.NumSaturatedPixels, 0);
    EXPECT_EQ(main.lbSaturated->text(), "Saturated: none");
    EXPECT_EQ(main.pbHistogram->Counts()[2000 * 256 / 32768], 250000u);
}

TEST_F(DisplayTest, HistogramLinesDragTheRangeAndStopAtTheDataRange)
{
    StartWithTab();
    TMainFrm& main = Main();
    THistogramView* histogram = main.pbHistogram;
    histogram->resize(257, 64);
    const int y = 30;
    // The low line from the left edge to a quarter of the way.
    QTest::mousePress(histogram, Qt::LeftButton, {}, QPoint(0, y));
    QTest::mouseMove(histogram, QPoint(64, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(64, y), histogram->mapToGlobal(QPointF(64, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(histogram, &move);
    QTest::mouseRelease(histogram, Qt::LeftButton, {}, QPoint(64, y));
    EXPECT_EQ(main.GreyLo[0], histogram->ValueAtX(64));
    EXPECT_EQ(main.GreyLo[0], 8192);
    EXPECT_EQ(main.GreyHi[0], 32767);
    EXPECT_EQ(main.edDisplayIntensityRange->GetLoValue(), 8192);
    EXPECT_TRUE(main.UpdateDisplay);

    // The high line dragged past the low one stops one level above it; the
    // low one dragged off the left edge stops at 0.
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(histogram, Qt::LeftButton, {}, from);
        QMouseEvent event(QEvent::MouseMove, QPointF(to), histogram->mapToGlobal(QPointF(to)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(histogram, &event);
        QTest::mouseRelease(histogram, Qt::LeftButton, {}, to);
    };
    drag(QPoint(256, y), QPoint(10, y));
    EXPECT_EQ(main.GreyHi[0], 8193);
    EXPECT_EQ(main.lbReadout->text(), "The high end stops one level above the low end (8192)");
    drag(QPoint(64, y), QPoint(-40, y));
    EXPECT_EQ(main.GreyLo[0], 0);
    EXPECT_EQ(main.GreyHi[0], 8193);
    EXPECT_EQ(main.lbReadout->text(), "The display range starts at 0, the bottom of the input range");
    drag(QPoint(64, y), QPoint(400, y));
    EXPECT_EQ(main.GreyHi[0], 32767);
    EXPECT_EQ(main.lbReadout->text(), "The display range ends at 32767, the top of the input range");
}

TEST_F(DisplayTest, AutoRangeSaturatesTheSetFraction)
{
    StartWithTab();
    TMainFrm& main = Main();
    // Values 0..24999 ten times each; pixel 0, the discarded sample, takes no part.
    Fill(0, [](int x, int y) { return static_cast<std::int16_t>((y * 500 + x) % 25000); });
    main.edAutoSaturated->SetValue(1.0f); // 1 %: 1250 pixels at each end
    main.UpdateDisplay = false;
    main.bAutoContrast->click();
    EXPECT_EQ(main.GreyLo[0], 125);
    EXPECT_EQ(main.GreyHi[0], 24875) << "pixel 0 aside, 1250 pixels lie at 24875 and above";
    EXPECT_EQ(main.edDisplayIntensityRange->GetLoValue(), 125);
    EXPECT_TRUE(main.UpdateDisplay);
    EXPECT_EQ(main.bAutoContrast->text(), "Auto");
}

TEST_F(DisplayTest, MergedViewAddsEachChannelInItsColour)
{
    StartWithTab();
    TMainFrm& main = Main();
    main.ckScaleBar->setChecked(false);
    main.Settings.InvertPMTSignal = false; // 0 is no clip here
    const int merged = main.ImagePage->indexOf(main.tsMerged);
    EXPECT_EQ(merged, MaxChannels);
    EXPECT_TRUE(main.ImagePage->isTabVisible(merged)) << "two channels: the merged view is offered";
    EXPECT_EQ(main.ImagePage->tabText(merged), "Merged");
    // Channel 0 bright on the left half, channel 1 on the top half.
    Fill(0, [](int x, int) { return std::int16_t(x < 250 ? 16384 : 0); });
    Fill(1, [](int, int y) { return std::int16_t(y < 250 ? 32766 : 0); });
    main.ImagePage->setCurrentIndex(merged);
    EXPECT_EQ(main.ActiveChannel(), 0) << "the contrast controls stay with the last channel tab";
    Redraw();
    const QImage& picture = main.ImageMerged->Picture();
    ASSERT_EQ(picture.size(), QSize(500, 500));
    // Full range: 16384 shows as index 133, 32766 as 255.
    EXPECT_EQ(AidPixel(picture, 100, 400), QColor(0, 133, 0)) << "channel 0 in green";
    EXPECT_EQ(AidPixel(picture, 400, 100), QColor(255, 0, 0)) << "channel 1 in red";
    EXPECT_EQ(AidPixel(picture, 100, 100), QColor(255, 133, 0)) << "both: added";
    EXPECT_EQ(AidPixel(picture, 400, 400), QColor(0, 0, 0));

    // One channel: nothing to merge.
    main.ckEnablePMT[1]->setChecked(false);
    EXPECT_FALSE(main.ImagePage->isTabVisible(merged));
}

TEST_F(DisplayTest, ScaleBarIsARoundLengthForThePixelSize)
{
    StartWithTab();
    TMainFrm& main = Main();
    Fill(0, [](int, int) { return std::int16_t{0}; });
    ASSERT_DOUBLE_EQ(main.XScaleToBM, 1.0);
    // 0.5 um per pixel on a 500-pixel view: a fifth is 50 um, 100 pixels.
    main.PixelsToMicronsX = 0.5;
    main.PixelsToMicronsY = 0.5;
    main.cbImageMode->setCurrentIndex(imXTLineScan); // no region overlay in the way
    main.ckScaleBar->setChecked(true);
    main.UpdateDisplay = true;
    Redraw();
    const auto whiteRun = [&] {
        const QImage& picture = ImageControl(0)->Picture();
        const int y = picture.height() - 10; // through the bar
        int run = 0;
        // The left half: the corner coordinates at the right have a white ground.
        for (int x = 0; x < picture.width() / 2; ++x) run += AidPixel(picture, x, y) == QColor(Qt::white) ? 1 : 0;
        return run;
    };
    EXPECT_EQ(whiteRun(), 100);
    main.PixelsToMicronsX = 0.4; // a fifth is 40 um: a 20 um bar
    main.UpdateDisplay = true;
    Redraw();
    EXPECT_EQ(whiteRun(), 50);
    main.ckScaleBar->setChecked(false);
    Redraw();
    EXPECT_EQ(whiteRun(), 0) << "switched off";
}

TEST_F(DisplayTest, FalseColourShowsTheDarkBackgroundDark)
{
    StartWithTab();
    TMainFrm& main = Main();
    main.ckScaleBar->setChecked(false);
    // Just above the bottom of the range: palette index 12.
    Fill(0, [](int, int) { return std::int16_t{100}; });
    main.cbPalette->setCurrentIndex(main.cbPalette->findData(palFalseColor));
    main.cbImageMode->setCurrentIndex(imXTLineScan);
    Redraw();
    ASSERT_EQ(main.LUT[0][100], 12);
    EXPECT_EQ(AidPixel(ImageControl(0)->Picture(), 200, 200), QColor(0, 0, 0));
}

TEST_F(DisplayTest, AutoFractionAndScaleBarAreKeptInTheSettingsFile)
{
    StartWithTab();
    TMainFrm& main = Main();
    EXPECT_FLOAT_EQ(main.edAutoSaturated->GetValue(), 0.35f) << "ImageJ's Auto saturates 0.35 %";
    EXPECT_TRUE(main.ckScaleBar->isChecked());
    main.edAutoSaturated->SetValue(2.5f);
    main.ckScaleBar->setChecked(false);
    QTemporaryDir dir;
    const std::string file = dir.filePath("display.xml").toStdString();
    ASSERT_TRUE(main.SaveSettingsToXMLFile(file));
    main.edAutoSaturated->SetValue(0.1f);
    main.ckScaleBar->setChecked(true);
    ASSERT_TRUE(main.LoadSettingsFromXMLFile(file));
    EXPECT_FLOAT_EQ(main.edAutoSaturated->GetValue(), 2.5f);
    EXPECT_FALSE(main.ckScaleBar->isChecked());
}
