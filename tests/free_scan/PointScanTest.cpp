// The point scan's waveform: every point held for its own dwell at its place,
// jumps within the scanner limits, settling samples marked and left out of
// the image, cycles that repeat, and points that cannot be scanned refused.
#include <gtest/gtest.h>

#include "core/PointScan.h"
#include "tests/free_scan/FreeScanChecks.h"

namespace {

FieldPoint PlaceOfSample(const PointScanWaveform& w, const MirrorDrive& d, std::int64_t i)
{
    const double um = 10.0 / d.DACMaxValue;
    return {w.DACBuf[2 * i] * um / d.XVoltsPerMicron + d.FullFieldWidthMicrons / 2,
            w.DACBuf[2 * i + 1] * um / d.YVoltsPerMicron + d.FullFieldWidthMicrons / 2};
}

TEST(PointScan, EachPointIsHeldForItsDwellAfterItsJumpAndSettlingWhichFillNoPixel)
{
    const MirrorDrive drive = TestDrive(2e-6);
    const PointScanRequest request{{{{900, 900}, 20e-6}, {{1100, 950}, 50e-6}, {{1000, 1200}, 10e-6}}, 3, 30e-6};
    PointScanWaveform w;
    std::string error;
    ASSERT_TRUE(CreatePointScanWaveform(request, drive, w, error)) << error;
    ExpectWithinScannerLimits(w.DACBuf, w.Dwell.Seconds, drive);
    EXPECT_EQ(w.Columns, 10 + 25 + 5);
    EXPECT_EQ(w.ImagePixels, w.Columns * 3);
    ASSERT_EQ(w.Settling.size(), static_cast<std::size_t>(w.NumSamples));
    std::vector<int> filled(w.ImagePixels, 0);
    for (std::int64_t i = 0; i < w.NumSamples; ++i) {
        const std::int32_t pixel = w.ADCMap[i];
        if (w.Settling[i]) {
            EXPECT_EQ(pixel, w.ImagePixels) << i;
        }
        if (pixel == w.ImagePixels) continue;
        ++filled[pixel];
        const FieldPoint place = request.Points[w.ColumnPoint[pixel % w.Columns]].Position;
        const FieldPoint sent = PlaceOfSample(w, drive, i);
        EXPECT_NEAR(sent.X, place.X, 0.2) << i;
        EXPECT_NEAR(sent.Y, place.Y, 0.2) << i;
        // Every pixel is taken after its point's settling samples, at its place.
        EXPECT_TRUE(i == 0 || w.ADCMap[i - 1] != w.ImagePixels || w.Settling[i - 1]) << i;
    }
    EXPECT_EQ(std::count(filled.begin(), filled.end(), 1), w.ImagePixels);
    std::int64_t cycle = 0;
    for (const PointVisit& v : w.Visits) {
        EXPECT_EQ(v.SettleSamples, 15); // 30 us at 2 us
        cycle += v.JumpSamples + v.SettleSamples + v.DwellSamples;
    }
    EXPECT_EQ(w.CycleSamples, cycle);
    // The jump from the first point to the second takes the limits' time for its longer axis.
    const AxisLimits x = DriveLimits(drive).X;
    EXPECT_NEAR(w.Visits[1].JumpSamples * w.Dwell.Seconds, RestToRestSeconds(200, x), 2 * w.Dwell.Seconds);
    // Cycles repeat: the same pixel of the next row one cycle later.
    for (std::int64_t i = w.LeadInSamples; i + w.CycleSamples < w.NumSamples; ++i)
        if (w.ADCMap[i] < w.ImagePixels - w.Columns) {
            ASSERT_EQ(w.ADCMap[i + w.CycleSamples], w.ADCMap[i] + w.Columns) << i;
        }
}

TEST(PointScan, AColumnPerPointIsTheMeanOfItsSamples)
{
    PointScanWaveform w;
    std::string error;
    ASSERT_TRUE(CreatePointScanWaveform({{{{900, 900}, 6e-6}, {{1100, 900}, 4e-6}}, 1, 0}, TestDrive(2e-6), w, error));
    const std::int16_t row[] = {10, 20, 31, 100, 201};
    EXPECT_EQ(PointColumnMeans(w, row), (std::vector<std::int16_t>{20, 151}));
}

TEST(PointScan, PointsThatCannotBeScannedAreRefusedWithTheReason)
{
    MirrorDrive drive = TestDrive(2e-6);
    const struct {
        const char* name;
        PointScanRequest request;
        std::int64_t maxSamples;
        const char* reason;
    } cases[] = {
        {"no point", {{}, 1, 0}, 1 << 30, "at least one point"},
        {"outside the field", {{{{-1, 100}, 1e-5}}, 1, 0}, 1 << 30, "outside the field"},
        {"no dwell", {{{{100, 100}, 0}}, 1, 0}, 1 << 30, "dwell"},
        {"no cycle", {{{{100, 100}, 1e-5}}, 0, 0}, 1 << 30, "cycle"},
        {"too long for the buffer", {{{{100, 100}, 1e-3}, {{1900, 1900}, 1e-3}}, 100, 0}, 1 << 16, "output buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive.MaxSamples = c.maxSamples;
        PointScanWaveform w;
        std::string error;
        EXPECT_FALSE(CreatePointScanWaveform(c.request, drive, w, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace
