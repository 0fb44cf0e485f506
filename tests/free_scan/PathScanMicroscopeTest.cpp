// A path line scan on the simulated microscope: the beads the path crosses
// show at the columns where the simulator's truth along the path has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/ScanPath.h"
#include "tests/free_scan/FreeScanMicroscope.h"

namespace {

// Columns where a profile has a clear peak: a maximum of its neighbourhood
// (`reach` columns each way) standing above a third of the way up the profile's highest value.
std::vector<int> Peaks(const std::vector<double>& profile, int reach)
{
    const double top = *std::max_element(profile.begin(), profile.end());
    const double low = *std::min_element(profile.begin(), profile.end());
    std::vector<int> peaks;
    const int n = static_cast<int>(profile.size());
    for (int k = reach; k + reach < n; ++k) {
        if (profile[k] < low + 0.3 * (top - low)) continue;
        bool highest = true;
        for (int j = k - reach; j <= k + reach && highest; ++j) highest = profile[j] <= profile[k] && (j >= k || profile[j] < profile[k]);
        if (highest) peaks.push_back(k);
    }
    return peaks;
}

using PathScanOnTheMicroscope = FreeScanMicroscopeTest;

// Whether a column lies on one of the straight runs of the drawn path (not on
// a rounded corner, where a lagging mirror runs inside the commanded arc: a
// delay compensates a lag exactly only on straight runs).
bool OnStraightRun(const FieldPoint& c, const std::vector<FieldPoint>& drawn)
{
    for (std::size_t i = 1; i < drawn.size(); ++i) {
        const FieldPoint a = drawn[i - 1], b = drawn[i];
        const double len = std::hypot(b.X - a.X, b.Y - a.Y);
        const double across = std::abs((b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X)) / len;
        const double along = ((b.X - a.X) * (c.X - a.X) + (b.Y - a.Y) * (c.Y - a.Y)) / len;
        if (across < 1e-6 && along >= 0 && along <= len) return true;
    }
    return false;
}

TEST_F(PathScanOnTheMicroscope, BeadsPeakAtTheColumnsWhereThePathCrossesThem)
{
    const MirrorDrive drive = Drive(2e-6);
    constexpr int passes = 8;
    // A path with a corner, moved down the field until it crosses at least two beads.
    PathScanWaveform w;
    std::vector<int> truePeaks;
    std::vector<double> truth;
    for (double y = 700; y < 1300 && truePeaks.size() < 2; y += 3) {
        const std::vector<FieldPoint> drawn{{700, y}, {1000, y}, {1000, y + 200}};
        std::string error;
        ASSERT_TRUE(CreatePathScanWaveform({drawn, 0.5, passes}, drive, w, error)) << error;
        const std::vector<float> along = TruthAt(w.ColumnPositions);
        truth.assign(along.begin(), along.end());
        truePeaks.clear();
        for (const int peak : Peaks(truth, 6))
            if (OnStraightRun(w.ColumnPositions[peak], drawn)) truePeaks.push_back(peak);
    }
    ASSERT_GE(truePeaks.size(), 2u);
    const std::vector<std::int16_t> image = Scan(w.DACBuf, w.ADCMap, w.ImagePixels, w.Dwell.Seconds);
    std::vector<double> mean(w.Columns, 0.0);
    for (int pass = 0; pass < passes; ++pass)
        for (int k = 0; k < w.Columns; ++k) mean[k] += image[pass * w.Columns + k] / double(passes);
    for (const int peak : truePeaks) {
        // The brightest acquired column near the truth's peak.
        const int from = std::max(peak - 5, 0), to = std::min(peak + 5, w.Columns - 1);
        const int acquired = static_cast<int>(std::max_element(mean.begin() + from, mean.begin() + to + 1) - mean.begin());
        EXPECT_LE(std::abs(acquired - peak), 1) << "bead at column " << peak << " of " << w.Columns;
    }
}

} // namespace
