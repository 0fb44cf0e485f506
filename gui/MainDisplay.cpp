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

#include "gui/ImageControl.h"
#include "gui/MainUnit.h"
#include "core/DisplayShrink.h"
#include "core/Rounding.h"
#include "gui/RangeEdit.h"

namespace {
QList<QRgb> ColourTable(TPaletteType palette)
{
    const auto table = PaletteColorTable(palette);
    return QList<QRgb>(table.begin(), table.end());
}

QImage NewChannelBitmap(QSize size, TPaletteType palette)
{
    QImage bitmap(size.expandedTo(QSize(1, 1)), QImage::Format_Indexed8);
    TMainFrm::SetPalette(bitmap, palette);
    bitmap.fill(PaletteBlackIndex);
    return bitmap;
}

struct BitmapSize {
    QSize Size;
    int FitWidth = 1;            // the width at X1: every magnification is a multiple of it
    bool TallerThanRoom = false; // the frame's height set the size
};

// The largest bitmap of the frame's physical aspect that fits the room, then
// magnified, each side at most the room's.
BitmapSize ChannelBitmapSize(QSize room, int frameWidth, int frameHeight, double frameHeightScale, int magnification)
{
    const double aspect = frameHeight * frameHeightScale / std::max(frameWidth, 1);
    BitmapSize result;
    int width = room.width();
    int height = RoundHalfEven(width * aspect);
    if (height > room.height()) {
        height = room.height();
        width = std::min(RoundHalfEven(height / aspect), room.width());
        result.TallerThanRoom = true;
    }
    result.FitWidth = std::max(width, 1);
    result.Size = QSize(std::min(width * magnification, room.width()), std::min(height * magnification, room.height()));
    return result;
}
} // namespace

void TMainFrm::SetPalette(QImage& BitMap, TPaletteType PaletteType)
{
    if (BitMap.isNull()) return;
    const QList<QRgb> colours = ColourTable(PaletteType);
    if (BitMap.format() != QImage::Format_Indexed8) BitMap = BitMap.convertToFormat(QImage::Format_Indexed8, colours);
    BitMap.setColorTable(colours);
}

int TMainFrm::ActiveChannel() const
{
    // The merged view shows every channel; the contrast controls stay with the
    // channel tab shown last.
    const int index = ImagePage->currentIndex();
    return std::clamp(index >= 0 && index < MaxChannels ? index : lastChannelTab_, 0, MaxChannels - 1);
}

void TMainFrm::SetImagePanels()
{
    // Every tab has the same room; the page on show is the one the layout
    // keeps up to date (hidden pages keep their old size).
    const QWidget* page = ImagePage->currentWidget() != nullptr ? ImagePage->currentWidget() : TabImage[0];
    DisplayMaxWidth = std::max(page->width() - 1, 1);
    DisplayMaxHeight = std::max(page->height() - 1, 1);
    Magnification = std::max(Magnification, 1);
    const BitmapSize bitmap = ChannelBitmapSize(QSize(DisplayMaxWidth, DisplayMaxHeight), FrameWidth, FrameHeight,
                                                FrameHeightScale, Magnification);
    if (bitmap.TallerThanRoom) LinesAvailableForDisplay = 0;
    bitmapsRenewed_ = true;
    for (int ch = 0; ch < MaxChannels; ++ch) {
        if (ch < NumPMTChannels) {
            BitMap[ch] = NewChannelBitmap(bitmap.Size, PaletteType);
            Image[ch]->setFixedSize(BitMap[0].size());
        } else {
            BitMap[ch] = QImage();
        }
    }
    // Scaled from the X1 size, not from the bitmap (limited to the room), so
    // that each zoom step doubles what is shown.
    const double perImagePixel = static_cast<double>(bitmap.FitWidth) * Magnification / std::max(FrameWidth, 1);
    XScaleToBM = perImagePixel;
    YScaleToBM = perImagePixel * FrameHeightScale;
}

void TMainFrm::InitialiseImage()
{
    SetImagePanels();
    DisplayGrp->setTitle(" Contrast ");
    const int ch = ActiveChannel();
    SetDisplayIntensityRange(GreyLo[ch], GreyHi[ch]);
    for (QImage& bitmap : BitMap) SetPalette(bitmap, PaletteType);
    for (int c = 0; c < MaxChannels; ++c) UpdateLUT(c, ADCMaxValue);
}

void TMainFrm::UpdateLUT(int ch, int GreyMax)
{
    ::UpdateLUT(LUT[ch], GreyLo[ch], GreyHi[ch], GreyMax);
    drawnSaturation_ = CurrentSaturationLevels();
    DrawnLUT[ch] = LUT[ch];
    MarkSaturatedInLUT(DrawnLUT[ch], drawnSaturation_);
}

void TMainFrm::UpdateImage()
{
    const int rowLimit = session_.Scanning() ? LinesAvailableForDisplay : FrameHeight;
    const TImageMode mode = ImageMode();
    // The overlay belongs on a frame of the specimen's plane (or the blank
    // frame before the first scan): the region a zoom scans into, the line a
    // line scan runs along.
    const bool overlay = PlaneOnShow() && (TraitsOf(mode).Zoomable || TraitsOf(mode).ScansOneLine);
    const std::size_t framePixels = static_cast<std::size_t>(std::max(FrameWidth, 0)) * std::max(FrameHeight, 0);
    // The inversion or the board may have changed what counts as saturated.
    if (CurrentSaturationLevels() != drawnSaturation_)
        for (int c = 0; c < MaxChannels; ++c) UpdateLUT(c, ADCMaxValue);
    const bool merged = MergedViewOnShow();
    // While a scan runs, only what it acquired since the last redraw changed;
    // anything else (a loaded section, a stopped scan) redraws every row.
    RowBands changed = session_.TakeChangedRows();
    if (!session_.Active() || bitmapsRenewed_) changed = AllRows;
    bitmapsRenewed_ = false;
    LastRedrawnRows = {};
    for (int ch = 0; ch < MaxChannels; ++ch) {
        // A buffer shorter than the frame would be read past its end.
        if (pImageBuf[ch].empty() || pImageBuf[ch].size() < framePixels || BitMap[ch].isNull()) {
            drawnDisplay_[ch].Valid = false;
            continue;
        }
        QImage& bitmap = BitMap[ch];
        XLeft = ClampViewOrigin(XLeft, bitmap.width(), XScaleToBM, FrameWidth);
        YTop = ClampViewOrigin(YTop, bitmap.height(), YScaleToBM, FrameHeight);
        const ImageWindow image{pImageBuf[ch].data(), FrameWidth, FrameHeight, rowLimit};
        const BitmapWindow window{
            bitmap.bits(), bitmap.bytesPerLine(), bitmap.width(), bitmap.height(), XLeft, YTop, XScaleToBM, YScaleToBM};
        // A frame larger than its bitmap is averaged down, never sampled.
        const DisplayView view{image.Pixels, FrameWidth,  FrameHeight, window.Width,     window.Height,
                               XLeft,        YTop,        XScaleToBM,  YScaleToBM,       drawnSaturation_};
        RowBands rows = AllRows;
        if (ShrinksImage(window)) {
            rows = RowsToRedraw(drawnDisplay_[ch], view, DrawnLUT[ch], rowLimit, changed);
            ShrinkImageRowsToBitmap(image, DrawnLUT[ch], window, rows, &drawnSaturation_);
        } else {
            MapImageToBitmap(image, DrawnLUT[ch], window);
        }
        NoteDrawn(drawnDisplay_[ch], view, DrawnLUT[ch], rowLimit);
        const RowBand redrawn = rows.Hull();
        LastRedrawnRows.Include({std::max(redrawn.First, 0), std::min(redrawn.End, FrameHeight)});
        if (merged) continue; // the channels are drawn together below
        if (!overlay && !ckScaleBar->isChecked()) {
            Image[ch]->SetPicture(bitmap);
            continue;
        }
        // The overlay is drawn on a colour copy: a painter cannot draw on an
        // indexed bitmap, and the bitmap keeps the rows not yet acquired.
        QImage picture = bitmap.convertToFormat(QImage::Format_RGB32);
        if (overlay) {
            SelectedRectBM = RegionOnBitmap();
            DrawOverlay(picture);
        }
        DrawScaleBar(picture);
        Image[ch]->SetPicture(picture);
    }
    if (merged) DrawMergedView(overlay);
    ShowHistogramAndSaturation(rowLimit, changed);
    ShowViewMagnification();
    ShowSectionPanel();
}

void TMainFrm::ShowSectionPanel()
{
    if (NumZSectionsAvailable < 2 || session_.Active()) {
        ZSectionPanel->hide();
        return;
    }
    ZSectionPanel->show();
    lbZSection->setText(QString::asprintf("Section %d/%d", ZSection + 1, NumZSectionsAvailable));
}

void TMainFrm::DrawRegion(QPainter& painter, const QColor& colour) const
{
    const int left = SelectedRectBM.left(), top = SelectedRectBM.top();
    const int right = SelectedRectBM.right(), bottom = SelectedRectBM.bottom();
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    // The outline runs through the corner points themselves.
    painter.drawRect(left, top, right - left, bottom - top);
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    for (const QPoint& handle :
         {QPoint(left, top), QPoint(midX, top), QPoint(right, top), QPoint(right, midY), QPoint(right, bottom),
          QPoint(midX, bottom), QPoint(left, bottom), QPoint(left, midY)}) {
        painter.fillRect(QRect(handle - QPoint(4, 4), handle + QPoint(4, 4)), colour);
    }
}

QRect TMainFrm::RegionOnBitmap() const
{
    return QRect(QPoint(RoundHalfEven((SelectedRect.left() - XLeft) * XScaleToBM),
                        RoundHalfEven((SelectedRect.top() - YTop) * YScaleToBM)),
                 QPoint(RoundHalfEven((SelectedRect.right() - XLeft) * XScaleToBM),
                        RoundHalfEven((SelectedRect.bottom() - YTop) * YScaleToBM)));
}

// Where the view's corners lie on the specimen: the frame on show keeps the
// area it was scanned of, whatever the zoom stack or the field do since.
QStringList TMainFrm::CornerLabels(QSize picture) const
{
    const QPointF topLeft = BitmapToMicrons({0, 0});
    const QPointF bottomRight = BitmapToMicrons({double(picture.width()), double(picture.height())});
    return {QString::asprintf("%.2f,%.2f um", topLeft.x(), topLeft.y()),
            QString::asprintf("%.2f,%.2f um", bottomRight.x(), bottomRight.y())};
}

void TMainFrm::DrawOverlay(QImage& picture) const
{
    const QColor colour = PaletteType == palGrey ? Qt::red : Qt::white;
    QPainter painter(&picture);
    if (TraitsOf(ImageMode()).Zoomable) DrawRegion(painter, colour);
    DrawScanLine(painter);
    const QStringList corners = CornerLabels(picture.size());
    const QString &topLeft = corners[0], &bottomRight = corners[1];
    painter.setFont(QFont("Arial", 8));
    painter.setPen(Qt::red);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
    painter.drawText(QRect(0, 0, picture.width(), picture.height()), Qt::AlignLeft | Qt::AlignTop, topLeft);
    painter.drawText(QRect(0, 0, picture.width() - 1, picture.height() - 1), Qt::AlignRight | Qt::AlignBottom,
                     bottomRight);
}

void TMainFrm::SetDisplayIntensityRange(int LoValue, int HiValue)
{
    edDisplayIntensityRange->SetLoValue(static_cast<float>(LoValue));
    edDisplayIntensityRange->SetHiValue(static_cast<float>(HiValue));
    const SliderPositions sliders = SliderPositionsForRange({LoValue, HiValue}, ADCMaxValue);
    // The bars span the device's whole intensity range; their steps keep the
    // proportions of a 0..100 bar (1 and 10 positions).
    const int barMax = std::max(ADCMaxValue, 1);
    for (QScrollBar* bar : {sbContrast, sbBrightness}) {
        bar->blockSignals(true);
        bar->setRange(0, barMax);
        bar->setSingleStep(std::max(barMax / 100, 1));
        bar->setPageStep(std::max(barMax / 10, 1));
    }
    sbBrightness->setValue(sliders.Brightness);
    sbContrast->setValue(sliders.Contrast);
    for (QScrollBar* bar : {sbContrast, sbBrightness}) bar->blockSignals(false);
}

void TMainFrm::StoreDisplayRange(int lo, int hi)
{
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
    if (ContrastPage->currentIndex() != 1) return;
    const DisplayRange range = RangeFromSliders({sbBrightness->value(), sbContrast->value()}, ADCMaxValue, 0, ADCMaxValue);
    edDisplayIntensityRange->SetLoValue(static_cast<float>(range.Lo));
    edDisplayIntensityRange->SetHiValue(static_cast<float>(range.Hi));
    StoreDisplayRange(RoundHalfEven(edDisplayIntensityRange->GetLoValue()),
                      RoundHalfEven(edDisplayIntensityRange->GetHiValue()));
}

void TMainFrm::FitDisplayRangeToImage(int ch)
{
    const std::size_t framePixels = static_cast<std::size_t>(std::max(FrameWidth, 0)) * std::max(FrameHeight, 0);
    if (pImageBuf[ch].empty() || pImageBuf[ch].size() < framePixels) return;
    DisplayRange range{GreyLo[ch], GreyHi[ch]};
    const ContrastOptions options{ckContrast6SDOnly->isChecked(), ckAutoOptimise->isChecked()};
    if (!CalculateMaxContrast(pImageBuf[ch].data(), FrameWidth, FrameHeight, ADCMaxValue, options, range)) return;
    GreyLo[ch] = range.Lo;
    GreyHi[ch] = range.Hi;
    UpdateLUT(ch, ADCMaxValue);
}

void TMainFrm::bMaxContrastClick()
{
    const int ch = ActiveChannel();
    FitDisplayRangeToImage(ch);
    SetDisplayIntensityRange(GreyLo[ch], GreyHi[ch]);
    UpdateDisplay = true;
}

void TMainFrm::AutoAdjustDisplayRanges()
{
    // Every channel, so a tab chosen later shows its own frame well too.
    for (int ch = 0; ch < NumPMTChannels; ++ch) FitDisplayRangeToImage(ch);
    const int ch = ActiveChannel();
    SetDisplayIntensityRange(GreyLo[ch], GreyHi[ch]);
    UpdateDisplay = true;
}

void TMainFrm::cbPaletteChange()
{
    PaletteType = static_cast<TPaletteType>(cbPalette->currentData().toInt());
    for (QImage& bitmap : BitMap) SetPalette(bitmap, PaletteType);
    UpdateDisplay = true;
}

void TMainFrm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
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
    if (session_.Active()) return;
    LoadRawImage(ZSection);
    UpdateDisplay = true;
}
