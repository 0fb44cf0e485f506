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

// The blocks compared at every coarse candidate: enough to find the peak,
// which the fine search then places on all blocks.
constexpr int kCoarseBlocks = 16;
// How far the best candidate's correlation must rise above the typical one.
constexpr double kLeastPeakHeight = 0.2;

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

// Where a resampled value comes from: four neighbouring columns and their
// weights.
struct Tap {
    int first = 0; // column of the first weight; the four columns lie inside the row
    double w[4] = {0, 0, 0, 0};
};

// Near the row's ends the outer columns repeat the end one: their weights fold onto it.
Tap TapAt(int column, const double (&w)[4], int width)
{
    Tap tap;
    tap.first = std::clamp(column - 1, 0, width - 4);
    for (int k = 0; k < 4; ++k) tap.w[std::clamp(column - 1 + k, 0, width - 1) - tap.first] += w[k];
    return tap;
}

// Catmull-Rom: interpolates, so a bead's peak stays as sharp as the pixels
// show it, and neighbouring noise values stay apart (a blank frame then
// correlates by chance no more than the refusal allows). Linear interpolation
// would blur a bead more between columns than on them.
Tap CatmullRomTapAt(double column, int width)
{
    const int i = static_cast<int>(column);
    const double f = column - i, f2 = f * f, f3 = f2 * f;
    const double w[4] = {0.5 * (-f3 + 2 * f2 - f), 0.5 * (3 * f3 - 5 * f2 + 2), 0.5 * (-3 * f3 + 4 * f2 + f),
                         0.5 * (f3 - f2)};
    return TapAt(i, w, width);
}

// Cubic B-spline: smooths the same at every fraction of a column, its noise
// included. An interpolating kernel passes a pixel's noise whole on a column
// and averages it down between columns, so on a noisy frame the rows
// correlated best where a candidate put them between columns: an aligned
// frame measured a quarter of a sample out either way.
Tap SplineTapAt(double column, int width)
{
    const int i = static_cast<int>(column);
    const double f = column - i, g = 1 - f, f2 = f * f, f3 = f2 * f;
    const double w[4] = {g * g * g / 6, (3 * f3 - 6 * f2 + 4) / 6, (-3 * f3 + 3 * f2 + 3 * f + 1) / 6, f3 / 6};
    return TapAt(i, w, width);
}

double ValueAt(const std::vector<double>& row, const Tap& tap)
{
    const double* v = row.data() + tap.first;
    return tap.w[0] * v[0] + tap.w[1] * v[1] + tap.w[2] * v[2] + tap.w[3] * v[3];
}

bool Monotonic(const std::vector<double>& times)
{
    const bool rising = times.back() > times.front();
    for (size_t i = 1; i < times.size(); ++i)
        if (rising ? times[i] < times[i - 1] : times[i] > times[i - 1]) return false;
    return times.back() != times.front();
}

// How a comparison resamples the rows, and over which columns.
enum class Resampling {
    // Finding the peak among the candidates and judging it: Catmull-Rom over
    // eight tenths of the line (the turnaround tenth at each end is left out:
    // the mirrors slow there and structure there says little about the delay).
    Search,
    // Placing the peak: the B-spline over the middle three fifths of the
    // line, where the image is judged. Where the sine sweep is fast, one
    // sample fills two columns, the one it stands on and the skipped one
    // after it: each direction's rows lie a little towards where the sweep
    // came from, a quarter of a pixel at the middle of the line, less as the
    // sweep slows, and not at all near the ends, which it crosses at less than
    // a column per sample. So the delay that registers the middle is not the
    // one that registers the ends; placed over eight tenths of the line, the
    // peak left the middle half up to a tenth of a pixel out.
    Refine,
};

// Compares the rows of the two directions, each resampled where its columns
// would lie if the delay were `delay` longer. Rows of one direction are
// averaged in blocks first: the noise of single rows would drown sparse
// features, and both directions are blurred alike.
class RowComparison {
public:
    explicit RowComparison(const PhaseFrame& frame) : f_(frame)
    {
        const int pairs = frame.Height / 2;
        const int perBlock = frame.PairsPerBlock > 0 ? std::min(frame.PairsPerBlock, pairs) : pairs;
        for (int first = 0; first + perBlock <= pairs; first += perBlock) {
            blocksA_.push_back(EvenBlockMean(first, perBlock));
            blocksB_.push_back(BlockMean(first, perBlock, 1));
        }
    }

    // Pearson correlation of the resampled block rows; blocks taken every `blockStep`.
    double Correlation(double delay, int blockStep, Resampling resampling) const
    {
        Taps(delay, resampling);
        double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (size_t block = 0; block < blocksA_.size(); block += blockStep) {
            const std::vector<double>& a = blocksA_[block];
            const std::vector<double>& b = blocksB_[block];
            for (size_t k = 0; k < tapsA_.size(); ++k) {
                const double va = ValueAt(a, tapsA_[k]), vb = ValueAt(b, tapsB_[k]);
                sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
            }
            n += static_cast<double>(tapsA_.size());
        }
        if (n < 2) return 0.0;
        const double cov = sab - sa * sb / n, varA = saa - sa * sa / n, varB = sbb - sb * sb / n;
        return varA > 0 && varB > 0 ? cov / std::sqrt(varA * varB) : 0.0;
    }

    int Blocks() const { return static_cast<int>(blocksA_.size()); }

private:
    // The interpolation taps of both directions at the columns where each
    // would show the position of column x if the delay were `delay` longer;
    // columns whose partner falls outside either row are left out.
    void Taps(double delay, Resampling resampling) const
    {
        tapsA_.clear();
        tapsB_.clear();
        const std::vector<double>& even = f_.Timing.Even;
        const std::vector<double>& odd = f_.Timing.Odd;
        const bool search = resampling == Resampling::Search;
        const auto tapAt = search ? CatmullRomTapAt : SplineTapAt;
        const int margin = search ? f_.Width / 10 : f_.Width / 5;
        for (int x = margin; x < f_.Width - margin; ++x) {
            const double columnA = ColumnAtTime(even, even[x] + delay), columnB = ColumnAtTime(odd, odd[x] + delay);
            if (columnA < 0 || columnB < 0) continue;
            tapsA_.push_back(tapAt(columnA, f_.Width));
            tapsB_.push_back(tapAt(columnB, f_.Width));
        }
    }

    // The mean of the even rows about the same middle row as the odd rows of
    // the same pairs: rows 2p for p from `first` to `first` + `count`, the
    // outer two at half weight. Where rows lie further apart than the
    // specimen's features, a block of either direction then sees the same
    // features, not ones a row apart.
    std::vector<double> EvenBlockMean(int first, int count) const
    {
        if (2 * (first + count) >= f_.Height) return BlockMean(first, count, 0);
        std::vector<double> mean = BlockMean(first, count + 1, 0);
        const std::int16_t* outer[2] = {f_.Image + size_t(2 * first) * f_.Width,
                                        f_.Image + size_t(2 * (first + count)) * f_.Width};
        for (int x = 0; x < f_.Width; ++x)
            mean[x] = (mean[x] * (count + 1) - 0.5 * (outer[0][x] + outer[1][x])) / count;
        return mean;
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
    std::vector<std::vector<double>> blocksA_, blocksB_;
    mutable std::vector<Tap> tapsA_, tapsB_;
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
    // Coarse: a quarter dwell time apart across the range (at the middle of
    // the line a whole one moves the rows three pixels apart, past the peak of
    // a small bead), but no more than 1601 candidates, so that short dwell
    // times do not make the search cost more than the frame; on a subset of
    // the blocks. Fine: all blocks around the best coarse delay.
    const double step = std::max(frame.Timing.DwellTime / 4, frame.SearchRange / 800);
    const int candidates = static_cast<int>(std::ceil(frame.SearchRange / step));
    const int blockStep = std::max(1, rows.Blocks() / kCoarseBlocks);
    std::vector<double> scores;
    for (int k = -candidates; k <= candidates; ++k)
        scores.push_back(rows.Correlation(k * step, blockStep, Resampling::Search));
    const size_t bestIndex = static_cast<size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    const double bestScore = scores[bestIndex], best = (double(bestIndex) - candidates) * step;
    const double typical = Median(scores);
    // A real registration stands well above the other candidates, even where
    // the rows of a frame see neighbouring lines of the specimen and so agree
    // only in part; noise or a featureless field correlates weakly everywhere,
    // and its best candidate is chance, not structure repeating.
    if (bestScore - typical < kLeastPeakHeight) {
        estimate.Refusal = "the image has too little structure to measure";
        return estimate;
    }
    if (HasRivalPeak(scores, bestIndex, typical)) {
        estimate.Refusal = "the structure repeats along the line, so the delay is ambiguous";
        return estimate;
    }
    const auto refined = [&](double d) { return rows.Correlation(d, 1, Resampling::Refine); };
    const double delay = GoldenMaximum(refined, best - step, best + step);
    estimate.Quality = std::max(0.0, refined(delay));
    estimate.Measured = true;
    estimate.Correction = delay;
    return estimate;
}
