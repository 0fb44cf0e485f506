// Point scans and several regions in a frame on the simulated microscope: the
// points show the specimen's brightness at their places, and each region's
// image shows the specimen of its own area.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "core/MultiRegion.h"
#include "core/PointScan.h"
#include "tests/free_scan/FreeScanMicroscope.h"
#include "tests/sim_board/SpecimenTruth.h"

namespace {

using PointScanOnTheMicroscope = FreeScanMicroscopeTest;
using RegionsOnTheMicroscope = FreeScanMicroscopeTest;

TEST_F(PointScanOnTheMicroscope, EachPointSamplesThePlaceItNames)
{
    // The three brightest and three darkest places of a 5 um grid near the
    // field's centre, visited in a mixed order.
    std::vector<FieldPoint> grid;
    // The 40 by 40 points run from 900 to 1095 um on both axes, and the point for i and j has
    // index 40 * i + j.
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) grid.push_back({900 + 5.0 * i, 900 + 5.0 * j});
    const std::vector<float> truthOnGrid = TruthAt(grid);
    std::vector<int> order(grid.size());
    std::iota(order.begin(), order.end(), 0);
    // Only the indices are sorted, brightest first, so an index still finds both a place in `grid`
    // and its brightness in `truthOnGrid`.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return truthOnGrid[a] > truthOnGrid[b]; });
    // Bright and dark places alternate, so even positions are bright and odd ones dark; the index
    // lists in the last check rely on this. Each jump also crosses from one extreme to the other,
    // so samples taken before the mirrors arrive would blur the contrast.
    const int picked[] = {order[0], order[order.size() - 1], order[1], order[order.size() - 2], order[2],
                          order[order.size() - 3]};
    PointScanRequest request;
    request.Cycles = 10;
    request.SettleSeconds = 100e-6;
    for (const int k : picked) request.Points.push_back({grid[k], 40e-6});
    PointScanWaveform w;
    std::string error;
    ASSERT_TRUE(CreatePointScanWaveform(request, Drive(2e-6), w, error)) << error;
    const std::vector<std::int16_t> image = Scan(w.DACBuf, w.ADCMap, w.ImagePixels, w.Dwell.Seconds);
    std::vector<double> acquired(request.Points.size(), 0.0), expected;
    for (int cycle = 0; cycle < w.Cycles; ++cycle) {
        // Each cycle is one image row of `w.Columns` pixels, in which a point fills several
        // columns. The row is reduced to one mean per point, in the order of the request.
        const std::vector<std::int16_t> means = PointColumnMeans(w, image.data() + cycle * w.Columns);
        // The sums over the ten cycles are not divided: a common factor changes neither the
        // correlation nor which point is brighter.
        for (std::size_t p = 0; p < means.size(); ++p) acquired[p] += means[p];
    }
    for (const int k : picked) expected.push_back(truthOnGrid[k]);
    EXPECT_GT(Correlation(acquired, expected), 0.95);
    for (const int bright : {0, 2, 4})
        for (const int dark : {1, 3, 5}) EXPECT_GT(acquired[bright], acquired[dark]) << bright << " " << dark;
}

TEST_F(RegionsOnTheMicroscope, TwoRegionsInOneFrameEachShowTheirOwnArea)
{
    MultiRegionRequest request;
    request.Raster.BidirectionalScan = settings_.BidirectionalScan;
    request.Raster.CorrectSineWaveDistortion = settings_.CorrectSineWaveDistortion;
    request.Raster.MaxScanRate = settings_.MaxScanRate;
    request.Raster.NumPMTChannels = 1;
    // The areas are apart on both axes and differ in size and pixel size, so pixels credited to
    // the wrong region cannot match its truth.
    request.Regions = {{{850, 1000, 850, 950, 0, 0}, 1.0}, {{1100, 1200, 1050, 1150, 0, 0}, 0.5}};
    MultiRegionWaveform w;
    std::string error;
    ASSERT_TRUE(CreateMultiRegionWaveform(request, Drive(settings_.MinPixelDwellTime), {}, w, error)) << error;
    const std::vector<std::int16_t> image = Scan(w.DACBuf, w.ADCMap, w.ImagePixels, w.PixelDwellTime);
    for (const RegionImage& region : w.Regions) {
        SCOPED_TRACE(region.PixelOffset);
        const TScanArea& a = region.Region.Area;
        const double pixel = region.Region.PixelMicrons;
        const PixelGrid grid =
            FramePixelGrid(a.Left, a.Top, settings_.FullFieldWidthMicrons, pixel, pixel, region.Width, region.Height);
        // A region's pixels lie in one unbroken run of the image, starting at its offset; with a
        // single PMT channel the run is width times height values long.
        const std::vector<std::int16_t> own(image.begin() + region.PixelOffset,
                                            image.begin() + region.PixelOffset + region.Width * region.Height);
        EXPECT_GT(BlockCorrelationWithTruth(Simulator(), grid, own, 0), 0.9);
        // Not the other region's area: the same image against a grid moved onto the other.
        const RegionImage& other = &region == &w.Regions[0] ? w.Regions[1] : w.Regions[0];
        // Only the origin moves; pixel size and dimensions stay this region's own, so a low
        // correlation here can come only from the place. It shows that the high one above is not
        // met by just any part of the specimen.
        const PixelGrid elsewhere = FramePixelGrid(other.Region.Area.Left, other.Region.Area.Top,
                                                   settings_.FullFieldWidthMicrons, pixel, pixel, region.Width,
                                                   region.Height);
        EXPECT_LT(BlockCorrelationWithTruth(Simulator(), elsewhere, own, 0), 0.5);
    }
}

} // namespace
