// The display after real scans of the simulated specimen: a region drawn and
// resized with the pointer becomes the next scan's area, and a screenshot of
// the window is left for reviewers to look at.
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <cstring>

#include "core/DisplayShrink.h"
#include "gui/ImageControl.h"
#include "gui/MainUnit.h"
#include "tests/app_display/DisplayFixture.h"

namespace {

class DisplayScanTest : public DisplayTest {
protected:
    void Hover(QPoint position)
    {
        QMouseEvent move(QEvent::MouseMove, position, ImageControl(0)->mapToGlobal(position), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(ImageControl(0), &move);
    }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(ImageControl(0), Qt::LeftButton, {}, from);
        QTest::mouseMove(ImageControl(0), to);
        QTest::mouseRelease(ImageControl(0), Qt::LeftButton, {}, to);
    }
};

TEST_F(DisplayScanTest, RegionDrawnAndResizedWithThePointerIsTheNextScansArea)
{
    StartWithTab();
    TMainFrm& main = Main();
    main.Settings.FastFrameHeight = 100; // the frame the positions below are worked out for
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle()); // the tick that ended the scan drew its frame
    EXPECT_FALSE(main.UpdateDisplay) << "a finished frame waits for no further tick to be drawn";
    // A fast full-field scan: 500 x 100 pixels of 4 x 20 um, drawn 1 x 5 bitmap pixels each.
    ASSERT_DOUBLE_EQ(main.XScaleToBM, 1.0);
    ASSERT_DOUBLE_EQ(main.YScaleToBM, 5.0);

    QTest::mouseDClick(ImageControl(0), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(ImageControl(0), QPoint(300, 300));
    QTest::mouseRelease(ImageControl(0), Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_EQ(main.SelectedRect, QRect(QPoint(100, 20), QPoint(300, 60)));

    Redraw();
    Hover(QPoint(301, 200)); // within 3 pixels of the right edge
    EXPECT_EQ(ImageControl(0)->cursor().shape(), Qt::SizeHorCursor);
    Drag(QPoint(301, 200), QPoint(351, 200));
    EXPECT_EQ(main.SelectedRect, QRect(QPoint(100, 20), QPoint(350, 60)));

    Click("bScanZoomIn");
    EXPECT_EQ(main.iScanZoom, 1);
    EXPECT_DOUBLE_EQ(main.ScanArea[1].Left, 400.0);
    EXPECT_DOUBLE_EQ(main.ScanArea[1].Right, 1400.0);
    EXPECT_DOUBLE_EQ(main.ScanArea[1].Top, 400.0);
    EXPECT_DOUBLE_EQ(main.ScanArea[1].Bottom, 1200.0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(main.SelectedRect, QRect(QPoint(0, 0), QPoint(main.FrameWidth - 1, main.FrameHeight - 1)));
}

TEST_F(DisplayScanTest, APlainDragDrawsTheRegionThatPlusScansAndPlusWithoutOneSaysHow)
{
    StartWithTab();
    TMainFrm& main = Main();
    main.Settings.FastFrameHeight = 100;
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_DOUBLE_EQ(main.YScaleToBM, 5.0);

    // No region drawn yet: "+" tells how to draw one and scans nothing.
    Click("bScanZoomIn");
    EXPECT_EQ(main.iScanZoom, 0);
    EXPECT_FALSE(main.Session().Active());
    EXPECT_TRUE(main.statusBar()->currentMessage().contains("drag on the image to draw one"))
        << main.statusBar()->currentMessage().toStdString();

    Hover(QPoint(100, 100));
    Drag(QPoint(100, 100), QPoint(300, 300));
    EXPECT_EQ(main.SelectedRect, QRect(QPoint(100, 20), QPoint(300, 60)));
    EXPECT_TRUE(main.statusBar()->currentMessage().contains("+ scans it"));
    Click("bScanZoomIn");
    EXPECT_EQ(main.iScanZoom, 1);
    EXPECT_DOUBLE_EQ(main.ScanArea[1].Left, 400.0);
    EXPECT_DOUBLE_EQ(main.ScanArea[1].Right, 1200.0);
    ASSERT_TRUE(RunUntilIdle());
}

// Not a check: a picture of the window after a two-channel scan, for people.
TEST_F(DisplayScanTest, ScreenshotAfterATwoChannelScan)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.resize(1280, 800);
    main.FormResize();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    main.bMaxContrastClick();
    RunTicks(1);
    const QString path = QStringLiteral(KESTRAVA_SCREENSHOT_DIR) + "/main-window-two-channel-scan.png";
    ASSERT_TRUE(main.grab().save(path));
    std::printf("screenshot: %s\n", path.toLocal8Bit().constData());
}

} // namespace

// A tick of a running scan draws again only the bitmap rows of the image rows
// it acquired, and leaves the bitmap as a full redraw would draw it.
TEST_F(DisplayScanTest, ATickOfAScanRedrawsOnlyTheRowsItAcquired)
{
    StartWithTab(QSize(201, 201));
    TMainFrm& main = Main();
    Click("bScanImage");
    int bandTicks = 0;
    for (int tick = 0; tick < 2000 && main.Session().Active(); ++tick) {
        main.LastRedrawnRows = AllRows;
        main.TimerTimer();
        const RowBand rows = main.LastRedrawnRows;
        if (rows.First == 0 && rows.End >= main.FrameHeight) continue;
        ++bandTicks;
        ASSERT_LT(main.XScaleToBM, 1.0) << "the frame is shrunk into its bitmap";
        const QImage& drawn = main.BitMap[0];
        QImage full(drawn.size(), QImage::Format_Indexed8);
        const SaturationLevels marked = main.CurrentSaturationLevels();
        ASSERT_TRUE(ShrinkImageToBitmap(
            {main.pImageBuf[0].data(), main.FrameWidth, main.FrameHeight, main.LinesAvailableForDisplay},
            main.DrawnLUT[0],
            {full.bits(), full.bytesPerLine(), full.width(), full.height(), main.XLeft, main.YTop, main.XScaleToBM,
             main.YScaleToBM},
            &marked));
        for (int y = 0; y < drawn.height(); ++y)
            ASSERT_EQ(0, std::memcmp(drawn.constScanLine(y), full.constScanLine(y), static_cast<std::size_t>(drawn.width())))
                << "bitmap row " << y << " after a tick that redrew image rows " << rows.First << ".." << rows.End;
    }
    EXPECT_GT(bandTicks, 1) << "the frame takes several ticks, each drawing its own rows";
}
