// Scan area, zoom and frame geometry: the stack of scan areas, the four scan
// commands, frame sizes per image mode, pixel sizes and the Z spacing.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "app/MainUnit.h"
#include "app/RegionRect.h"
#include "core/Rounding.h"
#include "core/ScanGeometry.h"
#include "devices/ZStageUnit.h"
#include "ui/UserPrompts.h"
#include "ui/ValidatedEdit.h"

// Turns a scan command into a pending scan. The click handlers pass a zoom code to StartNewScan,
// which picks the scan area, derives the frame size, pixel size and Z step from it, has the
// waveform built and leaves a request in ScanRequested. Pixel sizes and Z spacing come from
// ScanArea[iScanZoom], so they hold only for the zoom level they were computed at.
TImageMode TMainFrm::ImageMode() const
{
    // A combo box with nothing selected reports -1, which is taken as mode 0.
    return static_cast<TImageMode>(std::max(cbImageMode->currentIndex(), 0));
}

int TMainFrm::RoundedAverages() const
{
    return RoundHalfEven(edNumAverages->GetValue());
}

void TMainFrm::bScanFullClick() { StartNewScan(-2); }
void TMainFrm::bScanImageClick() { StartNewScan(0); }
void TMainFrm::bScanZoomOutClick() { StartNewScan(-1); }

void TMainFrm::bScanZoomInClick()
{
    Magnification = 1;
    StartNewScan(1);
}

void TMainFrm::RefreshPixelSize()
{
    // Needs FrameWidth and FrameHeightScale of the new frame: 100 um over 500 pixels gives 0.2 um
    // in X, and a height scale of 2 then gives 0.4 um in Y.
    PixelsToMicronsX = ScanArea[iScanZoom].Width / FrameWidth;
    PixelsToMicronsY = FrameHeightScale * PixelsToMicronsX;
}

void TMainFrm::StartNewScan(int iZoom)
{
    // Both refusals come before any state changes, so the image on show stays usable.
    if (!ZStageCanFollowScan(ImageMode())) return;
    if (UnsavedRawImage && !Prompts().AskYesNo("Current Image not saved! Do you want to overwrite image?")) return;
    NumAverages = 1;
    ClearAverage = true;
    rawSaveFailureReported_ = false;
    ScanFault.clear();
    SetScanButtonsIdle(false);
    bStopScan->setEnabled(false);
    const TImageMode mode = ImageMode();
    // EndOfFrame tests repeat before the stack branch, so a checked box would keep a stack from
    // advancing to its next section.
    if (mode == imXYZStack) ckRepeat->setChecked(false);
    SelectedRect = OrderedRegion(SelectedRect);
    SelectedRectBM = OrderedRegion(SelectedRectBM);

    FrameSizeRequest request;
    request.mode = mode;
    request.hiRes = rbHRScan->isChecked();
    request.fastFrameWidth = FastFrameWidth;
    request.fastFrameHeight = FastFrameHeight;
    request.hrFrameWidth = HRFrameWidth;
    request.lineScanLines = edLineScanFrameHeight->GetValue();
    request.numZSections = edNumZSections->GetValue();
    if (mode == imXY || mode == imXYZStack) {
        const ImageSelection selection{SelectedRect.left(), SelectedRect.top(), SelectedRect.right(),
                                       SelectedRect.bottom()};
        // The selection is in pixels of the frame on show, so this must run while FrameWidth,
        // FrameHeight and the pixel sizes still describe that frame.
        iScanZoom = ChangeZoomLevel(ScanArea, iScanZoom, iZoom, selection, FrameWidth, FrameHeight,
                                    PixelsToMicronsX, PixelsToMicronsY);
    }
    const FrameSize frame = ComputeFrameSize(request, ScanArea[iScanZoom]);
    FrameWidth = frame.width;
    FrameHeight = frame.height;
    FrameHeightScale = frame.heightScale;
    RefreshPixelSize();
    meStatus->clear();
    SetImagePanels();
    // QRect corners are inclusive, hence the -1 for a selection that covers the whole new frame.
    SelectedRect = QRect(QPoint(0, 0), QPoint(FrameWidth - 1, FrameHeight - 1));
    ZSection = 0;
    NumZSectionsAvailable = 0;
    // Recomputed because the zoom may have changed the area: 4 pixels at 100 um over 500 HR pixels
    // make a step of 0.8 um.
    ZStep = edNumPixelsPerZStep->GetValue() * ScanArea[iScanZoom].Width / HRFrameWidth;
    edMicronsPerZStep->SetValue(static_cast<float>(ZStep));
    NumZSections = RoundHalfEven(edNumZSections->GetValue());
    ZStartingPosition = ZStage->ZPosition;
    if (!CreateScanWaveform()) {
        SetScanButtonsIdle(true);
        return;
    }
    // The next timer tick counts this down to 0 and calls StartScan.
    ScanRequested = 1;
}

void TMainFrm::SetScanZoomToFullField()
{
    iScanZoom = 0;
    ScanArea[0] = FullFieldScanArea(FullFieldWidthMicrons);
    SelectedRect = QRect(QPoint(0, 0), QPoint(FrameWidth - 1, FrameHeight - 1));
    ConvertZSpacingFromPixels();
}

void TMainFrm::cbImageModeChange()
{
    ZStackGrp->hide();
    LineScanGrp->hide();
    const TImageMode mode = ImageMode();
    if (mode == imXYZStack || mode == imXZ) ZStackGrp->show();
    else if (mode == imXTLineScan) LineScanGrp->show();
}

void TMainFrm::rbFastScanClick() { rbHRScan->setChecked(false); }
void TMainFrm::rbHRScanClick() { rbFastScan->setChecked(false); }

void TMainFrm::ConvertZSpacingFromPixels()
{
    const double micronsPerPixel = ScanArea[iScanZoom].Width / HRFrameWidth;
    edMicronsPerZStep->SetValue(static_cast<float>(edNumPixelsPerZStep->GetValue() * micronsPerPixel));
}

void TMainFrm::ConvertZSpacingFromMicrons()
{
    const double micronsPerPixel = ScanArea[iScanZoom].Width / HRFrameWidth;
    // Spacing is kept to whole HR pixels, at least one. At 0.2 um per pixel, 0.65 um becomes 3
    // pixels and is shown as 0.6 um, while 0.05 um becomes 1 pixel.
    const int pixels = std::max(RoundHalfEven(edMicronsPerZStep->GetValue() / micronsPerPixel), 1);
    edNumPixelsPerZStep->SetValue(static_cast<float>(pixels));
    edMicronsPerZStep->SetValue(static_cast<float>(pixels * micronsPerPixel));
}

void TMainFrm::SetScanButtonsIdle(bool idle)
{
    for (QPushButton* button : {bScanImage, bScanZoomIn, bScanZoomOut, bScanFull}) button->setEnabled(idle);
}
