// The live histogram of the channel on show, with its display range marked by
// two lines that the pointer drags. It only draws and reports: the window
// computes the counts and applies a dragged range.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

class THistogramView : public QWidget {
    Q_OBJECT
public:
    explicit THistogramView(QWidget* parent = nullptr);
    // Counts of equal bins over 0..maxValue.
    void SetHistogram(std::vector<uint32_t> counts, int maxValue);
    void SetRange(int lo, int hi);
    // The saturated pixels at each end, drawn as bars in the mark's colour
    // over the range lines, so clipping shows even with the range at the ends.
    void SetSaturated(int64_t atBottom, int64_t atTop);
    int64_t SaturatedAtBottom() const { return saturatedBottom_; }
    int64_t SaturatedAtTop() const { return saturatedTop_; }
    const std::vector<uint32_t>& Counts() const { return counts_; }
    int RangeLo() const { return lo_; }
    int RangeHi() const { return hi_; }
    // The x of an intensity, and the intensity at an x (both over the widget's width).
    int XOfValue(int value) const;
    int ValueAtX(int x) const;

signals:
    // While a line is dragged: the range it makes, kept inside 0..maxValue and
    // at least one level wide.
    void RangeDragged(int lo, int hi);
    // A line dragged past the data range or the other line stopped: why.
    void RangeStopped(const QString& reason);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Grab { None, Lo, Hi };
    std::vector<uint32_t> counts_;
    int maxValue_ = 32767;
    int lo_ = 0;
    int hi_ = 32767;
    Grab grab_ = Grab::None;
    int64_t saturatedBottom_ = 0;
    int64_t saturatedTop_ = 0;
};
