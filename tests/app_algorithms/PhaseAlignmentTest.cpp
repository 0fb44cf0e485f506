// Bidirectional alignment over plain data: frames whose rows were sampled with
// the real map's line timing and a known extra signal delay; the estimate must
// find the delay, and frames that cannot be measured must be refused.
#include "core/PhaseAlignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/ScanWaveform.h"

namespace {

LineTiming MapTiming(int width, int height, bool sineCorrection, double phaseShift = 0)
{
    ScanWaveformParams p;
    p.Area = {0, 2000, 0, 2000, 2000, 2000};
    p.FrameWidth = width;
    p.FrameHeight = height;
    p.CorrectSineWaveDistortion = sineCorrection;
    p.PhaseShift = phaseShift;
    ScanWaveform w;
    std::string error;
    EXPECT_TRUE(CreateScanWaveform(p, {}, w, error)) << error;
    return FrameLineTiming(w.ADCMap.data(), w.NumPixels, width, height, w.PixelDwellTime);
}

// The fractional column a row sampled at time t (by linear search: the
// fixture's own reading of the timing).
double ColumnAt(const std::vector<double>& times, double t)
{
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        const double a = times[i], b = times[i + 1];
        if ((t - a) * (t - b) <= 0 && a != b) return double(i) + (t - a) / (b - a);
    }
    return (t < times.front()) == (times.back() > times.front()) ? 0.0 : double(times.size() - 1);
}

// Beads on a dim background; each row sampled `delay` late through its timing.
std::vector<std::int16_t> BeadFrame(const LineTiming& timing, int width, int height, double delay,
                                    double brightness = 1000, double noiseSigma = 5)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> where(0, 1);
    struct Bead {
        double x, y;
    };
    std::vector<Bead> beads(40);
    for (Bead& b : beads) b = {where(random) * width, where(random) * height};
    std::normal_distribution<double> noise(0, noiseSigma);
    std::vector<std::int16_t> image(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const std::vector<double>& times = y % 2 == 0 ? timing.Even : timing.Odd;
        for (int x = 0; x < width; ++x) {
            const double seen = ColumnAt(times, times[x] - delay);
            double v = 100 + noise(random);
            for (const Bead& b : beads) {
                const double dx = seen - b.x, dy = y - b.y;
                v += brightness * std::exp(-(dx * dx + dy * dy) / (2 * 3.0 * 3.0));
            }
            image[size_t(y) * width + x] = static_cast<std::int16_t>(std::clamp(v, 0.0, 32767.0));
        }
    }
    return image;
}

PhaseFrame Frame(const LineTiming& timing, const std::vector<std::int16_t>& image, int width, int height)
{
    PhaseFrame f;
    f.Image = image.data();
    f.Width = width;
    f.Height = height;
    f.Timing = timing;
    return f;
}

// The time per column at the middle of the line: a tenth of it is a tenth of a pixel there.
double CentreColumnTime(const LineTiming& timing)
{
    const size_t c = timing.Even.size() / 2;
    return std::abs(timing.Even[c + 1] - timing.Even[c]);
}

} // namespace

TEST(ScanAlgorithmsPhase, ColumnTimesFollowTheMapAndItsDelay)
{
    const LineTiming plain = MapTiming(200, 40, true);
    ASSERT_EQ(plain.Even.size(), 200u);
    ASSERT_EQ(plain.Odd.size(), 200u);
    // Opposite directions; the middle of the line is swept fastest.
    EXPECT_NE(plain.Even.back() > plain.Even.front(), plain.Odd.back() > plain.Odd.front());
    EXPECT_LT(CentreColumnTime(plain), std::abs(plain.Even[2] - plain.Even[1]) + 1e-12);
    // A lagging signal is met by a negative phase shift: every column then
    // takes a later sample.
    const LineTiming delayed = MapTiming(200, 40, true, -10 * plain.DwellTime);
    for (int x : {20, 100, 180}) {
        EXPECT_NEAR(delayed.Even[x] - plain.Even[x], 10 * plain.DwellTime, 0.51 * plain.DwellTime);
        EXPECT_NEAR(delayed.Odd[x] - plain.Odd[x], 10 * plain.DwellTime, 0.51 * plain.DwellTime);
    }
}

TEST(ScanAlgorithmsPhase, FindsTheDelayToATenthOfAPixel)
{
    struct Case {
        int width, height;
        bool sine;
        double delay;
        double noise = 5;
    };
    // (Frames narrow enough to have fewer samples than columns in the middle
    // of the line are coarser than this.) A registered frame as noisy as a
    // short dwell makes it must measure as registered: noise must not pull
    // the match towards the delays that put the rows between columns.
    for (const Case c : {Case{500, 64, true, 0.0}, Case{500, 64, true, 50e-6}, Case{500, 64, true, -30e-6},
                         Case{400, 80, false, 120e-6}, Case{1000, 48, true, 20e-6}, Case{500, 64, true, 0.0, 100},
                         Case{400, 80, false, 0.0, 100}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " sine " << c.sine << " delay " << c.delay
                                        << " noise " << c.noise);
        const LineTiming timing = MapTiming(c.width, c.height, c.sine);
        const auto image = BeadFrame(timing, c.width, c.height, c.delay, 1000, c.noise);
        const PhaseEstimate e = EstimatePhaseCorrection(Frame(timing, image, c.width, c.height));
        ASSERT_TRUE(e.Measured) << e.Refusal;
        EXPECT_NEAR(e.Correction, c.delay, 0.1 * CentreColumnTime(timing));
        EXPECT_GT(e.Quality, 0.8);
    }
}

TEST(ScanAlgorithmsPhase, RefusesWhatCannotBeMeasured)
{
    const int width = 200, height = 64;
    const LineTiming timing = MapTiming(width, height, true);
    const auto beads = BeadFrame(timing, width, height, 40e-6);
    std::vector<std::int16_t> blank(size_t(width) * height, 100), noise(blank), saturated(blank);
    std::mt19937 random(3);
    for (auto& v : noise) v = static_cast<std::int16_t>(100 + random() % 20);
    for (auto& v : saturated) v = 32767;
    LineTiming oneWay = timing;
    oneWay.Odd = timing.Even;
    struct Case {
        const char* name;
        LineTiming timing;
        const std::vector<std::int16_t>* image;
        int height;
        const char* reason;
    };
    for (const Case& c :
         {Case{"blank", timing, &blank, height, "blank"}, Case{"noise", timing, &noise, height, "too little structure"},
          Case{"saturated", timing, &saturated, height, "saturated"},
          Case{"one direction", oneWay, &beads, height, "bidirectional"},
          Case{"two lines", timing, &beads, 2, "too few"}}) {
        SCOPED_TRACE(c.name);
        const PhaseEstimate e = EstimatePhaseCorrection(Frame(c.timing, *c.image, width, c.height));
        EXPECT_FALSE(e.Measured);
        EXPECT_NE(e.Refusal.find(c.reason), std::string::npos) << e.Refusal;
        EXPECT_EQ(e.Correction, 0.0);
    }
}
