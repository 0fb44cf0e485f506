// The view's magnification, apart from the scan zoom: "Magnify" and "Reduce"
// double or halve the size of the picture (the area scanned stays), the
// factor is shown as "View X..", and two scroll bars show which part of the
// image is in view and move it.
#include <QLabel>
#include <QScrollBar>
#include <algorithm>

#include "core/Rounding.h"
#include "gui/MainUnit.h"

namespace {
// The image pixels a bitmap extent shows at this scale, at most the frame's.
int PixelsInView(int bitmapExtent, double scaleToBM, int frameExtent)
{
    if (!(scaleToBM > 0.0)) return frameExtent;
    return std::clamp(RoundHalfEven(bitmapExtent / scaleToBM), 1, std::max(frameExtent, 1));
}

void ShowViewOnBar(QScrollBar* bar, int origin, int inView, int frameExtent)
{
    const QSignalBlocker quiet(bar);
    bar->setRange(0, std::max(frameExtent - inView, 0));
    bar->setPageStep(std::max(inView, 1));
    bar->setSingleStep(std::max(inView / 10, 1));
    bar->setValue(origin);
    bar->setEnabled(frameExtent > inView);
}
} // namespace

void TMainFrm::bZoomInClick()
{
    Magnification = std::min(Magnification * 2, MaxMagnification);
    FormResize();
}

void TMainFrm::bZoomOutClick()
{
    Magnification = std::max(Magnification / 2, 1);
    FormResize();
}

void TMainFrm::ShowViewMagnification()
{
    lbZoom->setText(QString::asprintf("View X%d", Magnification));
    const QSize bitmap = BitMap[0].isNull() ? QSize(1, 1) : BitMap[0].size();
    ShowViewOnBar(sbViewX, XLeft, PixelsInView(bitmap.width(), XScaleToBM, FrameWidth), FrameWidth);
    ShowViewOnBar(sbViewY, YTop, PixelsInView(bitmap.height(), YScaleToBM, FrameHeight), FrameHeight);
}

void TMainFrm::sbViewChange()
{
    XLeft = sbViewX->value();
    YTop = sbViewY->value();
    UpdateDisplay = true;
}
