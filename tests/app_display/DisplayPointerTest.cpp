// The pointer on the channel images: readout, hover cursors, dragging the
// region's edges, panning the magnified view and drawing a region.
#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QMouseEvent>
#include <QTest>
#include <optional>
#include <tuple>
#include <utility>

#include "gui/ImageControl.h"
#include "gui/MainUnit.h"
#include "gui/ValidatedEdit.h"
#include "tests/app_display/DisplayFixture.h"

namespace {

// Sends pointer events straight to the channel image controls and checks what the main window
// makes of them: readout text, cursor shape, zoom region and view origin. The press, drag and
// release helpers clear UpdateDisplay before their event and check it afterwards, so a redraw
// request can only come from that event. A test first sets up the view and region, then sends its
// gesture in the order hover, press, drag, release. SelectedRect holds the region in image pixels
// and SelectedRectBM the same region in bitmap pixels, so the two agree only at magnification 1
// with the origin at 0, 0.
class DisplayPointerTest : public DisplayTest {
protected:
    // QTest moves the screen cursor for a move without a button, which the
    // offscreen platform delivers only where the control is on screen; a
    // hover is therefore sent to the control itself.
    void Hover(int ch, QPoint position)
    {
        // Only cleared here and not checked as in Press: a hover over a channel without an image
        // has to leave it false, so the caller decides what to expect.
        Main().UpdateDisplay = false;
        QMouseEvent move(QEvent::MouseMove, position, ImageControl(ch)->mapToGlobal(position), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(ImageControl(ch), &move);
    }
    void Press(QPoint position)
    {
        Main().UpdateDisplay = false;
        QTest::mousePress(ImageControl(0), Qt::LeftButton, {}, position);
        EXPECT_TRUE(Main().UpdateDisplay);
    }
    void DragTo(QPoint position)
    {
        // Needs a button held by an earlier press, because without one QTest would move the screen
        // cursor instead of sending the move to the control.
        Main().UpdateDisplay = false;
        QTest::mouseMove(ImageControl(0), position);
        EXPECT_TRUE(Main().UpdateDisplay);
    }
    void Release(QPoint position)
    {
        Main().UpdateDisplay = false;
        QTest::mouseRelease(ImageControl(0), Qt::LeftButton, {}, position);
        EXPECT_TRUE(Main().UpdateDisplay);
    }
    // Lays the frame out at a magnification with the view panned to `origin`.
    void View(int magnification, QPoint origin)
    {
        // The magnification has to be in place before the layout that uses it. The origin is
        // written last, so it stands whatever the layout does to it.
        Main().Magnification = magnification;
        LayOut(QSize(501, 501));
        Main().XLeft = origin.x();
        Main().YTop = origin.y();
    }
    // The region as the user sees it: drawn once, so its bitmap outline is known.
    void ShowRegion(QRect region)
    {
        Main().SelectedRect = region;
        // Redraw only lets the next timer tick draw, so the request has to be set by hand when no
        // handler has made one.
        Main().UpdateDisplay = true;
        Redraw();
    }
    Qt::CursorShape ScreenCursor() const
    {
        // The override cursor applies to the whole application and is null while none is set. The
        // arrow stands in for that case, so a comparison with the panning hand fails instead of
        // reading through null.
        const QCursor* cursor = QApplication::overrideCursor();
        return cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
    }
};

TEST_F(DisplayPointerTest, ReadoutNamesThePositionAndIntensityUnderThePointer)
{
    StartWithTab();
    TMainFrm& main = Main();
    // Row and column weigh differently, so swapped coordinates show up: pixel (10, 20) holds 7 *
    // 20 + 10 = 150, while (20, 10) would hold 90. The largest value, 3992, fits 16 bits.
    Fill(0, [](int x, int y) { return static_cast<std::int16_t>(7 * y + x); });
    Fill(1, [](int x, int) { return static_cast<std::int16_t>(5000 + x); });
    // The full field: 2000 um over 500 pixels.
    struct Case {
        const char* name;
        int magnification;
        QPoint origin;
        int ch;
        QPoint pointer;
        const char* readout; // null: none shown
    };
    // One image pixel is 2000 / 500 = 4 um. In the magnified case the pointer is on column 100 +
    // 10 = 110 and row 50 + 20 = 70, which gives 440 um, 280 um and the intensity 7 * 70 + 110 =
    // 600.
    const Case cases[] = {
        {"image pixel", 1, {0, 0}, 0, {10, 20}, "X=40.00 um, Y=80.00 um, I=150"},
        {"the other channel", 1, {0, 0}, 1, {10, 20}, "X=40.00 um, Y=80.00 um, I=5010"},
        {"pixel 0 is the discarded sample", 1, {0, 0}, 0, {0, 0}, nullptr},
        {"pixel 1", 1, {0, 0}, 0, {1, 0}, "X=4.00 um, Y=0.00 um, I=1"},
        // 21 / 2 = 10.5 rounds to 10; 41 / 2 = 20.5 rounds to 20
        {"magnified and panned", 2, {100, 50}, 0, {21, 41}, "X=440.00 um, Y=280.00 um, I=600"},
        {"beyond the image's last column", 1, {0, 0}, 0, {505, 20}, nullptr},
        {"above the image", 1, {0, 0}, 0, {10, -3}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View(c.magnification, c.origin);
        // Emptied first, so the text of the previous case cannot pass for this one's.
        main.lbReadout->clear();
        Hover(c.ch, c.pointer);
        EXPECT_EQ(main.lbReadout->text(), c.readout != nullptr ? QString(c.readout) : QString());
        EXPECT_TRUE(main.UpdateDisplay);
    }

    // The same position gave a readout above, so only the empty buffer can be what silences it.
    main.pImageBuf[1].clear();
    Hover(1, {10, 20});
    EXPECT_TRUE(main.lbReadout->text().isEmpty()) << "a channel without an image shows nothing";
    EXPECT_FALSE(main.UpdateDisplay);
}

// The rows of a line scan are times since it began (one line each), those of
// an XZ image focus depths from where the focus stood at the start.
TEST_F(DisplayPointerTest, ReadoutNamesWhatTheRowsOfALineScanAndAnXZImageAre)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.edNumAverages->SetValue(1);
    // The values pass through C varargs, so each has to match its specifier: a floating-point
    // value for %.2f, an int for %d.
    const auto formatted = [](const char* format, auto... values) {
        return QString::asprintf(format, values...).toStdString();
    };
    // The readout with the pointer on image pixel (20, 4), and that pixel's value.
    const auto readoutAt = [&] {
        LayOut(QSize(main.FrameWidth + 1, main.FrameWidth + 1));
        main.lbReadout->clear();
        // Scaling the image pixel to bitmap pixels keeps the pointer on column 20, row 4 even
        // where the rows are stretched differently from the columns.
        Hover(0, QPoint(qRound(20 * main.XScaleToBM), qRound(4 * main.YScaleToBM)));
        const int value = main.pImageBuf[0][static_cast<size_t>(4) * main.FrameWidth + 20];
        return std::make_pair(main.lbReadout->text().toStdString(), value);
    };

    main.cbImageMode->setCurrentIndex(imXTLineScan);
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    const double lineSeconds = main.Session().LineScanTime();
    // With a line time of zero each row would read T=0.00 and the comparison below would prove
    // nothing.
    ASSERT_GT(lineSeconds, 0.0);
    auto [text, value] = readoutAt();
    EXPECT_EQ(text,
              formatted("X=%.2f um, T=%.2f ms, I=%d", 20 * main.PixelsToMicronsX + main.Settings.LineScanPath.Left,
                        4 * lineSeconds * 1000.0, value));

    // The focus starts at 30 um, so row 4 at a spacing of 2.5 um lies at 30 + 4 * 2.5 = 40 um, the
    // depth expected below.
    main.edGotoZPosition->SetValue(30.0f);
    Click("bGotoZPosition");
    main.cbImageMode->setCurrentIndex(imXZ);
    main.edNumZSections->SetValue(10);
    main.ShowZSpacing(2.5);
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    std::tie(text, value) = readoutAt();
    EXPECT_EQ(text, formatted("X=%.2f um, Z=40.00 um, I=%d",
                              20 * main.PixelsToMicronsX + main.Settings.LineScanPath.Left, value));
}

TEST_F(DisplayPointerTest, HoverCursorShowsWhichEdgesCanBeGrabbed)
{
    StartWithTab();
    ShowRegion(QRect(QPoint(100, 100), QPoint(300, 300)));
    struct Case {
        QPoint pointer;
        Qt::CursorShape cursor;
    };
    // The edges lie at 100 and 300. A pointer 2 pixels off, at 98 or 302, grabs the edge, while 3
    // pixels off, at 97 or 303, does not. Within reach of two edges the cursor turns diagonal,
    // along the direction that corner moves.
    const Case cases[] = {
        {{98, 200}, Qt::SizeHorCursor},    {{97, 200}, Qt::CrossCursor}, // closer than 3 pixels
        {{302, 200}, Qt::SizeHorCursor},   {{303, 200}, Qt::CrossCursor},     {{200, 102}, Qt::SizeVerCursor},
        {{200, 298}, Qt::SizeVerCursor},   {{200, 200}, Qt::CrossCursor},     {{101, 101}, Qt::SizeFDiagCursor},
        {{299, 299}, Qt::SizeFDiagCursor}, {{299, 101}, Qt::SizeBDiagCursor}, {{101, 299}, Qt::SizeBDiagCursor},
        {{98, 97}, Qt::CrossCursor}, // beside the corner, outside both spans
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pointer.x() << "," << c.pointer.y());
        Hover(0, c.pointer);
        // The hover goes to channel 0 alone, yet the controls of the other channels have to take
        // the same cursor.
        for (int ch = 0; ch < MaxChannels; ++ch) EXPECT_EQ(ImageControl(ch)->cursor().shape(), c.cursor);
        EXPECT_TRUE(Main().UpdateDisplay);
    }
}

TEST_F(DisplayPointerTest, DraggedEdgesStopAtTheirLimits)
{
    StartWithTab();
    TMainFrm& main = Main();
    const QRect start(QPoint(100, 100), QPoint(300, 300));
    struct Case {
        const char* name;
        QPoint grab, dragTo;
        QRect result;
    };
    // The limits differ by side: left and top stop one pixel before the opposite edge, the right
    // edge may land on the left one, and the bottom stops one below the top. An edge moves by the
    // pointer's travel and does not jump to it: the corner grabbed at (101, 101) and dragged by
    // (+50, -40) goes from (100, 100) to (150, 60).
    const Case cases[] = {
        {"left past right stops one short of it", {100, 200}, {400, 200}, {QPoint(299, 100), QPoint(300, 300)}},
        {"left past the bitmap", {100, 200}, {-50, 200}, {QPoint(0, 100), QPoint(300, 300)}},
        {"right past left stops on it", {300, 200}, {50, 200}, {QPoint(100, 100), QPoint(100, 300)}},
        {"right past the bitmap", {300, 200}, {700, 200}, {QPoint(100, 100), QPoint(499, 300)}},
        {"top past bottom", {200, 100}, {200, 400}, {QPoint(100, 299), QPoint(300, 300)}},
        {"bottom past top stops one below it", {200, 300}, {200, 20}, {QPoint(100, 100), QPoint(300, 101)}},
        {"bottom past the bitmap", {200, 300}, {200, 900}, {QPoint(100, 100), QPoint(300, 499)}},
        {"top-left corner", {101, 101}, {151, 61}, {QPoint(150, 60), QPoint(300, 300)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowRegion(start);
        Hover(0, c.grab);
        const Qt::CursorShape resize = ImageControl(0)->cursor().shape();
        // Without an edge under the pointer the press would start a new region, and the rest of
        // the case would test something else.
        ASSERT_NE(resize, Qt::CrossCursor);
        Press(c.grab);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "grabbing an edge is no pan";
        DragTo(c.dragTo);
        EXPECT_EQ(main.SelectedRect, c.result);
        EXPECT_EQ(main.SelectedRectBM, c.result) << "bitmap pixels are image pixels here";
        EXPECT_EQ(ImageControl(0)->cursor().shape(), resize);
        Release(c.dragTo);
        EXPECT_EQ(main.SelectedRect, c.result);
        EXPECT_EQ(ImageControl(1)->cursor().shape(), resize);
    }
}

TEST_F(DisplayPointerTest, CtrlDragOrTheMiddleButtonPansTheMagnifiedViewWithinTheImage)
{
    StartWithTab();
    TMainFrm& main = Main();
    const struct {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
    } pans[] = {{Qt::LeftButton, Qt::ControlModifier}, {Qt::MiddleButton, Qt::NoModifier}};
    for (const auto& pan : pans) {
        SCOPED_TRACE(pan.button == Qt::MiddleButton ? "middle button" : "Ctrl+drag");
        View(2, {100, 100}); // 250 of the 500 image pixels across, 2 bitmap pixels each
        ASSERT_DOUBLE_EQ(main.XScaleToBM, 2.0);
        // The region covers the whole image, which puts its edges outside the magnified view, so
        // the press at (200, 200) cannot grab one.
        ShowRegion(QRect(QPoint(0, 0), QPoint(499, 499)));
        Hover(0, {200, 200});
        QTest::mousePress(ImageControl(0), pan.button, pan.modifiers, {200, 200});
        EXPECT_EQ(ScreenCursor(), Qt::PointingHandCursor);
        struct Case {
            QPoint dragTo;
            int xLeft, yTop;
        };
        // Each target counts from the press at (200, 200) and the origin 100, 100, not from the
        // previous drag. For 303 the travel of 103 bitmap pixels is 51.5 image pixels, rounded to
        // 52, hence 48. The far limit is 500 - 250 = 250.
        const Case cases[] = {
            {{300, 200}, 50, 100},   // 100 bitmap pixels right: 50 image pixels left
            {{301, 200}, 50, 100},   // 50.5 rounds to even
            {{303, 200}, 48, 100},   // 51.5 rounds to even
            {{500, 200}, 0, 100},    // not before the image's start
            {{-300, 200}, 250, 100}, // not beyond the image's far edge
            {{200, -100}, 100, 250}, {{200, 900}, 100, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.dragTo.x() << "," << c.dragTo.y());
            // The move carries no modifier, so the press alone decides that a Ctrl+drag pans.
            DragTo(c.dragTo);
            EXPECT_EQ(main.XLeft, c.xLeft);
            EXPECT_EQ(main.YTop, c.yTop);
            EXPECT_EQ(ImageControl(0)->cursor().shape(), Qt::PointingHandCursor);
        }
        EXPECT_EQ(main.SelectedRect, QRect(QPoint(0, 0), QPoint(499, 499))) << "panning leaves the region alone";
        // Released where the last drag ended, so the release itself moves nothing. The Release
        // helper would not do, as it knows only the plain left button.
        QTest::mouseRelease(ImageControl(0), pan.button, pan.modifiers, {200, 900});
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(ImageControl(0)->cursor().shape(), Qt::CrossCursor);
        Redraw();
        EXPECT_EQ(main.YTop, 0) << "the view stays where the drag left it";
        EXPECT_FALSE(main.ROIMode);
    }
}

TEST_F(DisplayPointerTest, APlainDragDrawsARegionShownAsDrawnAndAClickKeepsTheOldOne)
{
    StartWithTab();
    TMainFrm& main = Main();
    View(1, {0, 0});
    const QRect whole(QPoint(0, 0), QPoint(499, 499));
    ShowRegion(whole);
    EXPECT_TRUE(main.lbPointerHint->text().contains("Drag on the image: draw a zoom region"));
    Hover(0, {150, 160});
    Press({150, 160});
    EXPECT_TRUE(main.ROIMode);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "drawing a region is no pan";
    DragTo({50, 60});
    // Up and to the left: in order while it is drawn, so the outline is the region.
    EXPECT_EQ(main.SelectedRectBM, QRect(QPoint(50, 60), QPoint(150, 160)));
    // The corner fixed by the press stays at (150, 160) while the moving one is limited to the
    // image: -40 becomes 0 and 700 becomes 499.
    DragTo({-40, 700});
    EXPECT_EQ(main.SelectedRectBM, QRect(QPoint(0, 160), QPoint(150, 499))) << "kept on the image";
    DragTo({50, 60});
    Release({50, 60});
    EXPECT_FALSE(main.ROIMode);
    EXPECT_EQ(main.SelectedRect, QRect(QPoint(50, 60), QPoint(150, 160)));
    EXPECT_EQ(main.XLeft, 0) << "the view stays put";

    // A click on open ground draws nothing and keeps the region there was.
    Hover(0, {300, 300});
    // This point lies well outside the region just drawn, so the press starts a new region rather
    // than grabbing an edge. With no movement before the release, the old one has to survive.
    Press({300, 300});
    Release({300, 300});
    EXPECT_EQ(main.SelectedRect, QRect(QPoint(50, 60), QPoint(150, 160)));
}

TEST_F(DisplayPointerTest, DoubleClickAndDragDrawsARegion)
{
    StartWithTab();
    TMainFrm& main = Main();
    struct Case {
        const char* name;
        int magnification;
        QPoint origin, from, to;
        QRect region, regionBM;
    };
    // In the magnified case the image region is the bitmap position halved plus the origin: 50 / 2
    // + 100 = 125 and 60 / 2 + 40 = 70 for one corner, 76 + 100 = 176 and 80 + 40 = 120 for the
    // other.
    const Case cases[] = {
        {"down and right",
         1,
         {0, 0},
         {50, 60},
         {150, 160},
         {QPoint(50, 60), QPoint(150, 160)},
         {QPoint(50, 60), QPoint(150, 160)}},
        {"up and left is put in order",
         1,
         {0, 0},
         {150, 160},
         {50, 60},
         {QPoint(50, 60), QPoint(150, 160)},
         {QPoint(50, 60), QPoint(150, 160)}},
        // 75.5 rounds to 76
        {"magnified and panned",
         2,
         {100, 40},
         {50, 60},
         {151, 160},
         {QPoint(125, 70), QPoint(176, 120)},
         {QPoint(50, 60), QPoint(151, 160)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View(c.magnification, c.origin);
        ShowRegion(QRect(QPoint(0, 0), QPoint(499, 499)));
        // A user's double click begins with an ordinary click, so one is sent first. The flag is
        // cleared only after it, which leaves the redraw request checked below to the double
        // click.
        QTest::mousePress(ImageControl(0), Qt::LeftButton, {}, c.from);
        QTest::mouseRelease(ImageControl(0), Qt::LeftButton, {}, c.from);
        main.UpdateDisplay = false;
        QTest::mouseDClick(ImageControl(0), Qt::LeftButton, {}, c.from);
        EXPECT_TRUE(main.ROIMode);
        EXPECT_TRUE(main.UpdateDisplay);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "drawing a region is no pan";
        DragTo(c.to);
        EXPECT_EQ(main.XLeft, c.origin.x()) << "the view stays put";
        Release(c.to);
        EXPECT_FALSE(main.ROIMode);
        EXPECT_EQ(main.SelectedRect, c.region);
        EXPECT_EQ(main.SelectedRectBM, c.regionBM);
    }
}

} // namespace
