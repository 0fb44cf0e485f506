// Scan area, zoom and frame geometry: the stack of scan areas, the four scan
// commands, frame sizes per image mode, pixel sizes and the Z spacing.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <algorithm>

#include "daq/LabIOUnit.h"
#include "daq/nidaqmxlib.h"
#include "gui/MainUnit.h"
#include "gui/RegionRect.h"
#include "core/Rounding.h"
#include "core/ScanGeometry.h"
#include "core/UnexportedSections.h"
#include "core/ZStep.h"
#include "gui/UserPrompts.h"
#include "gui/ValidatedEdit.h"

namespace {

// What a scan without a board needs the user to know: what was tried, and
// the simulated microscope as the way to try the program without one.
QString NoBoardMessage(const TLabIO& labIO)
{
    const std::string configured = NIDAQmxLibraryPath();
    const QString library = QString::fromStdString(configured.empty() ? NIDAQmxLibraryFileName() : configured);
    const QString found = labIO.LibraryLoaded ? "The DAQmx library " + library + " lists no acquisition device."
                                              : "No acquisition board library was found (tried " + library + ").";
    return found + " Start the program with --simulate to scan the simulated microscope, or name the board's "
                   "library with --daq-library PATH.";
}

} // namespace

TImageMode TMainFrm::ImageMode() const { return static_cast<TImageMode>(std::max(cbImageMode->currentIndex(), 0)); }

void TMainFrm::bScanFullClick() { StartNewScan(ZoomAction::FullField); }
void TMainFrm::bScanImageClick() { StartNewScan(ZoomAction::SameArea); }
void TMainFrm::bScanZoomOutClick() { StartNewScan(ZoomAction::ZoomOut); }

void TMainFrm::bScanZoomInClick()
{
    // The region is the whole frame until one is drawn: "+" would scan the same area again.
    const QRect region = OrderedRegion(SelectedRect);
    if (region.left() <= 0 && region.top() <= 0 && region.right() >= FrameWidth - 1 &&
        region.bottom() >= FrameHeight - 1) {
        statusBar()->showMessage("No zoom region: drag on the image to draw one, then press + to scan it");
        return;
    }
    Magnification = 1;
    StartNewScan(ZoomAction::ZoomIn);
}

bool TMainFrm::UserAgreesToReplaceLastScan(bool& holdsUnexported)
{
    // The raw file holding the only copy of a failed export is asked about on
    // its own: it matters for a fast image too, and after a restart.
    std::string unexported;
    holdsUnexported = HoldsUnexported(session_.RawFileName(), unexported);
    if (holdsUnexported) {
        const std::string question =
            UnexportedWarning(session_.RawFileName(), unexported) + ". Do you want to overwrite it?";
        if (!Prompts().AskYesNo(QString::fromStdString(question))) return false;
    } else if (UnsavedRawImage) {
        // Going on is the usual wish: Yes is the default, and the image can be saved first.
        switch (Prompts().AskReplaceOrSaveFirst("Current Image not saved! Do you want to overwrite image?")) {
        case UserPrompts::ReplaceAnswer::Replace: break;
        case UserPrompts::ReplaceAnswer::SaveFirst:
            if (!SaveImage(false)) return false; // not saved (cancelled or failed): the image stays
            break;
        case UserPrompts::ReplaceAnswer::Cancel: return false;
        }
    }
    return true;
}

void TMainFrm::StartNewScan(ZoomAction zoom)
{
    if (!LabIO->LibraryLoaded || LabIO->NumDevices < 1) {
        Prompts().ShowMessage(NoBoardMessage(*LabIO));
        return;
    }
    const TImageMode mode = ImageMode();
    std::string refusal;
    if (!session_.FocusCanFollow(mode, refusal)) {
        Prompts().ShowMessage(QString::fromStdString(refusal));
        return;
    }
    bool holdsUnexported = false;
    if (!UserAgreesToReplaceLastScan(holdsUnexported)) return;
    if (!TraitsOf(mode).Repeatable) ckRepeat->setChecked(false);
    SelectedRect = OrderedRegion(SelectedRect);
    SelectedRectBM = OrderedRegion(SelectedRectBM);
    ScanRequest request;
    request.Mode = mode;
    request.HiRes = rbHRScan->isChecked();
    request.Zoom = zoom;
    request.Selection = {SelectedRect.left(), SelectedRect.top(), SelectedRect.right(), SelectedRect.bottom()};
    request.NumAverages = edNumAverages->GetValue();
    request.Repeat = ckRepeat->isChecked();
    request.ReplaceUnexported = holdsUnexported; // the user has just agreed
    remoteScan_ = false;
    if (!BeginScan(request, refusal)) Prompts().ShowMessage(QString::fromStdString(refusal));
}

bool TMainFrm::BeginScan(const ScanRequest& request, std::string& refusal)
{
    ScanFault.clear();
    SetScanButtonsIdle(false);
    bStopScan->setEnabled(false);
    meStatus->clear();
    // What the last scan's end said stays until now; a client's scan is marked as such.
    if (remoteScan_)
        statusBar()->showMessage("Remote scan: started by a client");
    else
        statusBar()->clearMessage();
    session_.SetAutoAlign(ckAutoAlign->isChecked(), ActiveChannel());
    if (!session_.Start(CurrentSettings(), request, refusal)) {
        SetScanButtonsIdle(true);
        return false;
    }
    ShowScanState();
    if (TraitsOf(request.Mode).Zoomable && request.Zoom != ZoomAction::SameArea) KeepScanLineOnShow();
    SetImagePanels();
    SelectedRect = QRect(QPoint(0, 0), QPoint(FrameWidth - 1, FrameHeight - 1));
    edMicronsPerZStep->SetValue(static_cast<float>(ZStep));
    UpdateDisplay = true;
    // The frame starts at the next tick: that tick comes at once, so the first
    // lines show a tick after the click instead of up to two.
    TickNow();
    return true;
}

void TMainFrm::RefreshPixelSize()
{
    PixelsToMicronsX = ShownArea.Width / FrameWidth;
    PixelsToMicronsY = FrameHeightScale * PixelsToMicronsX;
}

void TMainFrm::SetScanZoomToFullField()
{
    session_.ResetZoom(Settings.FullFieldWidthMicrons);
    iScanZoom = 0;
    ScanArea[0] = FullFieldScanArea(Settings.FullFieldWidthMicrons);
    // Before any scan the blank frame spans the full field: its labels are micrometres too.
    if (session_.FrameWidth() < 1) {
        ShownArea = ScanArea[0];
        RefreshPixelSize();
    }
    SelectedRect = QRect(QPoint(0, 0), QPoint(FrameWidth - 1, FrameHeight - 1));
    // The step in micrometres stays; only its size in pixels changes. (Read back
    // from the pixel field, shown to a hundredth, a fine step would change: 0.25 um
    // at 10 um pixels came back as 0.3 um.)
    RefreshZSpacingInPixels();
}

void TMainFrm::cbImageModeChange()
{
    ZStackGrp->hide();
    LineScanGrp->hide();
    const ScanModeTraits& traits = TraitsOf(ImageMode());
    if (traits.StepsFocus)
        ZStackGrp->show();
    else if (traits.RowsAreTime)
        LineScanGrp->show();
    // The scan zoom commands follow the mode; while a scan runs all stay off.
    SetScanButtonsIdle(bScanImage->isEnabled());
}

void TMainFrm::rbFastScanClick() { rbHRScan->setChecked(false); }
void TMainFrm::rbHRScanClick() { rbFastScan->setChecked(false); }

// The micrometre field holds the step a scan uses; the pixel field shows it
// in hi-res pixels of the current area (fractions too) and sets it from them.
double TMainFrm::MicronsPerHiResPixel() const
{
    const double width = ScanArea[iScanZoom].Width > 0 ? ScanArea[iScanZoom].Width : Settings.FullFieldWidthMicrons;
    return Settings.HRFrameWidth > 0 && width > 0 ? width / Settings.HRFrameWidth : 1.0;
}

void TMainFrm::ShowZSpacing(double microns)
{
    edMicronsPerZStep->SetValue(static_cast<float>(microns));
    edNumPixelsPerZStep->SetValue(static_cast<float>(microns / MicronsPerHiResPixel()));
}

// A zoom changes the pixel size, not the step: the pixel field follows at once.
void TMainFrm::RefreshZSpacingInPixels()
{
    edNumPixelsPerZStep->SetValue(static_cast<float>(edMicronsPerZStep->GetValue() / MicronsPerHiResPixel()));
}

void TMainFrm::ConvertZSpacingFromPixels()
{
    ShowZSpacing(UsableZStep(edNumPixelsPerZStep->GetValue() * MicronsPerHiResPixel()));
}

void TMainFrm::ConvertZSpacingFromMicrons() { ShowZSpacing(UsableZStep(edMicronsPerZStep->GetValue())); }

void TMainFrm::SetScanButtonsIdle(bool idle)
{
    bScanImage->setEnabled(idle);
    // A line scan or an XZ image scans the current area's centre line whatever
    // the zoom command: the zoom commands would only look like they did something.
    const bool zoomApplies = idle && TraitsOf(ImageMode()).Zoomable;
    for (QPushButton* button : {bScanZoomIn, bScanZoomOut, bScanFull}) button->setEnabled(zoomApplies);
}
