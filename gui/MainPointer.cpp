// The pointer on the channel images: position and intensity readout, drawing
// a region (a drag on open ground; a double click, then drag, too), resizing
// the region by its edges and panning the magnified view (Ctrl+drag or the
// middle button). Handlers only change state and set UpdateDisplay; the next
// timer tick redraws.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gui/ImageControl.h"
#include "gui/MainUnit.h"
#include "gui/RegionRect.h"
#include "core/Rounding.h"
#include "core/ScanModes.h"

namespace {

enum Edge { EdgeLeft, EdgeTop, EdgeRight, EdgeBottom };

// An edge can be grabbed from this close (bitmap pixels, exclusive).
constexpr int kGrabDistance = 3;

// Edges of the region (bitmap pixels) under the pointer: near the edge and
// within the region's span along it.
std::array<bool, 4> EdgesUnderPointer(const QRect& region, QPoint pointer)
{
    const bool alongHeight = pointer.y() >= region.top() && pointer.y() <= region.bottom();
    const bool alongWidth = pointer.x() >= region.left() && pointer.x() <= region.right();
    const auto near = [](int a, int b) { return std::abs(a - b) < kGrabDistance; };
    return {alongHeight && near(pointer.x(), region.left()), alongWidth && near(pointer.y(), region.top()),
            alongHeight && near(pointer.x(), region.right()), alongWidth && near(pointer.y(), region.bottom())};
}

Qt::CursorShape ResizeCursor(const std::array<bool, 4>& edge)
{
    if ((edge[EdgeLeft] && edge[EdgeTop]) || (edge[EdgeRight] && edge[EdgeBottom])) return Qt::SizeFDiagCursor;
    if ((edge[EdgeLeft] && edge[EdgeBottom]) || (edge[EdgeRight] && edge[EdgeTop])) return Qt::SizeBDiagCursor;
    if (edge[EdgeLeft] || edge[EdgeRight]) return Qt::SizeHorCursor;
    if (edge[EdgeTop] || edge[EdgeBottom]) return Qt::SizeVerCursor;
    return Qt::CrossCursor;
}

// A region drawn smaller than this (bitmap pixels, either way) was a click, not a drag.
constexpr int kSmallestRegion = 3;

// "At least lo, then at most hi": when the two cross, the upper limit wins.
int AtLeastThenAtMost(int value, int lo, int hi) { return std::min(std::max(value, lo), hi); }

} // namespace

void TMainFrm::ConnectPointerHandlers()
{
    std::vector<TImageControl*> controls(Image.begin(), Image.end());
    controls.push_back(ImageMerged);
    for (TImageControl* image : controls) {
        connect(image, &TImageControl::MousePressed, this, &TMainFrm::Image0MouseDown);
        connect(image, &TImageControl::MouseMoved, this, &TMainFrm::Image0MouseMove);
        connect(image, &TImageControl::MouseReleased, this, &TMainFrm::Image0MouseUp);
        connect(image, &TImageControl::DoubleClicked, this, &TMainFrm::Image0DblClick);
        image->installEventFilter(this);
    }
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event)
{
    // A window made wider or narrower shows both control columns when they fit.
    if (watched == centralWidget() && event->type() == QEvent::Resize) FitControlColumns(centralWidget()->width());
    // Which kind of press reaches the handlers next: a pan or a region.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const auto* press = static_cast<QMouseEvent*>(event);
        pressPans_ = press->button() == Qt::MiddleButton || press->modifiers().testFlag(Qt::ControlModifier);
    }
    return QMainWindow::eventFilter(watched, event);
}

QString TMainFrm::PointerHint()
{
    return QStringLiteral("Drag on the image: draw a zoom region (+ scans it) | Ctrl+drag or middle button: pan "
                          "the view | drag a region's edge: resize it | drag the red line or its ends: place the "
                          "XT/XZ line");
}

// The image pixel a bitmap column (row) shows; the bitmap's last pixel can
// round past the frame's last one, which a region must not name.
int TMainFrm::ImageColumnAt(int x) const
{
    return std::clamp(RoundHalfEven(x / XScaleToBM) + XLeft, 0, std::max(FrameWidth - 1, 0));
}

int TMainFrm::ImageRowAt(int y) const
{
    return std::clamp(RoundHalfEven(y / YScaleToBM) + YTop, 0, std::max(FrameHeight - 1, 0));
}

void TMainFrm::StartRegion(QPoint position)
{
    ROIMode = true;
    regionBeforeDraw_ = SelectedRect;
    regionBMBeforeDraw_ = SelectedRectBM;
    const QPoint inside(std::clamp(position.x(), 0, std::max(BitMap[0].width() - 1, 0)),
                        std::clamp(position.y(), 0, std::max(BitMap[0].height() - 1, 0)));
    regionAnchor_ = inside;
    regionClamped_ = false;
    SelectedRectBM = QRect(inside, inside);
    SelectedRect.setLeft(ImageColumnAt(inside.x()));
    SelectedRect.setTop(ImageRowAt(inside.y()));
    SelectedRect.setRight(SelectedRect.left());
    SelectedRect.setBottom(SelectedRect.top());
}

// The region from where the drag began to the pointer, kept on the image and
// in order, so it is shown as it is drawn.
void TMainFrm::DrawRegionTo(QPoint position)
{
    const QPoint inside(std::clamp(position.x(), 0, std::max(BitMap[0].width() - 1, 0)),
                        std::clamp(position.y(), 0, std::max(BitMap[0].height() - 1, 0)));
    if (inside != position) regionClamped_ = true;
    SelectedRectBM = OrderedRegion(QRect(regionAnchor_, inside));
    const auto toImage = [this](QPoint bm) { return QPoint(ImageColumnAt(bm.x()), ImageRowAt(bm.y())); };
    SelectedRect = QRect(toImage(SelectedRectBM.topLeft()), toImage(SelectedRectBM.bottomRight()));
}

void TMainFrm::FinishRegion()
{
    const QRect drawn = OrderedRegion(SelectedRectBM);
    if (drawn.width() < kSmallestRegion || drawn.height() < kSmallestRegion) {
        // A click, or a region too thin to scan: the region the user had stays.
        SelectedRect = regionBeforeDraw_;
        SelectedRectBM = regionBMBeforeDraw_;
        statusBar()->showMessage(QString::asprintf("No zoom region drawn: a region must be at least %d x %d pixels "
                                                   "on the image; the region there was stays",
                                                   kSmallestRegion, kSmallestRegion));
        return;
    }
    statusBar()->showMessage(regionClamped_ ? QStringLiteral("Zoom region drawn up to the edge of the image (it "
                                                             "cannot reach beyond): + scans it")
                                            : QStringLiteral("Zoom region drawn: + scans it, a drag on its edges "
                                                             "resizes it"));
}

void TMainFrm::Image0MouseDown(int Tag, QPoint Position)
{
    CursorPos = Position;
    MouseDownAt = Position;
    TopLeftDown = QPoint(XLeft, YTop);
    MouseDown = true;
    MouseUpCursor = (Tag >= MaxChannels ? ImageMerged : Image[std::clamp(Tag, 0, MaxChannels - 1)])->cursor().shape();
    const bool edgeGrabbed = std::find(SelectedEdge.begin(), SelectedEdge.end(), true) != SelectedEdge.end();
    const LineGrab lineGrab = pressPans_ ? LineGrab::None : LineGrabUnder(Position);
    if (lineGrab != LineGrab::None) {
        // The scan line lies over the region: a press on it moves the line.
        SelectedEdge.fill(false);
        StartLineDrag(lineGrab, Position);
    } else if (pressPans_) {
        // Ctrl or the middle button grabs the view for panning, also over an
        // edge; say so on the whole screen, since the pointer may leave the
        // image while dragging.
        SelectedEdge.fill(false);
        if (!ROIMode && !pointerScreenCursor_) {
            QApplication::setOverrideCursor(Qt::PointingHandCursor);
            pointerScreenCursor_ = true;
        }
    } else if (!edgeGrabbed && !ROIMode) {
        StartRegion(Position);
    }
    UpdateDisplay = true;
}

void TMainFrm::Image0DblClick(int, QPoint Position)
{
    StartRegion(Position);
    UpdateDisplay = true;
}

void TMainFrm::Image0MouseMove(int Tag, QPoint Position, bool ButtonDown)
{
    // The merged view reads out the channel its contrast controls act on.
    const int ch = Tag >= MaxChannels ? ActiveChannel() : std::clamp(Tag, 0, MaxChannels - 1);
    if (pImageBuf[ch].empty()) return;
    ShowPointerReadout(ch, Position);
    Qt::CursorShape cursor = (Tag >= MaxChannels ? ImageMerged : Image[ch])->cursor().shape();
    if (ButtonDown) {
        if (cursor == Qt::CrossCursor) cursor = Qt::PointingHandCursor;
        if (lineGrab_ != LineGrab::None)
            DragScanLine(Position);
        else
            DragRegionOrView(Position);
    } else {
        const LineGrab lineGrab = LineGrabUnder(Position);
        SelectedEdge = EdgesUnderPointer(SelectedRectBM, Position);
        if (lineGrab != LineGrab::None) SelectedEdge.fill(false);
        cursor = lineGrab != LineGrab::None ? LineCursor(lineGrab) : ResizeCursor(SelectedEdge);
        CursorPos = Position;
    }
    for (TImageControl* image : Image) image->setCursor(cursor);
    ImageMerged->setCursor(cursor);
    UpdateDisplay = true;
}

void TMainFrm::ShowPointerReadout(int ch, QPoint position)
{
    const int ix = RoundHalfEven(position.x() / XScaleToBM) + XLeft;
    const int iy = RoundHalfEven(position.y() / YScaleToBM) + YTop;
    RefreshPixelSize();
    // Pixel 0 holds the discarded first sample of a frame; a pointer beyond
    // the image (a drag leaves the control) would name a pixel of another row.
    const std::int64_t index = static_cast<std::int64_t>(iy) * FrameWidth + ix;
    const std::int64_t available =
        std::min<std::int64_t>(static_cast<std::int64_t>(FrameWidth) * FrameHeight, pImageBuf[ch].size());
    if (ix < 0 || ix >= FrameWidth || iy < 0 || index <= 0 || index >= available) return;
    const double x = ix * PixelsToMicronsX + ShownArea.Left;
    lbReadout->setText(QString::asprintf("X=%.2f um, %s, I=%d", x, qPrintable(RowReadout(iy)), pImageBuf[ch][index]));
}

// What row iy of the image on show stands for, in its own unit: a place in the
// area, a time since the line scan began, or a focus depth.
QString TMainFrm::RowReadout(int iy) const
{
    const ScanModeTraits& shown = TraitsOf(session_.FrameWidth() < 1 ? imXY : session_.Mode());
    if (shown.RowsAreTime) return QString::asprintf("T=%.2f ms", iy * session_.LineScanTime() * 1000.0);
    if (shown.RowsAreFocusSteps) return QString::asprintf("Z=%.2f um", session_.FocusStart() + iy * session_.ZStep());
    return QString::asprintf("Y=%.2f um", iy * PixelsToMicronsY + ShownArea.Top);
}

void TMainFrm::DragRegionOrView(QPoint position)
{
    const int dx = position.x() - CursorPos.x();
    const int dy = position.y() - CursorPos.y();
    CursorPos = position;
    const int width = BitMap[0].width();
    const int height = BitMap[0].height();
    const auto toImageX = [this](int x) { return ImageColumnAt(x); };
    const auto toImageY = [this](int y) { return ImageRowAt(y); };
    QRect& bm = SelectedRectBM;
    if (SelectedEdge[EdgeLeft]) {
        bm.setLeft(AtLeastThenAtMost(bm.left() + dx, 0, std::min(width - 1, bm.right() - 1)));
        SelectedRect.setLeft(toImageX(bm.left()));
    }
    if (SelectedEdge[EdgeRight]) {
        bm.setRight(AtLeastThenAtMost(bm.right() + dx, std::max(bm.left(), 0), width - 1));
        SelectedRect.setRight(toImageX(bm.right()));
    }
    if (SelectedEdge[EdgeTop]) {
        bm.setTop(AtLeastThenAtMost(bm.top() + dy, 0, std::min(height - 1, bm.bottom() - 1)));
        SelectedRect.setTop(toImageY(bm.top()));
    }
    if (SelectedEdge[EdgeBottom]) {
        bm.setBottom(AtLeastThenAtMost(bm.bottom() + dy, bm.top() + 1, height - 1));
        SelectedRect.setBottom(toImageY(bm.bottom()));
    }
    if (ROIMode) DrawRegionTo(position);
    const bool edgeGrabbed = std::find(SelectedEdge.begin(), SelectedEdge.end(), true) != SelectedEdge.end();
    if (!edgeGrabbed && !ROIMode && pressPans_) {
        XLeft = ClampViewOrigin(TopLeftDown.x() - RoundHalfEven((position.x() - MouseDownAt.x()) / XScaleToBM), width,
                                XScaleToBM, FrameWidth);
        YTop = ClampViewOrigin(TopLeftDown.y() - RoundHalfEven((position.y() - MouseDownAt.y()) / YScaleToBM), height,
                               YScaleToBM, FrameHeight);
    }
}

void TMainFrm::Image0MouseUp(int, QPoint)
{
    MouseDown = false;
    for (TImageControl* image : Image) image->setCursor(MouseUpCursor);
    ImageMerged->setCursor(MouseUpCursor);
    if (pointerScreenCursor_) {
        QApplication::restoreOverrideCursor();
        pointerScreenCursor_ = false;
    }
    if (lineGrab_ != LineGrab::None) FinishLineDrag();
    if (ROIMode) FinishRegion();
    ROIMode = false;
    pressPans_ = false;
    SelectedRectBM = OrderedRegion(SelectedRectBM);
    SelectedRect = OrderedRegion(SelectedRect);
    UpdateDisplay = true;
}
