// The path line scan's waveform: the mirrors within their limits on every
// kind of path, columns a pitch apart along the path they follow, passes that
// repeat, a dwell lengthened (and said) where the path needs it, and paths
// that cannot be scanned refused with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/ScanPath.h"
#include "tests/free_scan/FreeScanChecks.h"

namespace {

std::vector<FieldPoint> Circle(FieldPoint centre, double radius, int points)
{
    std::vector<FieldPoint> p;
    for (int i = 0; i <= points; ++i) {
        const double a = 2 * std::numbers::pi * i / points;
        p.push_back({centre.X + radius * std::cos(a), centre.Y + radius * std::sin(a)});
    }
    return p;
}

double Distance(FieldPoint a, FieldPoint b) { return std::hypot(a.X - b.X, a.Y - b.Y); }

// The waveform's place at sample i, in field micrometres.
FieldPoint PlaceOfSample(const PathScanWaveform& w, const MirrorDrive& d, std::int64_t i)
{
    const double um = 10.0 / d.DACMaxValue;
    return {w.DACBuf[2 * i] * um / d.XVoltsPerMicron + d.FullFieldWidthMicrons / 2,
            w.DACBuf[2 * i + 1] * um / d.YVoltsPerMicron + d.FullFieldWidthMicrons / 2};
}

TEST(PathScan, EveryPathKeepsBothMirrorsWithinTheScannerLimits)
{
    const struct {
        const char* name;
        std::vector<FieldPoint> points;
        double pixel, dwell;
    } cases[] = {
        {"straight line", {{900, 1000}, {1100, 1000}}, 2, 2e-6},
        {"right angle", {{900, 900}, {1100, 900}, {1100, 1100}}, 0.5, 2e-6},
        {"zigzag", {{800, 800}, {900, 900}, {1000, 800}, {1100, 900}, {1200, 800}}, 1, 1e-6},
        {"closed square", {{900, 900}, {1100, 900}, {1100, 1100}, {900, 1100}, {900, 900}}, 0.5, 2e-6},
        {"freehand circle", Circle({1000, 1000}, 60, 400), 0.25, 1e-6},
        {"acute corner", {{900, 1000}, {1200, 1000}, {900, 1030}}, 0.5, 2e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MirrorDrive drive = TestDrive(c.dwell);
        PathScanWaveform w;
        std::string error;
        ASSERT_TRUE(CreatePathScanWaveform({c.points, c.pixel, 3}, drive, w, error)) << error;
        ASSERT_EQ(w.DACBuf.size(), static_cast<std::size_t>(2 * w.NumSamples));
        ExpectWithinScannerLimits(w.DACBuf, w.Dwell.Seconds, drive);
        // The waveform starts and ends at rest in the field's centre.
        EXPECT_EQ(w.DACBuf[0], 0);
        EXPECT_EQ(w.DACBuf[1], 0);
        EXPECT_EQ(w.DACBuf[w.DACBuf.size() - 2], 0);
        EXPECT_EQ(w.DACBuf.back(), 0);
    }
}

TEST(PathScan, ColumnsArePitchApartAlongThePathAndEachPassScansThemInOrder)
{
    const MirrorDrive drive = TestDrive(2e-6);
    const std::vector<FieldPoint> points{{900, 900}, {1100, 900}, {1100, 1000}};
    PathScanWaveform w;
    std::string error;
    ASSERT_TRUE(CreatePathScanWaveform({points, 0.5, 4}, drive, w, error)) << error;
    ASSERT_EQ(w.ColumnPositions.size(), static_cast<std::size_t>(w.Columns));
    EXPECT_EQ(w.ImagePixels, w.Columns * 4);
    EXPECT_DOUBLE_EQ(w.ColumnPositions.front().X, 900);
    EXPECT_DOUBLE_EQ(w.ColumnPositions.front().Y, 900);
    // The rounded corner makes the path a little shorter than the drawn 300 um.
    const double rounding = w.CornerRadius * (2 - std::numbers::pi / 2);
    EXPECT_NEAR(w.Columns, std::floor((300 - rounding) / 0.5) + 1, 1);
    for (int k = 1; k < w.Columns; ++k) {
        EXPECT_NEAR(Distance(w.ColumnPositions[k], w.ColumnPositions[k - 1]), 0.5, 0.01) << k;
        EXPECT_DOUBLE_EQ(w.ColumnDistances[k], 0.5 * k);
    }
    // Away from the corner the columns lie on the drawn path.
    EXPECT_NEAR(w.ColumnPositions[100].Y, 900, 1e-9);
    EXPECT_NEAR(w.ColumnPositions.back().X, 1100, 1e-9);
    // Without a signal delay every pixel is filled once per pass, by the
    // sample sent to its column, in column order, passes one PassSamples apart.
    std::vector<int> filled(w.ImagePixels, 0);
    std::int64_t previous = -1;
    for (std::int64_t i = 0; i < w.NumSamples; ++i) {
        const std::int32_t pixel = w.ADCMap[i];
        if (pixel == w.ImagePixels) continue;
        ASSERT_GE(pixel, 0);
        ASSERT_LT(pixel, w.ImagePixels);
        ++filled[pixel];
        EXPECT_GT(pixel, previous);
        previous = pixel;
        const FieldPoint sent = PlaceOfSample(w, drive, i);
        const FieldPoint column = w.ColumnPositions[pixel % w.Columns];
        EXPECT_NEAR(Distance(sent, column), 0, 0.3) << i; // within a code
        if (pixel >= w.Columns) { EXPECT_EQ(w.ADCMap[i - w.PassSamples], pixel - w.Columns); }
    }
    EXPECT_EQ(std::count(filled.begin(), filled.end(), 1), w.ImagePixels);
    EXPECT_EQ(w.ADCMap[w.LeadInSamples], 0);
    EXPECT_NEAR(w.PassSeconds, w.PassSamples * w.Dwell.Seconds, 1e-15);
}

TEST(PathScan, TheSignalDelayMovesTheMapByWholeSamples)
{
    MirrorDrive drive = TestDrive(2e-6);
    const PathScanRequest request{{{900, 1000}, {1100, 1000}}, 1, 2};
    PathScanWaveform plain, delayed;
    std::string error;
    ASSERT_TRUE(CreatePathScanWaveform(request, drive, plain, error));
    drive.PhaseShift = -20e-6; // a lagging signal: 10 samples
    ASSERT_TRUE(CreatePathScanWaveform(request, drive, delayed, error));
    EXPECT_EQ(plain.DACBuf, delayed.DACBuf);
    for (std::int64_t i = 10; i < plain.NumSamples; ++i) ASSERT_EQ(delayed.ADCMap[i], plain.ADCMap[i - 10]) << i;
}

TEST(PathScan, ADwellTooShortForThePathIsLengthenedInTheDevicesStepsAndSaid)
{
    MirrorDrive drive = TestDrive(0.5e-6);
    // The device clocks whole 50 ns ticks, rounding up.
    drive.CheckSamplingInterval = [](double s) { return std::ceil(s / 50e-9 - 1e-9) * 50e-9; };
    const struct {
        const char* name;
        std::vector<FieldPoint> points;
        double pixel;
        bool lengthened;
    } cases[] = {
        {"slow enough", {{900, 1000}, {1100, 1000}}, 0.5, false},
        {"too fast for the mirrors", {{900, 1000}, {1100, 1000}}, 4, true},     // 8 m/s, the limit 3 m/s
        {"sharp corner, close points", {{900, 1000}, {920, 1000}, {920, 1020}}, 0.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathScanWaveform w;
        std::string error;
        ASSERT_TRUE(CreatePathScanWaveform({c.points, c.pixel, 1}, drive, w, error)) << error;
        EXPECT_EQ(w.Dwell.Lengthened, c.lengthened);
        EXPECT_EQ(w.Notice.empty(), !c.lengthened);
        const double ticks = w.Dwell.Seconds / 50e-9;
        EXPECT_NEAR(ticks, std::round(ticks), 1e-6);
        if (c.lengthened) {
            EXPECT_GT(w.Dwell.Seconds, 0.5e-6);
            EXPECT_NE(w.Notice.find("lengthened"), std::string::npos);
            // One tick shorter would be too fast: the path needed all of it.
            EXPECT_GT(c.pixel / (w.Dwell.Seconds - 50e-9), w.PathSpeed * 1.000001);
        }
        ExpectWithinScannerLimits(w.DACBuf, w.Dwell.Seconds, drive);
    }
}

TEST(PathScan, PathsThatCannotBeScannedAreRefusedWithTheReason)
{
    MirrorDrive drive = TestDrive(2e-6);
    const struct {
        const char* name;
        PathScanRequest request;
        std::int64_t maxSamples;
        const char* reason;
    } cases[] = {
        {"one point", {{{1000, 1000}}, 1, 1}, 1 << 30, "at least two points"},
        {"the same point twice", {{{1000, 1000}, {1000, 1000}}, 1, 1}, 1 << 30, "two different points"},
        {"outside the field", {{{1000, 1000}, {2100, 1000}}, 1, 1}, 1 << 30, "Point 2"},
        {"not a number", {{{1000, 1000}, {NAN, 1000}}, 1, 1}, 1 << 30, "outside the field"},
        {"too long for the buffer", {{{0, 0}, {2000, 2000}}, 0.1, 100}, 1 << 20, "output buffer"},
        {"turning straight back", {{{900, 1000}, {1100, 1000}, {1000, 1000}}, 1, 1}, 1 << 30, "straight back"},
        {"no pixel size", {{{900, 1000}, {1100, 1000}}, 0, 1}, 1 << 30, "pixel size"},
        {"shorter than a pixel", {{{1000, 1000}, {1000.5, 1000}}, 2, 1}, 1 << 30, "shorter than one pixel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive.MaxSamples = c.maxSamples;
        PathScanWaveform w;
        w.Columns = -7;
        std::string error;
        EXPECT_FALSE(CreatePathScanWaveform(c.request, drive, w, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(w.Columns, -7); // untouched
    }
}

} // namespace
