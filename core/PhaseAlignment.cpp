#include "core/PhaseAlignment.h"

#include <algorithm>
#include <cmath>
#include <functional>

std::vector<double> ColumnSampleTimes(const std::int32_t* map, std::int64_t numSamples, int frameWidth, int row,
                                      double dwellTime)
{
    const std::int64_t first = std::int64_t(row) * frameWidth, end = first + frameWidth;
    std::vector<double> sum(static_cast<size_t>(frameWidth), 0.0);
    std::vector<int> count(static_cast<size_t>(frameWidth), 0);
    for (std::int64_t i = 0; i < numSamples; ++i) {
        const std::int64_t pixel = map[i];
        if (pixel < first || pixel >= end) continue;
        sum[static_cast<size_t>(pixel - first)] += double(i);
        ++count[static_cast<size_t>(pixel - first)];
    }
    std::vector<int> sampled;
    for (int x = 0; x < frameWidth; ++x)
        if (count[x] > 0) sampled.push_back(x);
    if (sampled.size() < 2) return {};
    std::vector<double> times(static_cast<size_t>(frameWidth));
    for (int x : sampled) times[x] = sum[x] / count[x] * dwellTime;
    // Columns between sampled ones (and beyond the first and last) lie on the
    // line through their nearest sampled neighbours.
    size_t k = 0;
    for (int x = 0; x < frameWidth; ++x) {
        while (k + 2 < sampled.size() && sampled[k + 1] < x) ++k;
        if (count[x] > 0) continue;
        const int a = sampled[k], b = sampled[k + 1];
        times[x] = times[a] + (times[b] - times[a]) * double(x - a) / double(b - a);
    }
    return times;
}

LineTiming FrameLineTiming(const std::int32_t* map, std::int64_t numSamples, int frameWidth, int frameHeight,
                           double dwellTime)
{
    LineTiming timing;
    timing.DwellTime = dwellTime;
    if (frameHeight < 4) return timing;
    // Row 0 shares its first pixel with the discard pixel: take rows from the middle.
    const int even = frameHeight / 2 & ~1;
    timing.Even = ColumnSampleTimes(map, numSamples, frameWidth, even, dwellTime);
    timing.Odd = ColumnSampleTimes(map, numSamples, frameWidth, even + 1, dwellTime);
    return timing;
}

namespace {

// The fractional column sampled at time t, or -1 outside the row.
double ColumnAtTime(const std::vector<double>& times, double t)
{
    const bool rising = times.back() > times.front();
    const auto before = rising ? std::upper_bound(times.begin(), times.end(), t)
                               : std::upper_bound(times.begin(), times.end(), t, std::greater<double>());
    if (before == times.begin() || before == times.end()) return -1.0;
    const size_t i = static_cast<size_t>(before - times.begin()) - 1;
    const double span = times[i + 1] - times[i];
    return span == 0.0 ? double(i) : double(i) + (t - times[i]) / span;
}

// Cubic (Catmull-Rom) interpolation: linear interpolation blurs a bead more
// between columns than on them, which biases the match by a fraction of a pixel.
double ValueAt(const std::vector<double>& row, double column)
{
    const int width = static_cast<int>(row.size());
    const int i = static_cast<int>(column);
    const double f = column - i;
    const auto at = [&](int k) { return row[std::clamp(k, 0, width - 1)]; };
    const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    return p1 + 0.5 * f * (p2 - p0 + f * (2 * p0 - 5 * p1 + 4 * p2 - p3 + f * (3 * (p1 - p2) + p3 - p0)));
}

bool Monotonic(const std::vector<double>& times)
{
    const bool rising = times.back() > times.front();
    for (size_t i = 1; i < times.size(); ++i)
        if (rising ? times[i] < times[i - 1] : times[i] > times[i - 1]) return false;
    return times.back() != times.front();
}

// Compares the rows of the two directions, each resampled where its columns
// would lie if the delay were `delay` longer, over most of the line. Rows of
// one direction are averaged in blocks first: the noise of single rows would
// drown sparse features, and both directions are blurred alike.
class RowComparison {
public:
    // The turnaround tenth at each end of the line is left out: the mirrors
    // slow there and structure there says little about the delay.
    explicit RowComparison(const PhaseFrame& frame)
        : f_(frame), from_(frame.Width / 10), to_(frame.Width - frame.Width / 10)
    {
        const int pairs = frame.Height / 2;
        const int perBlock = frame.PairsPerBlock > 0 ? std::min(frame.PairsPerBlock, pairs) : pairs;
        for (int first = 0; first + perBlock <= pairs; first += perBlock) {
            blocksA_.push_back(BlockMean(first, perBlock, 0));
            blocksB_.push_back(BlockMean(first, perBlock, 1));
        }
    }

    // Pearson correlation of the resampled block rows; blocks taken every `blockStep`.
    double Correlation(double delay, int blockStep) const
    {
        Columns(f_.Timing.Even, delay, columnsA_);
        Columns(f_.Timing.Odd, delay, columnsB_);
        double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (size_t block = 0; block < blocksA_.size(); block += blockStep) {
            const std::vector<double>& a = blocksA_[block];
            const std::vector<double>& b = blocksB_[block];
            for (size_t k = 0; k < columnsA_.size(); ++k) {
                if (columnsA_[k] < 0 || columnsB_[k] < 0) continue;
                const double va = ValueAt(a, columnsA_[k]), vb = ValueAt(b, columnsB_[k]);
                n += 1;
                sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
            }
        }
        if (n < 2) return 0.0;
        const double cov = sab - sa * sb / n, varA = saa - sa * sa / n, varB = sbb - sb * sb / n;
        return varA > 0 && varB > 0 ? cov / std::sqrt(varA * varB) : 0.0;
    }

    int Blocks() const { return static_cast<int>(blocksA_.size()); }

private:
    void Columns(const std::vector<double>& times, double delay, std::vector<double>& out) const
    {
        out.clear();
        for (int x = from_; x < to_; ++x) {
            const double column = ColumnAtTime(times, times[x] + delay);
            out.push_back(column >= 0 && column <= f_.Width - 1 ? column : -1.0);
        }
    }

    // The mean of rows 2p + parity for `count` pairs p from `first`.
    std::vector<double> BlockMean(int first, int count, int parity) const
    {
        std::vector<double> mean(static_cast<size_t>(f_.Width), 0.0);
        for (int p = first; p < first + count; ++p) {
            const std::int16_t* row = f_.Image + size_t(2 * p + parity) * f_.Width;
            for (int x = 0; x < f_.Width; ++x) mean[x] += row[x];
        }
        for (double& v : mean) v /= count;
        return mean;
    }

    const PhaseFrame& f_;
    const int from_, to_;
    std::vector<std::vector<double>> blocksA_, blocksB_;
    mutable std::vector<double> columnsA_, columnsB_;
};

std::string FrameRefusal(const PhaseFrame& f)
{
    if (f.Width < 16 || f.Height < 4) return "too few lines or pixels";
    const LineTiming& t = f.Timing;
    if (t.DwellTime <= 0 || int(t.Even.size()) != f.Width || int(t.Odd.size()) != f.Width)
        return "the line timing is unknown";
    if (!Monotonic(t.Even) || !Monotonic(t.Odd) || (t.Even.back() > t.Even.front()) == (t.Odd.back() > t.Odd.front()))
        return "it needs a bidirectional scan";
    std::int64_t saturated = 0, total = 0;
    double sum = 0, sumSquares = 0;
    for (int y = 0; y < f.Height; ++y) {
        for (int x = f.Width / 10; x < f.Width - f.Width / 10; ++x) {
            const double v = f.Image[size_t(y) * f.Width + x];
            saturated += v >= f.MaxValue;
            sum += v, sumSquares += v * v;
            ++total;
        }
    }
    if (saturated * 5 > total) return "the image is saturated";
    const double mean = sum / total;
    if (sumSquares / total - mean * mean < 1.0) return "the image is blank";
    return {};
}

double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Whether another peak of the candidates' scores, away from the best one,
// comes close to it in height (periodic structure matches at several delays).
bool HasRivalPeak(const std::vector<double>& scores, size_t best, double typical)
{
    const double height = scores[best] - typical;
    // The best peak reaches as far as it stays above half its height.
    size_t lo = best, hi = best;
    while (lo > 0 && scores[lo - 1] > typical + height / 2) --lo;
    while (hi + 1 < scores.size() && scores[hi + 1] > typical + height / 2) ++hi;
    for (size_t k = 1; k + 1 < scores.size(); ++k) {
        if (k + 1 >= lo && k <= hi + 1) continue;
        const bool peak = scores[k] >= scores[k - 1] && scores[k] >= scores[k + 1];
        if (peak && scores[k] > typical + 0.8 * height) return true;
    }
    return false;
}

// The maximum of a smooth function on [lo, hi], by golden-section search.
double GoldenMaximum(const std::function<double(double)>& g, double lo, double hi)
{
    const double r = (std::sqrt(5.0) - 1) / 2;
    double c = hi - r * (hi - lo), d = lo + r * (hi - lo);
    double gc = g(c), gd = g(d);
    for (int i = 0; i < 40; ++i) {
        if (gc > gd) {
            hi = d, d = c, gd = gc;
            c = hi - r * (hi - lo), gc = g(c);
        } else {
            lo = c, c = d, gc = gd;
            d = lo + r * (hi - lo), gd = g(d);
        }
    }
    return (lo + hi) / 2;
}

} // namespace

PhaseEstimate EstimatePhaseCorrection(const PhaseFrame& frame)
{
    PhaseEstimate estimate;
    estimate.Refusal = FrameRefusal(frame);
    if (!estimate.Refusal.empty()) return estimate;
    const RowComparison rows(frame);
    // Coarse: every dwell time across the range on a subset of the blocks
    // (at most 64); fine: all blocks around the best coarse delay.
    const double step = std::max(frame.Timing.DwellTime, frame.SearchRange / 400);
    const int candidates = static_cast<int>(std::ceil(frame.SearchRange / step));
    const int blockStep = std::max(1, rows.Blocks() / 64);
    std::vector<double> scores;
    for (int k = -candidates; k <= candidates; ++k) scores.push_back(rows.Correlation(k * step, blockStep));
    const size_t bestIndex = static_cast<size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    const double bestScore = scores[bestIndex], best = (double(bestIndex) - candidates) * step;
    const double typical = Median(scores);
    if (HasRivalPeak(scores, bestIndex, typical)) {
        estimate.Refusal = "the structure repeats along the line, so the delay is ambiguous";
        return estimate;
    }
    const double delay = GoldenMaximum([&](double d) { return rows.Correlation(d, 1); }, best - step, best + step);
    estimate.Quality = std::max(0.0, rows.Correlation(delay, 1));
    // A real registration stands well above the other candidates; noise or a
    // featureless field correlates weakly everywhere.
    if (estimate.Quality < 0.5 || bestScore - typical < 0.1) {
        estimate.Refusal = "the image has too little structure to measure";
        return estimate;
    }
    estimate.Measured = true;
    estimate.Correction = delay;
    return estimate;
}
