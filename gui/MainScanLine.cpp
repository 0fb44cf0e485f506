// The line XT and XZ scans run along, on frames of the specimen's plane: drawn
// with its ends and a label, and dragged by the pointer (by its body it moves,
// by an end its length changes). The mirrors sweep X with Y held, so the line
// lies along X. It stays inside the image on show: a drag past its edge stops
// there, and the status line says so.
#include <QPainter>
#include <QStatusBar>
#include <cmath>

#include "core/ScanGeometry.h"
#include "core/ScanModes.h"
#include "gui/MainUnit.h"

namespace {
// How close (bitmap pixels) the pointer must be to grab the line or an end.
constexpr double kLineGrabDistance = 4.0;
// The shortest line a drag of an end leaves (image pixels of the frame on show).
constexpr double kShortestLinePixels = 4.0;

QString LineText(const ScanLine& line)
{
    return QString::asprintf("Y=%.2f um, X %.2f to %.2f um (%.2f um)", line.Y, line.Left, line.Right, line.Length());
}
} // namespace

bool TMainFrm::PlaneOnShow() const { return session_.FrameWidth() < 1 || TraitsOf(session_.Mode()).Zoomable; }

ScanLine TMainFrm::LineOfNextScan() const
{
    return LineToScan(Settings.LineScanPath, ScanArea[iScanZoom], Settings.FullFieldWidthMicrons);
}

QPointF TMainFrm::BitmapToMicrons(QPointF bitmap) const
{
    return {ShownArea.Left + (bitmap.x() / XScaleToBM + XLeft) * PixelsToMicronsX,
            ShownArea.Top + (bitmap.y() / YScaleToBM + YTop) * PixelsToMicronsY};
}

QPointF TMainFrm::MicronsToBitmap(QPointF microns) const
{
    return {((microns.x() - ShownArea.Left) / PixelsToMicronsX - XLeft) * XScaleToBM,
            ((microns.y() - ShownArea.Top) / PixelsToMicronsY - YTop) * YScaleToBM};
}

QLineF TMainFrm::ScanLineOnBitmap() const
{
    const ScanLine line = LineOfNextScan();
    return {MicronsToBitmap({line.Left, line.Y}), MicronsToBitmap({line.Right, line.Y})};
}

TMainFrm::LineGrab TMainFrm::LineGrabUnder(QPoint position) const
{
    if (!PlaneOnShow() || BitMap[0].isNull()) return LineGrab::None;
    const QLineF line = ScanLineOnBitmap();
    const QPointF at(position);
    if (QLineF(at, line.p1()).length() <= kLineGrabDistance) return LineGrab::LeftEnd;
    if (QLineF(at, line.p2()).length() <= kLineGrabDistance) return LineGrab::RightEnd;
    if (std::abs(at.y() - line.y1()) <= kLineGrabDistance && at.x() >= line.x1() && at.x() <= line.x2())
        return LineGrab::Whole;
    return LineGrab::None;
}

Qt::CursorShape TMainFrm::LineCursor(LineGrab grab)
{
    switch (grab) {
    case LineGrab::Whole: return Qt::SizeAllCursor;
    case LineGrab::LeftEnd:
    case LineGrab::RightEnd: return Qt::SizeHorCursor;
    case LineGrab::None: break;
    }
    return Qt::CrossCursor;
}

void TMainFrm::StartLineDrag(LineGrab grab, QPoint position)
{
    lineGrab_ = grab;
    lineAtPress_ = LineOfNextScan();
    lineClamped_ = false;
    micronsAtPress_ = BitmapToMicrons(position);
}

void TMainFrm::DragScanLine(QPoint position)
{
    const QPointF microns = BitmapToMicrons(position);
    const double dx = microns.x() - micronsAtPress_.x();
    // The image on show bounds the line: it is where the user can see it.
    const TScanArea& area = ShownArea;
    ScanLine wanted = lineAtPress_;
    const double shortest = kShortestLinePixels * PixelsToMicronsX;
    switch (lineGrab_) {
    case LineGrab::Whole:
        wanted = {lineAtPress_.Y + microns.y() - micronsAtPress_.y(), lineAtPress_.Left + dx, lineAtPress_.Right + dx};
        break;
    case LineGrab::LeftEnd: wanted.Left = std::min(lineAtPress_.Left + dx, lineAtPress_.Right - shortest); break;
    case LineGrab::RightEnd: wanted.Right = std::max(lineAtPress_.Right + dx, lineAtPress_.Left + shortest); break;
    case LineGrab::None: return;
    }
    // An end dragged past the edge stops there; the whole line keeps its length.
    ScanLine kept = wanted;
    if (lineGrab_ == LineGrab::Whole) {
        kept = LineInsideArea(wanted, area);
    } else {
        kept.Left = std::max(kept.Left, area.Left);
        kept.Right = std::min(kept.Right, area.Right);
    }
    if (!(kept == wanted)) lineClamped_ = true;
    Settings.LineScanPath = kept;
}

void TMainFrm::FinishLineDrag()
{
    lineGrab_ = LineGrab::None;
    const QString where = LineText(Settings.LineScanPath);
    statusBar()->showMessage(lineClamped_ ? "The scan line stops at the edge of the image: " + where
                                          : "XT and XZ scans run along " + where);
}

void TMainFrm::DrawScanLine(QPainter& painter) const
{
    const QLineF line = ScanLineOnBitmap();
    painter.setPen(QPen(Qt::red, 2));
    painter.drawLine(line);
    for (const QPointF& end : {line.p1(), line.p2()})
        painter.fillRect(QRectF(end - QPointF(3, 3), end + QPointF(3, 3)), Qt::red);
    painter.setFont(QFont("Arial", 8));
    painter.setBackgroundMode(Qt::TransparentMode);
    // Above the line, or below it when the line runs along the top.
    const double above = line.y1() > 14 ? line.y1() - 4 : line.y1() + 14;
    painter.drawText(QPointF(line.x1() + 6, above), QStringLiteral("XT/XZ line"));
}

// A zoom to an area that does not hold the line brings the line along: it
// becomes the new area's centre line, as it is before any line is placed.
void TMainFrm::KeepScanLineOnShow()
{
    const ScanLine& line = Settings.LineScanPath;
    if (!line.HasLength() || LineWithinArea(line, ScanArea[iScanZoom])) return;
    Settings.LineScanPath = CentreLineOf(ScanArea[iScanZoom]);
    statusBar()->showMessage("The scan line moved into the new area: XT and XZ scans run along " +
                             LineText(Settings.LineScanPath));
}
