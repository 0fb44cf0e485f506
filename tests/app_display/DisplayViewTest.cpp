// What the image tabs show: bitmap sizes for the frame's physical aspect and
// the display magnification, the palette of every bitmap, the drawn picture
// with its region overlay, and the section scroll bar after a stack.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <string>

#include "gui/ImageControl.h"
#include "gui/MainUnit.h"
#include "core/RawSectionStore.h"
#include "tests/app_display/DisplayFixture.h"
#include "gui/ValidatedEdit.h"

namespace {
// QColor built from a QRgb ignores the alpha, so picture pixels and palette entries compare by
// red, green and blue alone.
QColor PixelColour(const QImage& picture, int x, int y) { return QColor(picture.pixel(x, y)); }
QColor PaletteColour(TPaletteType type, int index) { return QColor(PaletteColorTable(type)[index]); }
} // namespace

TEST_F(DisplayTest, BitmapsKeepTheFramesAspectAndMagnifyWithinTheTab)
{
    StartWithTab();
    TMainFrm& main = Main();
    struct Case {
        const char* name;
        int frameWidth, frameHeight;
        double heightScale;
        QSize tab, atX1, atX2;
        double xScaleAtX2;
        bool heightSetsSize; // which also forgets the lines shown so far
    };
    const Case cases[] = {
        // 599 x Round(599 x 1) would not fit 399 rows: the height sets the size.
        // X2 doubles the X1 scale, though the bitmap is held to the tab's width.
        {"tall: 500 x 100 lines of 5 pixels", 500, 100, 5.0, {600, 400}, {399, 399}, {599, 399}, 399.0 * 2 / 500, true},
        {"wide: 500 x 100 square pixels", 500, 100, 1.0, {600, 400}, {599, 120}, {599, 240}, 599.0 * 2 / 500, false},
        {"square on a square tab", 500, 500, 1.0, {501, 501}, {500, 500}, {500, 500}, 2.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main.FrameWidth = c.frameWidth;
        main.FrameHeight = c.frameHeight;
        main.FrameHeightScale = c.heightScale;
        for (int ch = 0; ch < main.NumPMTChannels; ++ch) Fill(ch, [](int, int) { return std::int16_t{100}; });
        main.Magnification = 1;
        main.LinesAvailableForDisplay = 7;
        LayOut(c.tab);
        EXPECT_EQ(main.BitMap[0].size(), c.atX1);
        EXPECT_EQ(main.BitMap[1].size(), c.atX1);
        EXPECT_TRUE(main.BitMap[2].isNull()) << "no bitmap for a channel not in use";
        EXPECT_DOUBLE_EQ(main.XScaleToBM, c.atX1.width() / double(c.frameWidth));
        EXPECT_DOUBLE_EQ(main.YScaleToBM, c.atX1.width() * c.heightScale / c.frameWidth);
        EXPECT_EQ(main.LinesAvailableForDisplay, c.heightSetsSize ? 0 : 7);

        main.UpdateDisplay = false;
        main.bZoomIn->click();
        EXPECT_EQ(main.Magnification, 2);
        EXPECT_EQ(main.BitMap[0].size(), c.atX2);
        EXPECT_DOUBLE_EQ(main.XScaleToBM, c.xScaleAtX2);
        EXPECT_DOUBLE_EQ(main.YScaleToBM, c.xScaleAtX2 * c.heightScale);
        Redraw();
        EXPECT_EQ(main.lbZoom->text(), "View X2");
        EXPECT_EQ(ImageControl(1)->size(), c.atX2);

        main.bZoomIn->click();
        EXPECT_EQ(main.Magnification, 4) << "each step doubles";
        EXPECT_DOUBLE_EQ(main.XScaleToBM, 2 * c.xScaleAtX2);
        main.bZoomOut->click();
        main.bZoomOut->click();
        main.bZoomOut->click();
        EXPECT_EQ(main.Magnification, 1) << "never below 1";
        EXPECT_EQ(main.BitMap[0].size(), c.atX1);
        Redraw();
        EXPECT_EQ(main.lbZoom->text(), "View X1");
    }
}

TEST_F(DisplayTest, PaletteChoiceColoursEveryBitmapAndTheRegionOverlay)
{
    StartWithTab();
    TMainFrm& main = Main();
    for (int ch = 0; ch < 2; ++ch) Fill(ch, [](int, int) { return std::int16_t{16384}; }); // index 133
    main.SelectedRect = QRect(QPoint(100, 100), QPoint(200, 200));
    // The handle at the middle of the top edge; a point of the line a line scan runs along.
    const QPoint inside(300, 300), handle(150, 100);
    const QPoint centreLine = main.ScanLineOnBitmap().center().toPoint();
    // Grey last, so that every choice is a change of the list.
    for (int item : {1, 2, 3, 4, 0}) {
        main.UpdateDisplay = false;
        main.cbPalette->setCurrentIndex(item);
        const auto type = static_cast<TPaletteType>(main.cbPalette->itemData(item).toInt());
        SCOPED_TRACE(main.cbPalette->itemText(item).toStdString());
        EXPECT_EQ(main.PaletteType, type);
        const auto table = PaletteColorTable(type);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(main.BitMap[ch].format(), QImage::Format_Indexed8);
            EXPECT_EQ(main.BitMap[ch].colorTable(), QList<QRgb>(table.begin(), table.end())) << "channel " << ch;
        }
        Redraw();
        const QColor region = type == palGrey ? QColor(Qt::red) : QColor(Qt::white);
        for (int ch = 0; ch < 2; ++ch) {
            const QImage& picture = ImageControl(ch)->Picture();
            ASSERT_EQ(picture.size(), QSize(500, 500));
            EXPECT_EQ(PixelColour(picture, inside.x(), inside.y()), PaletteColour(type, 133));
            EXPECT_EQ(PixelColour(picture, handle.x(), handle.y()), region);
            EXPECT_EQ(PixelColour(picture, 100, 125), region) << "the region's left edge";
            EXPECT_EQ(PixelColour(picture, centreLine.x(), centreLine.y()), QColor(Qt::red))
                << "the line scan's line is red in every palette";
        }
    }
    EXPECT_EQ(main.SelectedRectBM, QRect(QPoint(100, 100), QPoint(200, 200)));

    QImage none, colour(4, 4, QImage::Format_RGB32);
    TMainFrm::SetPalette(none, palRed);
    EXPECT_TRUE(none.isNull());
    TMainFrm::SetPalette(colour, palRed);
    EXPECT_EQ(colour.format(), QImage::Format_Indexed8);
    EXPECT_EQ(colour.colorTable()[200], PaletteColorTable(palRed)[200]);

    main.cbImageMode->setCurrentIndex(imXTLineScan);
    main.UpdateDisplay = true;
    Redraw();
    EXPECT_EQ(PixelColour(ImageControl(0)->Picture(), handle.x(), handle.y()), PaletteColour(palGrey, 133))
        << "line scans show no region";
}

TEST_F(DisplayTest, SectionBarAppearsAfterAStackAndLoadsTheChosenSection)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.edNumAverages->SetValue(1);
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    // The scan has ended and no handler ran since, so the flag is set by hand to get one more
    // drawing.
    main.UpdateDisplay = true;
    Redraw();
    EXPECT_EQ(main.NumZSectionsAvailable, 1);
    EXPECT_TRUE(main.ZSectionPanel->isHidden()) << "one section: nothing to page through";

    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(3);
    main.edNumPixelsPerZStep->SetValue(5);
    Click("bScanImage");
    while (main.NumZSectionsAvailable < 2 && main.Session().Scanning()) main.TimerTimer();
    // The loop above ends at the second section, or when the scan stops, so a failed scan cannot
    // hang the test. With two sections there, the panel is hidden because of the running scan and
    // not for want of sections.
    main.UpdateDisplay = true;
    Redraw();
    EXPECT_TRUE(main.ZSectionPanel->isHidden()) << "hidden while the scan runs";
    ASSERT_TRUE(RunUntilIdle());
    main.UpdateDisplay = true;
    Redraw();
    ASSERT_EQ(main.NumZSectionsAvailable, 3);
    EXPECT_FALSE(main.ZSectionPanel->isHidden());
    EXPECT_EQ(main.lbZSection->text(), "Section 1/3");
    // The bar counts from 0 and the label from 1, so the bar's last position, 2, is shown as
    // section 3.
    EXPECT_EQ(main.scZSection->maximum(), 2);

    RawSection first, last;
    std::string error;
    // Read straight from the raw file, so the buffers are compared with the stored sections and
    // not with what the display made of them.
    ASSERT_TRUE(LoadRawImage(main.Session().RawFileName(), 0, first, error)) << error;
    ASSERT_TRUE(LoadRawImage(main.Session().RawFileName(), 2, last, error)) << error;
    ASSERT_NE(first.Images[0], last.Images[0]) << "the sections differ, so a load shows";
    main.UpdateDisplay = false;
    main.scZSection->setValue(2);
    EXPECT_EQ(main.ZSection, 2);
    // No tick has run since the bar moved, so the handler itself must have loaded the section. The
    // label is checked after the redraw.
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(main.pImageBuf[ch], last.Images[ch]) << "channel " << ch;
    Redraw();
    EXPECT_EQ(main.lbZSection->text(), "Section 3/3");
}

// The view's magnification is told apart from the scan zoom by its words, and
// a magnified view has scroll bars that show and move the part of the image in
// view; its corner labels name that part, and keep naming the frame on show
// when the field is changed after it was scanned.
TEST_F(DisplayTest, MagnifiedViewScrollsAndItsCornersNameThePartInView)
{
    StartWithTab();
    TMainFrm& main = Main();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    main.SelectedRect = QRect(QPoint(100, 100), QPoint(350, 350)); // 400 to 1400 um each way
    Click("bScanZoomIn");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(main.bZoomIn->text(), "Magnify");
    EXPECT_FALSE(main.sbViewX->isEnabled()) << "the whole image is in view";
    main.bZoomIn->click();
    main.bZoomIn->click(); // X4: a quarter of each side in view
    Redraw();
    EXPECT_EQ(main.lbZoom->text(), "View X4");
    ASSERT_TRUE(main.sbViewX->isEnabled());
    EXPECT_EQ(main.sbViewX->pageStep(), 125);
    EXPECT_EQ(main.sbViewX->maximum(), 375);
    main.sbViewX->setValue(200);
    main.sbViewY->setValue(300);
    Redraw();
    EXPECT_EQ(main.XLeft, 200);
    EXPECT_EQ(main.YTop, 300);
    const QSize picture = main.Image[0]->Picture().size();
    // 2 um pixels from 400 um each way: columns 200 to 325, rows 300 to 425.
    const QStringList corners{"800.00,1000.00 um", "1050.00,1250.00 um"};
    EXPECT_EQ(main.CornerLabels(picture), corners);
    // The settings dialog halves the field, which empties the zoom stack: the
    // frame on show was scanned of the area before.
    main.Settings.FullFieldWidthMicrons = 1000;
    main.SetScanZoomToFullField();
    EXPECT_EQ(main.CornerLabels(picture), corners);
}
