// The display after real scans of the simulated specimen: a region drawn and
// resized with the pointer becomes the next scan's area, and a screenshot of
// the window is left for reviewers to look at.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <cstring>
#include <utility>

#include "core/DisplayShrink.h"
#include "gui/ImageControl.h"
#include "gui/MainUnit.h"
#include "gui/ValidatedEdit.h"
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
    // The XT/XZ line of a first start (X 500 to 1500 um) does not fit the new
    // area: it comes along as the area's centre line.
    EXPECT_EQ(main.Settings.LineScanPath, (ScanLine{800, 400, 1400}));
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
    // A click or a region too thin to scan is refused, with the reason; the region stays.
    const std::pair<QPoint, QPoint> refused[] = {{QPoint(420, 420), QPoint(420, 420)},
                                                 {QPoint(420, 420), QPoint(470, 421)}};
    for (const auto& [from, to] : refused) {
        Drag(from, to);
        EXPECT_EQ(main.SelectedRect, QRect(QPoint(100, 20), QPoint(300, 60)));
        EXPECT_TRUE(main.statusBar()->currentMessage().startsWith("No zoom region drawn: a region must be at least"))
            << main.statusBar()->currentMessage().toStdString();
    }
    // One dragged beyond the image stops at its edge, and says so.
    Drag(QPoint(400, 400), QPoint(650, 700));
    EXPECT_EQ(main.SelectedRect, QRect(QPoint(400, 80), QPoint(499, 99)));
    EXPECT_TRUE(main.statusBar()->currentMessage().contains("up to the edge of the image"));
    Drag(QPoint(100, 100), QPoint(300, 300));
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

// The red line is the line XT and XZ scans run along: dragged by its body it
// moves, by an end its length changes, past the image's edge it stops there
// (and says so); the next line scan sweeps the mirrors along it and its
// readout names positions along it.
TEST_F(DisplayScanTest, ScanLineDraggedOnTheImageIsWhereTheNextLineScanRuns)
{
    StartWithTab();
    TMainFrm& main = Main();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    // A fast full-field frame of 500 x 500 pixels of 4 um, one bitmap pixel each.
    ASSERT_DOUBLE_EQ(main.XScaleToBM, 1.0);
    ASSERT_DOUBLE_EQ(main.YScaleToBM, 1.0);
    main.Settings.LineScanPath = {1000, 500, 1500}; // bitmap row 250, columns 125 to 375
    main.UpdateDisplay = true;
    Redraw();
    Hover(QPoint(250, 251));
    EXPECT_EQ(ImageControl(0)->cursor().shape(), Qt::SizeAllCursor);
    Drag(QPoint(250, 251), QPoint(270, 151)); // 80 um right, 400 um up
    EXPECT_EQ(main.Settings.LineScanPath, (ScanLine{600, 580, 1580}));
    EXPECT_EQ(main.SelectedRect, QRect(QPoint(0, 0), QPoint(499, 499))) << "no region drawn by the drag";
    Drag(QPoint(395, 150), QPoint(420, 150)); // the right end, 100 um further
    EXPECT_EQ(main.Settings.LineScanPath, (ScanLine{600, 580, 1680}));
    Drag(QPoint(145, 150), QPoint(-60, 150)); // the left end, past the image's edge
    EXPECT_EQ(main.Settings.LineScanPath, (ScanLine{600, 0, 1680}));
    EXPECT_TRUE(main.statusBar()->currentMessage().contains("stops at the edge"))
        << main.statusBar()->currentMessage().toStdString();

    main.cbImageMode->setCurrentIndex(imXTLineScan);
    main.edLineScanFrameHeight->SetValue(100);
    Click("bScanImage");
    const ScanSession& session = main.Session();
    EXPECT_DOUBLE_EQ(session.ScannedArea().Top, 600.0);
    EXPECT_DOUBLE_EQ(session.ScannedArea().Left, 0.0);
    EXPECT_DOUBLE_EQ(session.ScannedArea().Right, 1680.0);
    // The mirrors: Y held at the line's row, X reaching both its ends (codes
    // of volts from the field's centre, 10 V at the largest code).
    const auto& codes = session.MirrorCodes();
    ASSERT_GT(codes.size(), 4u * session.SamplesPerLine());
    const double codesPerMicron = main.Settings.XVoltsPerMicron / 10.0 * 32767;
    const std::size_t middle = 2 * (codes.size() / 4);
    EXPECT_NEAR(codes[middle + 1], (600 - 1000) * main.Settings.YVoltsPerMicron / 10.0 * 32767, 2);
    std::int16_t lowest = 0, highest = 0;
    for (std::size_t k = 2 * session.SamplesPerLine(); k + 1 < codes.size(); k += 2) {
        lowest = std::min(lowest, codes[k]);
        highest = std::max(highest, codes[k]);
    }
    EXPECT_NEAR(lowest, (0 - 1000) * codesPerMicron, 5);
    EXPECT_NEAR(highest, (1680 - 1000) * codesPerMicron, 5);
    ASSERT_TRUE(RunUntilIdle());
    Hover(QPoint(250, 10)); // column 250 of 500 along 1680 um
    EXPECT_TRUE(main.lbReadout->text().startsWith("X=840.00 um, T=")) << main.lbReadout->text().toStdString();
}
