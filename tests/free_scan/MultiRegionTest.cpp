// Several regions in one frame: each its own image at its own pixel size and
// the one dwell, every pixel of each filled from inside its region, fly-to
// moves that take the scanner limits' time and stay within them, and regions
// that cannot be scanned refused with the reason.
#include <gtest/gtest.h>

#include <cmath>

#include "core/MultiRegion.h"
#include "tests/free_scan/FreeScanChecks.h"

namespace {

MultiRegionRequest TwoRegions()
{
    MultiRegionRequest r;
    // An area lists left, right, top, bottom. The first is 200 x 100 um at 1 um per pixel; the
    // second is 100 x 100 um at 0.5 um, so it has 200 x 200 pixels.
    r.Regions = {{{800, 1000, 900, 1000, 0, 0}, 1.0}, {{1300, 1400, 1400, 1500, 0, 0}, 0.5}};
    return r;
}

// Turns a sample's pair of codes back into field micrometres: code to volts over a 10 V full
// scale, volts to micrometres, then half the field added because code 0 is the field's centre.
FieldPoint PlaceOfSample(const MultiRegionWaveform& w, const MirrorDrive& d, std::int64_t i)
{
    const double um = 10.0 / d.DACMaxValue;
    return {w.DACBuf[2 * i] * um / d.XVoltsPerMicron + d.FullFieldWidthMicrons / 2,
            w.DACBuf[2 * i + 1] * um / d.YVoltsPerMicron + d.FullFieldWidthMicrons / 2};
}

TEST(MultiRegion, EachRegionIsAnImageOfItsOwnFilledFromInsideIt)
{
    const MirrorDrive drive = TestDrive(1e-6);
    MultiRegionWaveform w;
    std::string error;
    ASSERT_TRUE(CreateMultiRegionWaveform(TwoRegions(), drive, {}, w, error)) << error;
    ASSERT_EQ(w.Regions.size(), 2u);
    EXPECT_EQ(w.Regions[0].Width, 200);
    EXPECT_EQ(w.Regions[0].Height, 100);
    EXPECT_EQ(w.Regions[1].Width, 200);
    EXPECT_EQ(w.Regions[1].Height, 200);
    // The images lie one after another in a single buffer, so the second starts at 20000 and the
    // total is 60000.
    EXPECT_EQ(w.Regions[1].PixelOffset, 200 * 100);
    EXPECT_EQ(w.ImagePixels, 200 * 100 + 200 * 200);
    std::vector<int> filled(w.ImagePixels, 0);
    for (std::int64_t i = 0; i < w.NumSamples; ++i) {
        const std::int32_t pixel = w.ADCMap[i];
        // The value just past the last pixel, 60000 here, marks samples of turns and moves that
        // fill nothing.
        if (pixel == w.ImagePixels) continue;
        ASSERT_GE(pixel, 0);
        ++filled[pixel];
        // The sine-shaped sweep steps over a column in its fast middle; the
        // placement fills that one from the same sample.
        const std::int32_t next = i + 1 < w.NumSamples ? w.ADCMap[i + 1] : pixel;
        // Neighbouring samples at pixels 10 and 12 also fill 11. The absolute value covers sweeps
        // in the other direction, and the last sample is compared with itself, which adds nothing.
        if (std::abs(next - pixel) == 2) ++filled[(pixel + next) / 2];
        const RegionImage& region = pixel < w.Regions[1].PixelOffset ? w.Regions[0] : w.Regions[1];
        const TScanArea& a = region.Region.Area;
        const FieldPoint p = PlaceOfSample(w, drive, i);
        // One pixel of slack allows for a sample near the edge of its pixel and for the rounding
        // of the codes.
        const double slack = region.Region.PixelMicrons;
        EXPECT_TRUE(p.X >= a.Left - slack && p.X <= a.Right + slack && p.Y >= a.Top - slack && p.Y <= a.Bottom + slack)
            << "sample " << i << " at " << p.X << ", " << p.Y;
    }
    // No pixel of either region may be left without a sample.
    EXPECT_EQ(std::count(filled.begin(), filled.end(), 0), 0);
}

TEST(MultiRegion, TheFlyToBetweenRegionsTakesTheLimitsTimeAndStaysWithinThem)
{
    const MirrorDrive drive = TestDrive(1e-6);
    MultiRegionWaveform w;
    std::string error;
    ASSERT_TRUE(CreateMultiRegionWaveform(TwoRegions(), drive, {}, w, error)) << error;
    const RegionImage& second = w.Regions[1];
    const std::int64_t end = second.FirstSample - second.FlyToSamples + 1; // the first region's last sample
    const FieldPoint from = PlaceOfSample(w, drive, end), to = PlaceOfSample(w, drive, second.FirstSample);
    const MirrorLimits limits = DriveLimits(drive);
    // Both mirrors move at once, so the one that needs longer sets the time. The 3 % tolerance
    // applies to that time.
    const double expected = std::max(RestToRestSeconds(to.X - from.X, limits.X), RestToRestSeconds(to.Y - from.Y, limits.Y));
    EXPECT_NEAR(second.FlyToSamples * w.PixelDwellTime, expected, 0.03 * expected);
    // Two codes per sample, with both end samples included. The limits are measured over 50 us on
    // each side of a sample, so the slice must span more than 100 us for anything to be measured.
    const std::vector<std::int16_t> flyTo(w.DACBuf.begin() + 2 * end, w.DACBuf.begin() + 2 * (second.FirstSample + 1));
    ExpectWithinScannerLimits(flyTo, w.PixelDwellTime, drive);
}

TEST(MultiRegion, EveryRegionHasTheOneDwellOfTheRegionThatNeedsTheLongest)
{
    MirrorDrive drive = TestDrive(0.2e-6);
    MultiRegionRequest r = TwoRegions();
    r.Raster.MaxScanRate = 100; // a 200-sample line at 100 Hz needs 25 us per sample
    MultiRegionWaveform w;
    std::string error;
    ASSERT_TRUE(CreateMultiRegionWaveform(r, drive, {}, w, error)) << error;
    // One scan cycle holds two lines of 200 samples, so 100 cycles per second make 40000 samples
    // per second, or 25 us each. The 0.2 us asked for gives way to that.
    EXPECT_NEAR(w.PixelDwellTime, 1.0 / (100 * 200 * 2), 1e-12);
}

TEST(MultiRegion, RegionsThatCannotBeScannedAreRefusedWithTheReason)
{
    const MirrorDrive drive = TestDrive(1e-6);
    const auto regions = [](std::vector<TScanArea> areas, double pixel = 1) {
        MultiRegionRequest r;
        for (TScanArea a : areas) r.Regions.push_back({a, pixel});
        return r;
    };
    std::vector<TScanArea> nine;
    // The nine areas stand side by side with gaps of 50 um and end at 850, inside the field, so
    // only their number can be the reason for refusal.
    for (int i = 0; i < 9; ++i) nine.push_back({i * 100.0, i * 100.0 + 50, 0, 50, 0, 0});
    // Each request is wrong in one respect, so the reason can be tied to it. An area whose left
    // lies beyond its right is refused with the same words as one outside the field, and regions
    // are numbered from 1 in the message.
    const struct {
        const char* name;
        MultiRegionRequest request;
        const char* reason;
    } cases[] = {
        {"none", regions({}), "1 to 8 regions"},
        {"nine", regions(nine), "1 to 8 regions"},
        {"overlapping", regions({{0, 100, 0, 100, 0, 0}, {50, 150, 50, 150, 0, 0}}), "Regions 1 and 2 overlap"},
        {"outside", regions({{1900, 2100, 0, 100, 0, 0}}), "inside the field"},
        {"inverted", regions({{100, 0, 0, 100, 0, 0}}), "inside the field"},
        {"no pixel size", regions({{0, 100, 0, 100, 0, 0}}, 0), "pixel size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MultiRegionWaveform w;
        std::string error;
        EXPECT_FALSE(CreateMultiRegionWaveform(c.request, drive, {}, w, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Regions that only touch are two regions.
    MultiRegionWaveform w;
    std::string error;
    // The two areas share the edge at X = 100 and no surface, so the overlap check must let an
    // equal edge pass.
    EXPECT_TRUE(CreateMultiRegionWaveform(regions({{0, 100, 0, 100, 0, 0}, {100, 200, 0, 100, 0, 0}}), drive, {}, w, error))
        << error;
}

} // namespace
