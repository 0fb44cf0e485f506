// The simulated specimen's noiseless truth where an acquired frame says its
// pixels lie, and how well an image matches it: for tests that compare what a
// scan shows with what it should show.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/sim_board/SimulatedMicroscope.h"

// Where a frame's pixels lie: column c at x0 + c * dx, row r at y0 + r * dy
// (um, in the simulator's coordinates, whose origin is the field centre).
struct PixelGrid {
    double x0 = 0, y0 = 0, dx = 1, dy = 1;
    int width = 0, height = 0;
};

// The grid of a frame of the scan area whose top left corner is (left, top)
// in the program's coordinates (origin at the full field's corner).
inline PixelGrid FramePixelGrid(double left, double top, double fullFieldWidth, double micronsPerPixelX,
                                double micronsPerPixelY, int width, int height)
{
    const double half = fullFieldWidth / 2;
    return {left - half, top - half, micronsPerPixelX, micronsPerPixelY, width, height};
}

// The same grid widened by `margin` pixels on every side.
inline PixelGrid Widened(const PixelGrid& grid, int margin)
{
    return {grid.x0 - margin * grid.dx, grid.y0 - margin * grid.dy, grid.dx, grid.dy,
            grid.width + 2 * margin,    grid.height + 2 * margin};
}

// The truth seen by PMT `pmt` at the grid's points, row by row, at depth z.
inline std::vector<float> RenderTruth(void* simulator, const PixelGrid& grid, int pmt, double z = 0.0)
{
    std::vector<float> truth(static_cast<std::size_t>(grid.width) * grid.height);
    using Render = int32_t (*)(double, double, double, double, double, int, int, int, float*);
    SimulatorFunction<Render>(simulator, "KestravaSim_RenderGroundTruth")(
        grid.x0, grid.y0, grid.x0 + (grid.width - 1) * grid.dx, grid.y0 + (grid.height - 1) * grid.dy, z, pmt,
        grid.width, grid.height, truth.data());
    return truth;
}

// Pearson correlation of two equally long series (0 when either is flat).
inline double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    double meanA = 0, meanB = 0;
    for (std::size_t i = 0; i < n; ++i) meanA += a[i], meanB += b[i];
    meanA /= n;
    meanB /= n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Correlation of an image with the truth on its grid, in blocks of 8 x 2
// pixels: the mirrors' lag and the noise move single pixels, not what a block
// holds. The first and last 8 columns are left out.
inline double BlockCorrelationWithTruth(void* simulator, const PixelGrid& grid, const std::vector<std::int16_t>& image,
                                        int pmt, double z = 0.0)
{
    const std::vector<float> truth = RenderTruth(simulator, grid, pmt, z);
    std::vector<double> acquired, expected;
    constexpr int bw = 8, bh = 2;
    for (int by = 0; by + bh <= grid.height; by += bh) {
        for (int bx = 8; bx + bw <= grid.width - 8; bx += bw) {
            double a = 0, e = 0;
            for (int y = by; y < by + bh; ++y) {
                for (int x = bx; x < bx + bw; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * grid.width + x;
                    a += image[i];
                    e += truth[i];
                }
            }
            acquired.push_back(a);
            expected.push_back(e);
        }
    }
    return Correlation(acquired, expected);
}
