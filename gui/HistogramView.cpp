/*
 * Paints the bins, range lines and saturation bars, and turns mouse drags into a new display
 * range. The setters only store and schedule a repaint; signals come from dragging alone. A press
 * chooses the line in grab_ and runs the move handler at once, so a plain click already moves a
 * line; release clears grab_.
 */
#include "gui/HistogramView.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

THistogramView::THistogramView(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(64);
    setMouseTracking(true);
    setToolTip("Intensity histogram of the channel on show; drag the lines to set the display range");
}

void THistogramView::SetHistogram(std::vector<uint32_t> counts, int maxValue)
{
    counts_ = std::move(counts);
    // XOfValue divides by this, so it is kept at 1 or more.
    maxValue_ = std::max(maxValue, 1);
    update();
}

void THistogramView::SetSaturated(int64_t atBottom, int64_t atTop)
{
    saturatedBottom_ = atBottom;
    saturatedTop_ = atTop;
    update();
}

void THistogramView::SetRange(int lo, int hi)
{
    lo_ = lo;
    hi_ = hi;
    update();
}

int THistogramView::XOfValue(int value) const
{
    // The last pixel stands for maxValue_: in a widget 101 pixels wide with maxValue_ 1000, value
    // 250 lands at x 25.
    const double at = static_cast<double>(value) * (width() - 1) / maxValue_;
    return static_cast<int>(std::lround(std::clamp(at, 0.0, static_cast<double>(width() - 1))));
}

int THistogramView::ValueAtX(int x) const
{
    // During a drag x can lie outside the widget, so the result is clamped to 0..maxValue_.
    const double value = static_cast<double>(x) * maxValue_ / std::max(width() - 1, 1);
    return static_cast<int>(std::lround(std::clamp(value, 0.0, static_cast<double>(maxValue_))));
}

void THistogramView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(32, 32, 32));
    const int h = height();
    // Counts on a logarithmic scale: a few saturated pixels stay visible
    // beside a background of thousands.
    uint32_t most = 0;
    for (uint32_t c : counts_) most = std::max(most, c);
    const int bins = static_cast<int>(counts_.size());
    const auto drawBar = [&](int x0, int x1, double count, const QColor& colour) {
        if (count <= 0 || most == 0) return;
        const double top = std::log1p(static_cast<double>(most));
        // With h 102 and most 999, a count of 9 gives a third of 100, so 33 pixels, where a linear
        // scale would give 1. The lower clamp keeps a sparse bin visible; the upper one is for
        // saturated counts, which may exceed most.
        const int barHeight = std::clamp(static_cast<int>(std::lround(std::log1p(count) / top * (h - 2))), 1, h);
        painter.fillRect(x0, h - barHeight, std::max(x1 - x0, 1), barHeight, colour);
    };
    // Each bar ends where the next begins, so rounding leaves no gaps; with more bins than pixels,
    // bars share a column and the tallest shows.
    for (int b = 0; b < bins; ++b)
        drawBar(b * width() / bins, (b + 1) * width() / bins, counts_[static_cast<size_t>(b)], QColor(200, 200, 200));
    // Outside the range the display shows black (below) or full scale (above).
    const int xLo = XOfValue(lo_), xHi = XOfValue(hi_);
    painter.fillRect(QRect(0, 0, xLo, h), QColor(0, 0, 96, 80));
    painter.fillRect(QRect(xHi + 1, 0, width() - xHi - 1, h), QColor(96, 0, 0, 80));
    painter.setPen(QPen(QColor(80, 160, 255), 2));
    painter.drawLine(xLo, 0, xLo, h);
    painter.setPen(QPen(QColor(255, 96, 96), 2));
    painter.drawLine(xHi, 0, xHi, h);
    const QColor mark(255, 0, 255);
    drawBar(0, 3, static_cast<double>(saturatedBottom_), mark);
    drawBar(width() - 3, width(), static_cast<double>(saturatedTop_), mark);
}

void THistogramView::mousePressEvent(QMouseEvent* event)
{
    // The nearer line is grabbed; a press between them takes the nearer too.
    const int x = event->position().toPoint().x();
    grab_ = std::abs(x - XOfValue(lo_)) <= std::abs(x - XOfValue(hi_)) ? Grab::Lo : Grab::Hi;
    mouseMoveEvent(event);
}

void THistogramView::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking also delivers moves with no button held.
    if (grab_ == Grab::None || !(event->buttons() & Qt::LeftButton)) return;
    const int x = event->position().toPoint().x();
    const int value = ValueAtX(x);
    // A line dragged past the other (or off the data range) stops there, and says so.
    QString stopped;
    if (grab_ == Grab::Lo) {
        // The inner max keeps the clamp's bounds in order when hi_ is 0. With hi_ 100, a drag to
        // 150 leaves lo_ at 99, and value > lo_ below then reveals the stop.
        lo_ = std::clamp(value, 0, std::max(hi_ - 1, 0));
        if (x < 0)
            stopped = "The display range starts at 0, the bottom of the input range";
        else if (value > lo_)
            stopped = QString::asprintf("The low end stops one level below the high end (%d)", hi_);
    } else {
        hi_ = std::clamp(value, std::min(lo_ + 1, maxValue_), maxValue_);
        if (x > width() - 1)
            stopped = QString::asprintf("The display range ends at %d, the top of the input range", maxValue_);
        else if (value < hi_)
            stopped = QString::asprintf("The high end stops one level above the low end (%d)", lo_);
    }
    update();
    emit RangeDragged(lo_, hi_);
    if (!stopped.isEmpty()) emit RangeStopped(stopped);
}

void THistogramView::mouseReleaseEvent(QMouseEvent*) { grab_ = Grab::None; }
