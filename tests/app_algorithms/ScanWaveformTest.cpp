// The mirror waveform and the sample-to-pixel map, checked against values
// worked out by hand from the scan geometry.
#include "core/ScanWaveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace {

// Describes a square field 2000 µm wide, scanned whole, so the field centre (0 V) lies at 1000 µm
// on both axes. Area lists left, right, top, bottom, width and height. Everything not set here
// keeps the struct's defaults, and the tests count on them: 100 Hz scan rate, bidirectional
// sweeps, sine correction and 3.2767 codes per µm.
ScanWaveformParams FullFieldParams(int width, int height)
{
    ScanWaveformParams p;
    p.Area = {0, 2000, 0, 2000, 2000, 2000};
    p.FullFieldWidthMicrons = 2000;
    p.FrameWidth = width;
    p.FrameHeight = height;
    return p;
}

// The failure is recorded with EXPECT because ASSERT macros need a function returning void. A
// refused request is therefore reported with its error text, and the caller goes on with w as it
// was left.
ScanWaveform Generate(const ScanWaveformParams& p, const ScanWaveformCallbacks& cb = {})
{
    ScanWaveform w;
    std::string error;
    EXPECT_TRUE(CreateScanWaveform(p, cb, w, error)) << error;
    return w;
}

// DACBuf interleaves one X and one Y code per sample, so the stride is 2. With the focus output on
// the stride becomes 3, and these two helpers must not be used then.
int16_t X(const ScanWaveform& w, int64_t line, int64_t j) { return w.DACBuf[2 * (line * w.NumXPixels + j)]; }
int16_t Y(const ScanWaveform& w, int64_t line, int64_t j) { return w.DACBuf[2 * (line * w.NumXPixels + j) + 1]; }
// ADCMap has one entry per sample time, however many output or input channels there are.
int32_t Map(const ScanWaveform& w, int64_t line, int64_t j) { return w.ADCMap[line * w.NumXPixels + j]; }

// Each frame gets one extra row of lines before and after the image, so 100 rows need 102 lines
// bidirectionally. Unidirectionally each row takes a forward and a return line, giving 2 x 102 =
// 204 lines at half the pitch.
TEST(ScanAlgorithmsWaveform, LayoutTimingAndLinePitch)
{
    struct Case {
        const char* name;
        int width, height;
        double fieldEdge;
        bool bidirectional;
        double maxScanRate;
        TImageMode mode;
        int edge, numX, numY;
        double dwell, lineScanTime;
        const char* scanInfo;
        double pitch;  // µm between waveform lines
        double yStart; // µm of waveform line 0: one row above the area
    };
    // One mirror period holds two sweeps of 550 samples, so 100 periods a second leave 1 / (100 x
    // 550 x 2) = 9.09 µs for each sample.
    const double slow = 1.0 / (100.0 * 550 * 2);
    const Case cases[] = {
        {"edges, bidirectional", 500, 100, 0.05, true, 100, imXY, 25, 550, 102, slow, 550 * slow,
         "200 lines/s Tdwell=9.09 us", 20.0, -1020.0},
        {"edges, unidirectional", 500, 100, 0.05, false, 100, imXY, 25, 550, 204, slow, 2 * 550 * slow,
         "100 lines/s Tdwell=9.09 us", 10.0, -1020.0},
        {"minimum dwell wins", 500, 100, 0, true, 10000, imXY, 0, 500, 102, 5e-7, 500 * 5e-7,
         "4e+03 lines/s Tdwell=0.5 us", 20.0, -1020.0},
        {"line scan on the centre line", 500, 1000, 0, true, 100, imXTLineScan, 0, 500, 1002, 1e-5, 5e-3,
         "200 lines/s Tdwell=10 us", 0.0, 0.0},
        {"fewer lines than the park lines", 500, 5, 0, true, 100, imXY, 0, 500, 7, 1e-5, 5e-3,
         "200 lines/s Tdwell=10 us", 400.0, -1400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanWaveformParams p = FullFieldParams(c.width, c.height);
        p.FieldEdge = c.fieldEdge;
        p.BidirectionalScan = c.bidirectional;
        p.MaxScanRate = c.maxScanRate;
        p.ImageMode = c.mode;
        // Two input channels double ADCSamples but leave the map and the mirror codes at one set
        // per sample time.
        p.NumPMTChannels = 2;
        const ScanWaveform w = Generate(p);
        EXPECT_EQ(w.EdgePixels, c.edge);
        EXPECT_EQ(w.NumXPixels, static_cast<uint32_t>(c.numX));
        EXPECT_EQ(w.NumYPixels, c.numY);
        EXPECT_EQ(w.NumPixels, c.numX * c.numY);
        EXPECT_EQ(w.NumPixelsInDACBuf, static_cast<uint32_t>(c.numX * c.numY));
        EXPECT_EQ(w.DACBuf.size(), 2u * c.numX * c.numY);
        EXPECT_EQ(w.ADCMap.size(), static_cast<size_t>(c.numX * c.numY));
        EXPECT_EQ(w.ADCSamples, 2 * c.numX * c.numY);
        EXPECT_EQ(w.ImagePixels, c.width * c.height);
        EXPECT_DOUBLE_EQ(w.PixelDwellTime, c.dwell);
        EXPECT_DOUBLE_EQ(w.LineScanTime, c.lineScanTime);
        EXPECT_EQ(w.ScanInfo, c.scanInfo);
        EXPECT_EQ(w.YLineSpacingMicrons, static_cast<float>(c.pitch));
        EXPECT_EQ(w.YStartMicrons, static_cast<float>(c.yStart));
    }
}

// The callback gets the interval worked out from the scan rate, 1 / (100 x 500 x 2) = 10 µs, and
// its answer replaces it. All later timing must follow the answer: 500 x 15 µs is 7.5 ms a line,
// or 133 lines/s.
TEST(ScanAlgorithmsWaveform, DeviceAdjustedDwellTimeDrivesLineTime)
{
    ScanWaveformParams p = FullFieldParams(500, 100);
    double asked = 0;
    ScanWaveformCallbacks cb;
    cb.CheckSamplingInterval = [&](double interval) {
        asked = interval;
        return interval * 1.5; // the device can only clock a slower rate
    };
    const ScanWaveform w = Generate(p, cb);
    EXPECT_DOUBLE_EQ(asked, 1e-5);
    EXPECT_DOUBLE_EQ(w.PixelDwellTime, 1.5e-5);
    EXPECT_DOUBLE_EQ(w.LineScanTime, 500 * 1.5e-5);
    EXPECT_EQ(w.ScanInfo, "133 lines/s Tdwell=15 us");
}

TEST(ScanAlgorithmsWaveform, LinearMapFillsRowsAlternatelyFromEachSide)
{
    ScanWaveformParams p = FullFieldParams(500, 100);
    p.CorrectSineWaveDistortion = false;
    const ScanWaveform w = Generate(p);
    const int fw = 500, n = 500 * 100;
    for (int j = 0; j < fw; ++j) {
        EXPECT_EQ(Map(w, 0, j), j) << "lead-in lands on row 0";
        EXPECT_EQ(Map(w, 1, j), fw - 1 - j) << "first image line is a return sweep";
        EXPECT_EQ(Map(w, 2, j), fw + j);
        EXPECT_EQ(Map(w, 3, j), 2 * fw + (fw - 1 - j));
        EXPECT_EQ(Map(w, 100, j), 99 * fw + j) << "last image row";
        EXPECT_EQ(Map(w, 101, j), n) << "lead-out falls below the image";
    }
}

TEST(ScanAlgorithmsWaveform, SineCorrectionBunchesColumnsAtTheLineEnds)
{
    ScanWaveformParams p = FullFieldParams(500, 100);
    const ScanWaveform w = Generate(p);
    const int fw = 500;
    EXPECT_EQ(Map(w, 2, 0), fw);
    EXPECT_EQ(Map(w, 2, fw - 1), fw + fw - 1);
    int repeatsAtStart = 0, biggestStepMid = 0;
    for (int j = 1; j < fw; ++j) {
        const int step = Map(w, 2, j) - Map(w, 2, j - 1);
        // The bounds are asserted for each neighbouring pair: columns may repeat or be stepped
        // over by one, but the order must hold over the whole sweep.
        ASSERT_GE(step, 0) << "forward sweep columns never go back";
        ASSERT_LE(step, 2) << "the sweep never skips more than one column";
        if (j < 50 && step == 0) ++repeatsAtStart;
        if (j > 200 && j < 300) biggestStepMid = std::max(biggestStepMid, step);
    }
    EXPECT_GT(repeatsAtStart, 5) << "the slow mirror ends share columns";
    EXPECT_EQ(biggestStepMid, 2) << "the fast middle steps over columns";
}

TEST(ScanAlgorithmsWaveform, FieldEdgesLandOnColumnZeroOrTheDiscardPixel)
{
    ScanWaveformParams p = FullFieldParams(100, 50);
    p.FieldEdge = 0.1;
    p.CorrectSineWaveDistortion = false;
    const ScanWaveform w = Generate(p);
    ASSERT_EQ(w.NumXPixels, 120u);
    for (int j = 0; j < 120; ++j) {
        // The two sides differ: samples left of the area pile up on column 0 of their own row,
        // here index 100, while those right of it go to index 0 of the whole image. Sample 10 is
        // column 0 itself and sample 109 is column 99.
        const int expected = j <= 10 ? 100 : j < 110 ? 100 + j - 10 : 0;
        EXPECT_EQ(Map(w, 2, j), expected) << "sample " << j;
    }
}

TEST(ScanAlgorithmsWaveform, UnidirectionalReturnSweepsAreDiscarded)
{
    ScanWaveformParams p = FullFieldParams(200, 30);
    p.BidirectionalScan = false;
    p.CorrectSineWaveDistortion = false;
    const ScanWaveform w = Generate(p);
    ASSERT_EQ(w.NumYPixels, 64);
    for (int j = 0; j < 200; ++j) {
        for (int line = 1; line < 64; line += 2) ASSERT_EQ(Map(w, line, j), 0);
        EXPECT_EQ(Map(w, 0, j), j);
        EXPECT_EQ(Map(w, 2, j), j) << "first forward line fills row 0";
        EXPECT_EQ(Map(w, 4, j), 200 + j);
        EXPECT_EQ(Map(w, 60, j), 29 * 200 + j) << "last image row";
        EXPECT_EQ(Map(w, 62, j), 200 * 30) << "lead-out below the image";
    }
    // The return sweep already moves to the row of the next forward line.
    EXPECT_EQ(Y(w, 3, 5), Y(w, 4, 5));
    // The Y step is made between the forward line and its return, not between the return and the
    // next forward line. The mirror then has a whole return sweep to settle on the new row before
    // samples count.
    EXPECT_LT(Y(w, 2, 5), Y(w, 3, 5));
}

// PhaseShift is a time in seconds, so the shift in samples is multiplied by the dwell time. Entry
// i takes the unshifted entry i + shift, clamped to the frame.
TEST(ScanAlgorithmsWaveform, PhaseShiftMovesTheMapEarlierOrLater)
{
    ScanWaveformParams p = FullFieldParams(300, 40);
    const ScanWaveform base = Generate(p);
    const int64_t n = base.NumPixels;
    // The last shift is far longer than the 300 x 42 = 12600 samples of the frame, so every entry
    // must become the last one instead of reading past the end.
    for (int shift : {3, -3, 0, 1'000'000}) {
        SCOPED_TRACE(shift);
        p.PhaseShift = shift * base.PixelDwellTime;
        const ScanWaveform w = Generate(p);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t from = std::clamp<int64_t>(i + shift, 0, n - 1);
            ASSERT_EQ(w.ADCMap[i], base.ADCMap[from]) << "entry " << i;
        }
        EXPECT_EQ(w.DACBuf, base.DACBuf) << "the delay moves the map, not the mirrors";
    }
}

// A position becomes a code as (µm - 1000) x 3.2767, so the left edge gives -3276.7, rounded to
// -3277.
TEST(ScanAlgorithmsWaveform, MirrorCodesFollowTheScanArea)
{
    ScanWaveformParams p = FullFieldParams(500, 100);
    p.DACMaxValue = 32767;
    const ScanWaveform w = Generate(p);
    EXPECT_EQ(w.XScale, 3.2767f);
    EXPECT_EQ(w.YScale, 3.2767f);
    // The first and last samples rest at the field centre, so a frame repeated end to end joins
    // without a jump.
    const int64_t last = w.NumPixels - 1;
    EXPECT_EQ(w.DACBuf[0], 0);
    EXPECT_EQ(w.DACBuf[1], 0);
    EXPECT_EQ(w.DACBuf[2 * last], 0);
    EXPECT_EQ(w.DACBuf[2 * last + 1], 0);
    // Forward lines sweep from the left edge towards the right, return lines back.
    EXPECT_EQ(X(w, 2, 0), -3277);
    EXPECT_EQ(X(w, 3, 0), 3277);
    EXPECT_EQ(X(w, 2, 250), 0);
    EXPECT_EQ(X(w, 2, 499), X(w, 4, 499));
    // Y is constant along a line; line l carries image row l - 1, 20 um apart.
    for (int line : {1, 50, 100}) {
        const int16_t y = Y(w, line, 0);
        EXPECT_EQ(y, static_cast<int16_t>(std::nearbyint(3.2767f * ((line - 1) * 20.0 - 1000.0)))) << "line " << line;
        EXPECT_EQ(Y(w, line, 321), y);
    }
    // The lead-in rises from rest to the start of line 1, a return sweep.
    EXPECT_EQ(X(w, 0, 499), 3277);
    EXPECT_EQ(Y(w, 0, 499), -3277);
    // The lead-in has to rise steadily, since an overshoot would show up as a step back.
    for (int j = 1; j < 500; ++j) ASSERT_GE(X(w, 0, j), X(w, 0, j - 1));
    // The lead-out leaves from the end of the last image line.
    EXPECT_EQ(X(w, 101, 0), X(w, 100, 499));
    EXPECT_EQ(Y(w, 101, 0), Y(w, 100, 499));
}

// Scan geometries shared by the tests of where the mirrors go.
struct GeometryCase {
    const char* name;
    // Left, right, top and bottom in µm of the full field, then width and height, which must equal
    // the differences of the first four.
    TScanArea area;
    int width, height;
    double fieldEdge;
    bool bidirectional;
    // Sample i shows the mirror position at i + delaySamples, so a late signal has a negative
    // value.
    double delaySamples; // signal delay in sample intervals
};

// Both zoomed cases lie off the field centre in X and Y, so a mistaken centre or sign can't cancel
// out. Their pixels are 2 µm square, and the fractional delays make the expected position fall
// between two mirror codes.
const GeometryCase kGeometries[] = {
    {"full field, bidirectional", {0, 2000, 0, 2000, 2000, 2000}, 500, 100, 0.0, true, 0.0},
    {"full field with edges, unidirectional, delay", {0, 2000, 0, 2000, 2000, 2000}, 500, 100, 0.05, false, -9.6},
    {"zoomed with edges, bidirectional, delay", {500, 900, 1200, 1300, 400, 100}, 200, 50, 0.1, true, -2.5},
    {"zoomed with edges, unidirectional, early signal", {500, 900, 1200, 1300, 400, 100}, 200, 50, 0.1, false, 3.3},
};

ScanWaveformParams ParamsFor(const GeometryCase& c)
{
    ScanWaveformParams p = FullFieldParams(c.width, c.height);
    p.Area = c.area;
    p.FieldEdge = c.fieldEdge;
    p.BidirectionalScan = c.bidirectional;
    // The delay is turned into seconds with the same sample interval the waveform derives: 550
    // samples at 100 Hz give 9.09 µs, so -9.6 samples are -87.3 µs. This holds only while the
    // interval stays above the dwell floor and no callback changes it.
    p.PhaseShift = c.delaySamples / (p.MaxScanRate * (c.width + 2 * std::nearbyint(c.fieldEdge * c.width)) * 2);
    return p;
}

// Image column k lies at Left + k x pixel width and row r at Top + r x row
// pitch: every image sample must come from where the mirrors stood when the
// signal left the specimen, the delay's fraction of a sample included.
TEST(ScanAlgorithmsWaveform, EverySampleFillsThePixelUnderTheMirror)
{
    for (const GeometryCase& c : kGeometries) {
        SCOPED_TRACE(c.name);
        const ScanWaveform w = Generate(ParamsFor(c));
        const int64_t n = w.NumXPixels;
        const double half = 1000.0; // the full field's centre is 0 V
        const double pixelX = (c.area.Right - c.area.Left) / c.width;
        const double pixelY = (c.area.Bottom - c.area.Top) / c.height;
        // A code is a mirror position to within half a code.
        const double xSlack = 0.5 / (w.XScale * pixelX) + 0.01, ySlack = 0.5 / (w.YScale * pixelY) + 1e-4;
        // Counts the samples that reach the final comparison, because the skips below could
        // otherwise let the test pass without comparing anything.
        int64_t checked = 0;
        for (int64_t i = 0; i < w.NumPixels; ++i) {
            // The mirror command the sample shows, between two samples of one line.
            const double t = static_cast<double>(i) + c.delaySamples;
            // floor, not a cast, so that a time just before the first sample gives -1 and is
            // skipped instead of being taken as sample 0.
            const int64_t k = static_cast<int64_t>(std::floor(t));
            // Both neighbours must lie on one line. Across a line change Y steps to another row,
            // and interpolating there would describe no real position.
            if (k < 0 || k + 1 >= w.NumPixels || k / n != (k + 1) / n) continue;
            const int64_t line = k / n;
            if (line == 0 || line == w.NumYPixels - 1) continue; // lead-in and lead-out
            const int32_t v = w.ADCMap[i];
            // Return sweeps are checked before the position is worked out, since their mirror
            // position is over the image yet their entry must still be 0.
            if (!c.bidirectional && line % 2 == 1) {
                ASSERT_EQ(v, 0) << "return sweeps are discarded, sample " << i;
                continue;
            }
            const double u = t - static_cast<double>(k);
            // The signal belongs to a moment between two mirror samples, so X is interpolated by
            // the fraction u. Y needs no interpolation because it is constant along a line.
            const double x = w.DACBuf[2 * k] * (1 - u) + w.DACBuf[2 * k + 2] * u;
            const double column = (x / w.XScale + half - c.area.Left) / pixelX;
            if (column < 0.5 || column > c.width - 1.5) continue; // line ends land on the edge pixels
            const double row = (w.DACBuf[2 * k + 1] / w.YScale + half - c.area.Top) / pixelY;
            ASSERT_NEAR(row, std::nearbyint(row), ySlack) << "line " << line;
            if (row > c.height - 0.5) {
                ASSERT_EQ(v, w.ImagePixels) << "below the image, sample " << i;
                continue;
            }
            ASSERT_EQ(v / c.width, std::nearbyint(row)) << "sample " << i;
            // The nearest pixel is at most half a column away, plus the slack for rounding of the
            // mirror codes.
            ASSERT_NEAR(v % c.width, column, 0.5 + xSlack) << "sample " << i;
            ++checked;
        }
        EXPECT_GT(checked, w.ImagePixels / 2);
    }
}

// The edges widen the sweep, not the image. In the zoomed cases 20 edge pixels of 2 µm start the
// forward sweep at 460 µm, code -1769, and the return sweep at 940 µm, code -197.
TEST(ScanAlgorithmsWaveform, SweepReachesTheFieldEdgesBeyondTheArea)
{
    for (const GeometryCase& c : kGeometries) {
        SCOPED_TRACE(c.name);
        const ScanWaveform w = Generate(ParamsFor(c));
        const double pixelX = (c.area.Right - c.area.Left) / c.width;
        const double edge = w.EdgePixels * pixelX;
        auto code = [&](double micrometres) {
            return static_cast<int16_t>(std::nearbyint((micrometres - 1000.0) * w.XScale));
        };
        EXPECT_EQ(X(w, 2, 0), code(c.area.Left - edge)) << "a forward sweep starts E pixels left of the area";
        EXPECT_EQ(X(w, 3, 0), code(c.area.Right + edge)) << "a return sweep starts E pixels right of it";
    }
}

// The mirrors are driven smoothly: no sample moves them further than the
// fastest part of a sweep in X or one image row in Y, lead-in and lead-out included.
TEST(ScanAlgorithmsWaveform, MirrorsNeverJumpBetweenSamples)
{
    for (const GeometryCase& c : kGeometries) {
        SCOPED_TRACE(c.name);
        const ScanWaveform w = Generate(ParamsFor(c));
        const double sweepHalfWidth = (c.area.Right - c.area.Left) / 2 * w.NumXPixels / c.width;
        // The steepest slope of a half-cosine sweep over n samples is pi x half width / n. With
        // edges the full field has a half width of 1100 µm, giving 20.6 codes per sample, and the
        // extra code covers the rounding of both ends.
        const double maxXStep = std::numbers::pi * sweepHalfWidth * w.XScale / w.NumXPixels + 1;
        const double maxYStep = (c.area.Bottom - c.area.Top) / c.height * w.YScale + 1;
        int biggestX = 0, biggestY = 0;
        for (int64_t k = 1; k < w.NumPixels; ++k) {
            // The int16_t codes are promoted to int before subtraction, so a large jump can't wrap
            // and look small.
            biggestX = std::max(biggestX, std::abs(w.DACBuf[2 * k] - w.DACBuf[2 * k - 2]));
            biggestY = std::max(biggestY, std::abs(w.DACBuf[2 * k + 1] - w.DACBuf[2 * k - 1]));
        }
        EXPECT_LE(biggestX, maxXStep);
        EXPECT_LE(biggestY, maxYStep);
        const int64_t last = w.NumPixels - 1;
        EXPECT_EQ(w.DACBuf[0], 0);
        EXPECT_EQ(w.DACBuf[1], 0);
        EXPECT_EQ(w.DACBuf[2 * last], 0);
        EXPECT_EQ(w.DACBuf[2 * last + 1], 0);
    }
}

// The area's centre is (1200, 300) µm, which is +200 and -700 µm from the field centre. The sweep
// of +-200 µm thus starts at exactly 0, and a line scan keeps Y at -700 µm on every line.
TEST(ScanAlgorithmsWaveform, ZoomedAreaIsCentredOnItsOwnMiddle)
{
    ScanWaveformParams p = FullFieldParams(100, 30);
    p.Area = {1000, 1400, 200, 400, 400, 200};
    p.ImageMode = imXTLineScan;
    const ScanWaveform w = Generate(p);
    // X centre 200 µm right of the field centre, half width 200 µm.
    EXPECT_EQ(X(w, 2, 0), 0);
    EXPECT_EQ(X(w, 2, 50), 655);  // Round(200 x 3.2767)
    EXPECT_EQ(Y(w, 5, 7), -2294); // Round(-700 x 3.2767): every line on the centre line
    EXPECT_EQ(Y(w, 20, 70), -2294);
}

TEST(ScanAlgorithmsWaveform, CodesBeyondTheDACRangeAreLimited)
{
    ScanWaveformParams p = FullFieldParams(200, 30);
    // 1000 µm x 0.05 V asks for 163835 codes, far outside int16_t. The limit is symmetric, so the
    // lowest code is -32767 and not -32768.
    p.XVoltsPerMicron = 0.05; // +-50 V asked for
    p.YVoltsPerMicron = 0.05;
    const ScanWaveform w = Generate(p);
    EXPECT_EQ(X(w, 2, 0), -32767);
    EXPECT_EQ(X(w, 3, 0), 32767);
    EXPECT_EQ(Y(w, 1, 0), -32767);
    // Limited, not wrapped: a forward sweep never jumps back.
    for (int j = 1; j < 200; ++j) ASSERT_GE(X(w, 2, j), X(w, 2, j - 1)) << "sample " << j;
}

// A section takes 3 settle lines and 2 averaged lines. The extra rows before and after the image
// count as whole sections, hence (5 + 2) x 5 = 35 lines.
TEST(ScanAlgorithmsWaveform, XZModeGivesEachSectionItsStepAndAverageLines)
{
    ScanWaveformParams p = FullFieldParams(500, 5);
    p.ImageMode = imXZ;
    p.ZStepTime = 3 * 5e-3; // three line times at 100 Hz
    p.NumAverages = 2;
    p.CorrectSineWaveDistortion = false;
    const ScanWaveform w = Generate(p);
    EXPECT_EQ(w.NumLinesPerZStep, 5);
    EXPECT_EQ(w.NumYPixels, 7 * 5);
    EXPECT_EQ(w.ImagePixels, 500 * 5 * 5);
    EXPECT_EQ(w.YLineSpacingMicrons, 0.0f);
    EXPECT_EQ(Map(w, 8, 3), 7 * 500 + 3);
    EXPECT_EQ(Map(w, 33, 3), w.ImagePixels) << "lines past the last section fall below the image";
    for (int line = 1; line < w.NumYPixels - 1; ++line) ASSERT_EQ(Y(w, line, 0), 0);

    // Without a stage step the section is just the averaged lines plus one.
    p.ZStepTime = 0;
    EXPECT_EQ(Generate(p).NumLinesPerZStep, 3);
}

// The piezo as a third output: held at start + k x step on the lines of
// section k, moved without a jump over the first line of the next section (a
// settle line, never averaged), and brought back to the start by the lead-out;
// the mirrors' codes are those of the same frame without it.
TEST(ScanAlgorithmsWaveform, XZFocusChannelHoldsEachSectionsDepthAndMovesSmoothlyBetween)
{
    ScanWaveformParams p = FullFieldParams(500, 4);
    p.ImageMode = imXZ;
    p.ZStepTime = 5e-3; // one settle line
    p.NumAverages = 2;
    // Generated before the focus is switched on, as the reference for the mirror codes. Its buffer
    // has two codes per sample against three, which gives the 3 / 2 in the size check.
    const ScanWaveform mirrorsOnly = Generate(p);
    p.Focus = {.Enabled = true, .StartMicrons = -10.0, .StepMicrons = 2.5, .VoltsPerMicron = 0.01};
    const ScanWaveform w = Generate(p);
    ASSERT_EQ(w.NumOutputChannels, 3);
    ASSERT_EQ(w.NumLinesPerZStep, 3);
    ASSERT_EQ(w.DACBuf.size(), 3 * mirrorsOnly.DACBuf.size() / 2);
    const int64_t n = w.NumXPixels;
    auto code = [&](int64_t line, int64_t j, int channel) { return w.DACBuf[3 * (line * n + j) + channel]; };
    for (int64_t k = 0; k < w.NumPixels; ++k) {
        ASSERT_EQ(w.DACBuf[3 * k], mirrorsOnly.DACBuf[2 * k]);
        ASSERT_EQ(w.DACBuf[3 * k + 1], mirrorsOnly.DACBuf[2 * k + 1]);
    }
    auto codeOf = [&](double microns) { return static_cast<int16_t>(std::lround(microns * 0.01 * 32767 / 10.0)); };
    // Waveform line l + 1 carries raw row l; section k owns raw rows 3k to 3k + 2.
    for (int section = 0; section < 4; ++section) {
        SCOPED_TRACE("section " + std::to_string(section));
        const int64_t settleLine = 3 * section + 1;
        const int16_t held = codeOf(-10.0 + 2.5 * section);
        for (int64_t line : {settleLine + 1, settleLine + 2})
            for (int64_t j : {int64_t{0}, n / 2, n - 1}) EXPECT_EQ(code(line, j, 2), held);
        // The move has to be finished by the last settle sample, or the first averaged line would
        // start at the wrong depth.
        EXPECT_EQ(code(settleLine, n - 1, 2), held);
    }
    int biggestStep = 0;
    for (int64_t k = 1; k < w.NumPixels; ++k)
        biggestStep = std::max(biggestStep, std::abs(w.DACBuf[3 * k + 2] - w.DACBuf[3 * k - 1]));
    // A 2.5 µm step is 82 codes, so a move made in one sample would break this bound at once. The
    // bound also covers the longer way back during the lead-out.
    EXPECT_LE(biggestStep, 2) << "a 2.5 um step spread over a line of 500 samples";
    EXPECT_EQ(code(0, 0, 2), codeOf(-10.0));
    EXPECT_EQ(code(w.NumYPixels - 1, n - 1, 2), codeOf(-10.0)) << "the lead-out returns the piezo to the start";
}

TEST(ScanAlgorithmsWaveform, UnusableParametersAreRefused)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each starts from
        // fresh, usable parameters, so the refusal comes from its own change.
        void (*change)(ScanWaveformParams&, ScanWaveformCallbacks&);
    };
    const Case cases[] = {
        {"no pixels", [](ScanWaveformParams& p, ScanWaveformCallbacks&) { p.FrameWidth = 0; }},
        {"no lines", [](ScanWaveformParams& p, ScanWaveformCallbacks&) { p.FrameHeight = -1; }},
        {"five channels", [](ScanWaveformParams& p, ScanWaveformCallbacks&) { p.NumPMTChannels = 5; }},
        {"no scan rate", [](ScanWaveformParams& p, ScanWaveformCallbacks&) { p.MaxScanRate = 0; }},
        {"negative edge", [](ScanWaveformParams& p, ScanWaveformCallbacks&) { p.FieldEdge = -0.1; }},
        {"no DAC range", [](ScanWaveformParams& p, ScanWaveformCallbacks&) { p.DACMaxValue = 0; }},
        {"device gives zero",
         [](ScanWaveformParams&, ScanWaveformCallbacks& cb) { cb.CheckSamplingInterval = [](double) { return 0.0; }; }},
        {"device gives NaN",
         [](ScanWaveformParams&, ScanWaveformCallbacks& cb) {
             // NaN compares false with everything, so a check for values at or below zero does not
             // catch it by itself.
             cb.CheckSamplingInterval = [](double) { return std::numeric_limits<double>::quiet_NaN(); };
         }},
        {"frame too large",
         [](ScanWaveformParams& p, ScanWaveformCallbacks&) { p.FrameWidth = p.FrameHeight = 100000; }},
        {"XZ steps too long",
         [](ScanWaveformParams& p, ScanWaveformCallbacks&) {
             p.ImageMode = imXZ;
             // At 5 ms a line this asks for 2 x 10^11 settle lines per section, too many for a
             // 32-bit line count.
             p.ZStepTime = 1e9;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanWaveformParams p = FullFieldParams(100, 20);
        ScanWaveformCallbacks cb;
        c.change(p, cb);
        ScanWaveform w;
        // A marker value that shows whether a refused call has written to the result.
        w.NumPixels = 12345;
        std::string error;
        EXPECT_FALSE(CreateScanWaveform(p, cb, w, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(w.NumPixels, 12345) << "a refused waveform leaves the result alone";
    }
}

// The frame has 3998 + 2 = 4000 lines. The percentages must keep rising across both passes,
// without starting again at the second, and the final report must be exactly 100.
TEST(ScanAlgorithmsWaveform, ProgressRisesInThrottledSteps)
{
    ScanWaveformParams p = FullFieldParams(100, 3998);
    std::vector<double> reports;
    ScanWaveformCallbacks cb;
    cb.Progress = [&](double percent) { reports.push_back(percent); };
    Generate(p, cb);
    ASSERT_EQ(reports.size(), 8u); // two passes over 4000 lines, one report per 1000
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i], reports[i - 1]);
    EXPECT_DOUBLE_EQ(reports.back(), 100.0);
    EXPECT_EQ(ScanWaveformProgressText(37.4), "Wait: Creating XY scan waveform 37%");
}

} // namespace
