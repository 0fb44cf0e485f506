// The live display: channel bitmaps through per-channel lookup tables and
// palettes, the contrast controls, the region overlay, display zoom and the
// section scroll bar.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <cmath>

#include "app/ImageControl.h"
#include "app/MainUnit.h"
#include "ui/RangeEdit.h"

namespace {
// In the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

QImage NewChannelBitmap(int width, int height, TPaletteType palette)
{
    // A QImage without width or height is null, and UpdateImage skips null bitmaps, so each side
    // is kept at 1 or more.
    QImage bitmap(std::max(width, 1), std::max(height, 1), QImage::Format_Indexed8);
    const auto table = PaletteColorTable(palette);
    bitmap.setColorTable(QList<QRgb>(table.begin(), table.end()));
    bitmap.fill(11); // black in every palette
    return bitmap;
}
} // namespace

int TMainFrm::ActiveChannel() const
{
    // currentIndex() is -1 when there is no page; the clamp keeps the result usable as an array
    // index.
    return std::clamp(ImagePage->currentIndex(), 0, MaxChannels - 1);
}

// Fits the frame into the tab page with its aspect kept, trying the full width first and falling
// back to the full height. A 512 x 512 frame with a height scale of 1 in a 500 x 400 area would
// need a height of 500, so it becomes 400 x 400. The old bitmaps are replaced by blank ones, which
// stay so until UpdateImage runs.
void TMainFrm::SetImagePanels()
{
    DisplayMaxWidth = std::max(TabImage[0]->width() - 1, 1);
    DisplayMaxHeight = std::max(TabImage[0]->height() - 1, 1);
    const double aspect = FrameHeight * FrameHeightScale / std::max(FrameWidth, 1);
    int width = DisplayMaxWidth;
    int height = RoundHalfEven(width * aspect);
    if (height > DisplayMaxHeight) {
        height = DisplayMaxHeight;
        width = std::min(RoundHalfEven(height / aspect), DisplayMaxWidth);
        LinesAvailableForDisplay = 0;
    }
    // Magnification enlarges the bitmap only up to the panel: 400 x 400 at 2 becomes 500 x 400 in
    // the same area, and the view origin then selects the part shown.
    width = std::min(width * Magnification, DisplayMaxWidth);
    height = std::min(height * Magnification, DisplayMaxHeight);
    for (int ch = 0; ch < MaxChannels; ++ch) {
        if (ch < NumPMTChannels) BitMap[ch] = NewChannelBitmap(width, height, PaletteType);
        else BitMap[ch] = QImage();
    }
    XScaleToBM = static_cast<double>(width) * Magnification / std::max(FrameWidth, 1);
    // Bitmap pixels per image pixel, taken from the width as in X, so that the two scales differ
    // only by FrameHeightScale. A width of 400 for 512 pixels at magnification 1 gives 0.78125 in
    // X.
    YScaleToBM = static_cast<double>(width) * Magnification * FrameHeightScale / std::max(FrameWidth, 1);
}

void TMainFrm::InitialiseImage()
{
    SetImagePanels();
    DisplayGrp->setTitle(" Contrast ");
    const int ch = ActiveChannel();
    SetDisplayIntensityRange(GreyLo[ch], GreyHi[ch]);
    // The controls show the active channel alone, but each channel has its own range and needs its
    // table rebuilt.
    for (int c = 0; c < MaxChannels; ++c) UpdateLUT(c, ADCMaxValue);
}

void TMainFrm::UpdateLUT(int ch, int GreyMax)
{
    ::UpdateLUT(LUT[ch], GreyLo[ch], GreyHi[ch], GreyMax);
}

void TMainFrm::UpdateImage()
{
    // While a scan runs, only the rows reported as available are drawn.
    const int rowLimit = ScanningInProgress ? LinesAvailableForDisplay : FrameHeight;
    for (int ch = 0; ch < MaxChannels; ++ch) {
        if (pImageBuf[ch].empty() || BitMap[ch].isNull()) continue;
        QImage& bitmap = BitMap[ch];
        // The origin is clamped again at each redraw because a resize, a zoom or a newly loaded
        // frame size may have left it out of range.
        XLeft = ClampViewOrigin(XLeft, bitmap.width(), XScaleToBM, FrameWidth);
        YTop = ClampViewOrigin(YTop, bitmap.height(), YScaleToBM, FrameHeight);
        const ImageWindow image{pImageBuf[ch].data(), FrameWidth, FrameHeight, rowLimit};
        const BitmapWindow window{bitmap.bits(), bitmap.bytesPerLine(), bitmap.width(), bitmap.height(),
                                  XLeft, YTop, XScaleToBM, YScaleToBM};
        MapImageToBitmap(image, LUT[ch], window);
        // QPainter cannot draw on an indexed image, and working on a copy keeps the overlay out of
        // the channel bitmap.
        QImage picture = bitmap.convertToFormat(QImage::Format_RGB32);
        const TImageMode mode = ImageMode();
        if (mode == imXY || mode == imXYZStack) DrawOverlay(picture);
        Image[ch]->SetPicture(picture);
    }
    lbZoom->setText(QString::asprintf("Zoom (X%d)", Magnification));
    ShowSectionPanel();
}

void TMainFrm::ShowSectionPanel()
{
    // The panel needs at least two stored sections and stays hidden while the stop button is
    // enabled.
    if (NumZSectionsAvailable < 2 || bStopScan->isEnabled()) {
        ZSectionPanel->hide();
        return;
    }
    ZSectionPanel->show();
    lbZSection->setText(QString::asprintf("Section %d/%d", ZSection + 1, NumZSectionsAvailable));
}

void TMainFrm::DrawOverlay(QImage& picture) const
{
    const QColor colour = PaletteType == palGrey ? Qt::red : Qt::white;
    QPainter painter(&picture);
    // Image coordinates become bitmap coordinates by taking off the view origin and scaling: with
    // XLeft 20 and a scale of 0.5, column 100 lands at 40.
    const int left = RoundHalfEven((SelectedRect.left() - XLeft) * XScaleToBM);
    const int top = RoundHalfEven((SelectedRect.top() - YTop) * YScaleToBM);
    const int right = RoundHalfEven((SelectedRect.right() - XLeft) * XScaleToBM);
    const int bottom = RoundHalfEven((SelectedRect.bottom() - YTop) * YScaleToBM);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(left, top), QPoint(right, bottom)));
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    for (const QPoint& handle : {QPoint(left, top), QPoint(midX, top), QPoint(right, top), QPoint(right, midY),
                                 QPoint(right, bottom), QPoint(midX, bottom), QPoint(left, bottom),
                                 QPoint(left, midY)}) {
        // Both corners count, so each handle is 9 pixels square and centred on its point.
        painter.fillRect(QRect(handle - QPoint(4, 4), handle + QPoint(4, 4)), colour);
    }
    painter.setPen(QPen(Qt::red, 2));
    const int centreY =
        RoundHalfEven(((SelectedRect.top() + SelectedRect.bottom()) * 0.5 - YTop + 1) * YScaleToBM);
    painter.drawLine(0, centreY, picture.width(), centreY);
    const TScanArea& area = ScanArea[iScanZoom];
    const QString topLeft = QString::asprintf("%.2f,%.2f um", XLeft * PixelsToMicronsX + area.Left,
                                              YTop * PixelsToMicronsY + area.Top);
    const QString bottomRight =
        QString::asprintf("%.2f,%.2f um", (XLeft + picture.width() / XScaleToBM) * PixelsToMicronsX + area.Left,
                          (YTop + picture.height() / YScaleToBM) * PixelsToMicronsY + area.Top);
    painter.setFont(QFont("Arial", 8));
    painter.setPen(Qt::red);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
    painter.drawText(QRect(0, 0, picture.width(), picture.height()), Qt::AlignLeft | Qt::AlignTop, topLeft);
    painter.drawText(QRect(0, 0, picture.width() - 1, picture.height() - 1), Qt::AlignRight | Qt::AlignBottom,
                     bottomRight);
}

// Only shows a range; GreyLo, GreyHi and the lookup tables are left to the caller.
void TMainFrm::SetDisplayIntensityRange(int LoValue, int HiValue)
{
    edDisplayIntensityRange->SetLoValue(static_cast<float>(LoValue));
    edDisplayIntensityRange->SetHiValue(static_cast<float>(HiValue));
    const SliderPositions sliders = SliderPositionsForRange({LoValue, HiValue}, ADCMaxValue);
    for (QScrollBar* bar : {sbContrast, sbBrightness}) {
        // With signals on, setting the sliders here would look like a move by the user and could
        // feed a half-updated pair back through sbContrastChange.
        bar->blockSignals(true);
        bar->setRange(0, std::max(ADCMaxValue, 1));
    }
    sbBrightness->setValue(sliders.Brightness);
    sbContrast->setValue(sliders.Contrast);
    for (QScrollBar* bar : {sbContrast, sbBrightness}) bar->blockSignals(false);
}

void TMainFrm::StoreDisplayRange(int lo, int hi)
{
    // Equal limits are widened before the table is built, and the widened pair goes back to the
    // controls, so they show the range in use.
    const DisplayRange range = WidenEqualRange({lo, hi});
    const int ch = ActiveChannel();
    GreyLo[ch] = range.Lo;
    GreyHi[ch] = range.Hi;
    UpdateLUT(ch, ADCMaxValue);
    SetDisplayIntensityRange(GreyLo[ch], GreyHi[ch]);
    UpdateDisplay = true;
}

void TMainFrm::bFullScaleClick()
{
    edDisplayIntensityRange->SetLoValue(0);
    edDisplayIntensityRange->SetHiValue(static_cast<float>(ADCMaxValue));
    const int ch = ActiveChannel();
    // The stored range is what the edit gives back, not the numbers put into it.
    GreyLo[ch] = RoundHalfEven(edDisplayIntensityRange->GetLoValue());
    GreyHi[ch] = RoundHalfEven(edDisplayIntensityRange->GetHiValue());
    UpdateLUT(ch, ADCMaxValue);
    SetDisplayIntensityRange(GreyLo[ch], GreyHi[ch]);
    UpdateDisplay = true;
}

void TMainFrm::edDisplayIntensityRangeKeyPress()
{
    StoreDisplayRange(RoundHalfEven(edDisplayIntensityRange->GetLoValue()),
                      RoundHalfEven(edDisplayIntensityRange->GetHiValue()));
}

void TMainFrm::sbContrastChange()
{
    // Slider changes count only while page 1 of ContrastPage is showing; otherwise they would
    // replace a range set another way.
    if (ContrastPage->currentIndex() != 1) return;
    const DisplayRange range =
        RangeFromSliders({sbBrightness->value(), sbContrast->value()}, 0, ADCMaxValue);
    edDisplayIntensityRange->SetLoValue(static_cast<float>(range.Lo));
    edDisplayIntensityRange->SetHiValue(static_cast<float>(range.Hi));
    StoreDisplayRange(RoundHalfEven(edDisplayIntensityRange->GetLoValue()),
                      RoundHalfEven(edDisplayIntensityRange->GetHiValue()));
}

void TMainFrm::bMaxContrastClick()
{
    const int ch = ActiveChannel();
    if (!pImageBuf[ch].empty()) {
        // Starts from the current range and is stored only on success, so an empty buffer or a
        // failed calculation leaves the old limits in place.
        DisplayRange range{GreyLo[ch], GreyHi[ch]};
        const ContrastOptions options{ckContrast6SDOnly->isChecked(), ckAutoOptimise->isChecked()};
        if (CalculateMaxContrast(pImageBuf[ch].data(), FrameWidth, FrameHeight, ADCMaxValue, options, range)) {
            GreyLo[ch] = range.Lo;
            GreyHi[ch] = range.Hi;
            UpdateLUT(ch, ADCMaxValue);
        }
    }
    SetDisplayIntensityRange(GreyLo[ch], GreyHi[ch]);
    UpdateDisplay = true;
}

void TMainFrm::cbPaletteChange()
{
    // The palette comes from the entry's data, so the order of the list does not matter.
    PaletteType = static_cast<TPaletteType>(cbPalette->currentData().toInt());
    const auto table = PaletteColorTable(PaletteType);
    for (QImage& bitmap : BitMap) {
        // The bitmaps hold palette indices, so a new colour table recolours them without mapping
        // the image again.
        if (!bitmap.isNull()) bitmap.setColorTable(QList<QRgb>(table.begin(), table.end()));
    }
    UpdateDisplay = true;
}

void TMainFrm::bZoomInClick()
{
    ++Magnification;
    FormResize();
}

void TMainFrm::bZoomOutClick()
{
    // Never falls below 1, since 0 would make both display scales zero.
    Magnification = std::max(Magnification - 1, 1);
    FormResize();
}

void TMainFrm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Resize events that arrive before shown_ is set are ignored.
    if (shown_) FormResize();
}

void TMainFrm::FormResize()
{
    SetImagePanels();
    UpdateDisplay = true;
}

void TMainFrm::scZSectionChange()
{
    ZSection = scZSection->value();
    // LoadRawImage replaces the image buffers and frame size, which a running scan is still
    // filling and using.
    if (bStopScan->isEnabled()) return;
    LoadRawImage(RawImagesFileName, ZSection);
    UpdateDisplay = true;
}
