// Bidirectional alignment on the simulated microscope: whatever the mirrors'
// lag, one Align from a delay of 0 registers return lines on forward lines,
// as the noiseless specimen shows; what cannot be measured is refused.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "core/PhaseShiftTable.h"
#include "tests/core_session/ScanSessionFixture.h"
#include "tests/sim_board/SimulatedMicroscope.h"

namespace {

// The default simulated microscope with a chosen mirror lag, its first
// detector seeing beads; `brightness` 0 blanks the specimen.
std::string MicroscopeProfile(double mirrorLagUs, double brightness)
{
    return "device Dev1\nproduct KSim X-6390\nai_bits 16\nai_channels 8\nai_single_ended_channels 16\n"
           "ai_terminals diff se\nai_ranges 10 5 2 1 0.5 0.2 0.1\nai_max_rate 1250000 aggregate\n"
           "ao_channels 4\nao_bits 16\nao_range -10 10\nao_max_rate 2860000\ndo_lines 32\ndo_clocked yes\n"
           "um_per_volt 1000\nmirror_tau_us " +
           std::to_string(mirrorLagUs) +
           "\npmt_full_scale_volts 1.0\npmt_doubling_volts 0.75\nphotons_per_us 50\n"
           "background_photons_per_us 0.5\nread_noise_photons 0.7\n"
           "detector 0 beads " +
           std::to_string(brightness) + " grid 0.0" +
           " rings 0.0\ndetector 1 beads 0.0 grid 0.0 rings 0.0\n"
           "beam Dev1 0 1\npiezo Dev1 2 100\ndetector 0 control Dev1 3\ndetector 1 control Dev1 3\n";
}

// Catmull-Rom weights of the four samples around a point a fraction f past
// the second of them.
std::array<double, 4> CubicWeights(double f)
{
    const double f2 = f * f, f3 = f2 * f;
    return {0.5 * (-f + 2 * f2 - f3), 1 + 0.5 * (3 * f3 - 5 * f2), 0.5 * (f + 4 * f2 - 3 * f3), 0.5 * (f3 - f2)};
}

// The truth is rendered this many times finer than the pixels along the line:
// small beads span only a few pixels, and a truth sampled at the pixels and
// interpolated pulls the best shift towards whole pixels (the residual then
// jumped by a third of a pixel for a delay change of a fiftieth of a sample).
constexpr int kTruthOversampling = 4;

// How far (pixels) the rows of one parity lie from the specimen, over the
// middle half of the line: the shift of the truth within +-`range` that
// correlates best.
double RowShift(const std::vector<std::int16_t>& image, const std::vector<float>& truth, int width, int height,
                int parity, double range)
{
    const int truthWidth = (width - 1) * kTruthOversampling + 1;
    // Pixel x lies at truth sample x * kTruthOversampling, a whole number: one
    // shift puts every pixel the same fraction past a truth sample, so the
    // interpolation weights are the same along the line.
    const auto correlation = [&](double shift) {
        const double at = shift * kTruthOversampling;
        const int whole = static_cast<int>(std::floor(at));
        const std::array<double, 4> w = CubicWeights(at - whole);
        double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (int y = 2 + parity; y < height - 2; y += 2) {
            const float* row = truth.data() + size_t(y) * truthWidth;
            for (int x = width / 4; x < 3 * width / 4; ++x) {
                const int i = x * kTruthOversampling + whole;
                double b = 0;
                for (int k = 0; k < 4; ++k) b += w[k] * row[std::clamp(i - 1 + k, 0, truthWidth - 1)];
                const double a = image[size_t(y) * width + x];
                n += 1, sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
            }
        }
        return (sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
    };
    // Coarse steps of a quarter pixel stay within the peak of the smallest bead.
    constexpr double kCoarse = 0.25;
    double best = 0, bestScore = -2;
    for (double s = -range; s <= range; s += kCoarse) {
        const double c = correlation(s);
        if (c > bestScore) bestScore = c, best = s;
    }
    double lo = best - kCoarse, hi = best + kCoarse;
    for (int i = 0; i < 30; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (correlation(m1) > correlation(m2))
            hi = m2;
        else
            lo = m1;
    }
    return (lo + hi) / 2;
}

// Frames averaged for the image on which the registration is judged.
constexpr int kFramesJudged = 8;

class PhaseAlignmentScanTest : public ScanSessionTest {
protected:
    void UseMicroscope(double mirrorLagUs, double brightness = 1.0)
    {
        ASSERT_TRUE(profiles_.isValid());
        const std::string path = profiles_.filePath("lag.profile").toStdString();
        std::ofstream(path) << MicroscopeProfile(mirrorLagUs, brightness);
        ScanSessionTest::SetUp();
        OpenInstrument(path.c_str());
        settings_.PhaseShift = 0;
        settings_.PMT[1].Enabled = false;
        settings_.LineScanFrameHeight = 64;
    }
    void SetUp() override {}
    void TearDown() override
    {
        ScanSessionTest::TearDown();
        simulator_ = nullptr;
    }

    bool Scan(TImageMode mode, bool hiRes, ZoomAction zoom, ImageSelection selection = {}, int averages = 1)
    {
        if (!Start({mode, hiRes, zoom, selection, double(averages), false}) || !RunUntilIdle()) return false;
        return !observer_.ended.empty() && observer_.ended.back().End == ScanEnd::Completed;
    }

    // Half the frame each way, about its brightest pixel: the zoomed images
    // keep a feature in the middle of their lines.
    ImageSelection AroundBrightest() const
    {
        const int w = session_->FrameWidth(), h = session_->FrameHeight();
        const auto& image = session_->Image(0);
        const auto brightest = std::max_element(image.begin(), image.begin() + size_t(w) * h) - image.begin();
        const int x = std::clamp(int(brightest % w), w / 4, w - w / 4 - 1);
        const int y = std::clamp(int(brightest / w), h / 4, h - h / 4 - 1);
        return {x - w / 4, y - h / 4, x + w / 4 - 1, y + h / 4 - 1};
    }

    // Forward against return rows, in pixels, measured on the noiseless
    // specimen, each direction's shift sought within +-`range` pixels (a
    // 120 us lag moves zoomed hi-res rows over 16 pixels each way).
    double Misregistration(double range = 16)
    {
        const int w = session_->FrameWidth(), h = session_->FrameHeight();
        const TScanArea& area = session_->Area();
        const double half = settings_.FullFieldWidthMicrons / 2;
        const double x0 = area.Left - half, y0 = area.Top - half;
        const double x1 = x0 + (w - 1) * session_->MicronsPerPixelX(), y1 = y0 + (h - 1) * session_->MicronsPerPixelY();
        const int truthWidth = (w - 1) * kTruthOversampling + 1;
        std::vector<float> truth(size_t(truthWidth) * h);
        using Render = int32_t (*)(double, double, double, double, double, int, int, int, float*);
        const double z = SimulatorFunction<double (*)()>(simulator_, "KestravaSim_GetFocusZ")();
        SimulatorFunction<Render>(simulator_, "KestravaSim_RenderGroundTruth")(x0, y0, x1, y1, z, 0, truthWidth, h,
                                                                               truth.data());
        const auto& image = session_->Image(0);
        return std::abs(RowShift(image, truth, w, h, 0, range) - RowShift(image, truth, w, h, 1, range));
    }

    void KeepDelays()
    {
        ASSERT_FALSE(observer_.delays.empty());
        settings_.PhaseShift = observer_.delays.back().first;
        settings_.PhaseShiftsByLineTime = observer_.delays.back().second;
    }

    QTemporaryDir profiles_;
};

} // namespace

TEST_F(PhaseAlignmentScanTest, OneAlignRegistersTheLinesWhateverTheLag)
{
    // Align measures on a line scan (forward and return lines over one line
    // of the specimen) or on a frame; the images checked are frames of the
    // same line timing and area. A frame is measured where it was scanned:
    // scanning it again would only repeat it.
    struct Case {
        double lagUs;
        bool hiRes;
        int zoomIns;
        TImageMode alignOn;
        double withinPixels;
    };
    // A tenth of a pixel where one Align reaches it on this specimen, over
    // the simulator's noise seeds. Where it does not, the bound is what it
    // reaches, for these reasons. Full-field hi-res rows have 2 um pixels and
    // the small beads are smaller than a pixel: each shows in whichever pixel
    // a sample happens to hit, so the image's registration jumps with the
    // rounding of the sample-to-pixel map (0.13 to 0.16 pixel over the
    // seeds; stepping the delay by fiftieths of a sample it stays above 0.15
    // almost everywhere). The rows of a fast frame at zoom level 2 lie 5 um
    // apart, so forward and return rows see partly different beads (0 to 0.3
    // pixel with the lag and the seed). Elsewhere the shot noise of the one
    // frame Align measures leaves up to 0.15 pixel.
    for (const Case c : {Case{50, false, 5, imXY, 0.15}, Case{20, true, 5, imXY, 0.1}, Case{50, true, 0, imXY, 0.2},
                         Case{120, true, 2, imXY, 0.15}, Case{120, true, 0, imXY, 0.2},
                         Case{50, false, 2, imXTLineScan, 0.25}, Case{20, false, 2, imXY, 0.35}}) {
        SCOPED_TRACE(testing::Message() << "lag " << c.lagUs << " us, hi-res " << c.hiRes << ", zoom level "
                                        << c.zoomIns << ", on " << TraitsOf(c.alignOn).Name);
        UseMicroscope(c.lagUs);
        ASSERT_TRUE(Scan(imXY, c.hiRes, ZoomAction::FullField));
        for (int k = 0; k < c.zoomIns; ++k) ASSERT_TRUE(Scan(imXY, c.hiRes, ZoomAction::ZoomIn, AroundBrightest()));
        const double before = Misregistration(24);
        EXPECT_GT(before, 0.5); // the fixture sees the lag
        if (c.alignOn != imXY) {
            ASSERT_TRUE(Scan(c.alignOn, c.hiRes, ZoomAction::SameArea));
        }
        const PhaseEstimate estimate = session_->Align(0);
        ASSERT_TRUE(estimate.Measured) << estimate.Refusal << " quality " << estimate.Quality;
        EXPECT_GT(estimate.Quality, 0.3);
        // The face keeps what the engine tells it, as the window does.
        ASSERT_EQ(observer_.delays.size(), 1u);
        EXPECT_DOUBLE_EQ(observer_.delays[0].first, -estimate.Correction);
        KeepDelays();
        // The registration is judged on an average of frames: on one frame
        // the shot noise moves the measured residual by up to a tenth of a
        // pixel from frame to frame at the same delay.
        ASSERT_TRUE(Scan(imXY, c.hiRes, ZoomAction::SameArea, {}, kFramesJudged));
        EXPECT_EQ(session_->SectionRecord().PhaseDelayMatch, estimate.Quality) << "the record says it was measured";
        EXPECT_LT(Misregistration(), c.withinPixels) << "before " << before << ", phase shift " << settings_.PhaseShift;
        TearDown();
    }
}

// What cannot be measured is refused with the reason and changes nothing: a
// blank specimen, and a fast full-field frame, whose rows lie 20 um apart so
// that forward and return rows see different beads.
TEST_F(PhaseAlignmentScanTest, WhatCannotBeMeasuredIsRefusedAndChangesNothing)
{
    struct Case {
        double brightness;
        TImageMode mode;
    };
    for (const Case c : {Case{0.0, imXTLineScan}, Case{1.0, imXY}}) {
        SCOPED_TRACE(testing::Message() << "brightness " << c.brightness << ", " << TraitsOf(c.mode).Name);
        UseMicroscope(50, c.brightness);
        ASSERT_TRUE(Scan(c.mode, false, ZoomAction::FullField));
        const PhaseEstimate estimate = session_->Align(0);
        EXPECT_FALSE(estimate.Measured);
        EXPECT_NE(estimate.Refusal.find("too little structure"), std::string::npos) << estimate.Refusal;
        EXPECT_EQ(estimate.Correction, 0.0);
        EXPECT_EQ(session_->PhaseDelay(), 0.0);
        EXPECT_TRUE(observer_.delays.empty());
        TearDown();
    }
}

// A delay is kept per line rate: a scan starts with the one measured nearest
// its own line time, and a delay typed by hand (the table emptied) holds.
TEST_F(PhaseAlignmentScanTest, EachLineRateStartsWithItsOwnMeasuredDelay)
{
    UseMicroscope(50);
    // Two mirror speeds: two line rates.
    const double rates[] = {100, 40};
    std::vector<double> measured;
    for (double rate : rates) {
        settings_.PhaseShift = 0;
        settings_.MaxScanRate = rate;
        ASSERT_TRUE(Scan(imXY, true, ZoomAction::FullField));
        const PhaseEstimate estimate = session_->Align(0);
        ASSERT_TRUE(estimate.Measured) << estimate.Refusal;
        measured.push_back(session_->PhaseDelay());
        KeepDelays();
    }
    EXPECT_EQ(ParsePhaseShiftTable(settings_.PhaseShiftsByLineTime).size(), 2u) << settings_.PhaseShiftsByLineTime;
    EXPECT_NE(measured[0], measured[1]);
    for (int k : {0, 1, 0}) {
        settings_.PhaseShift = 0;
        settings_.MaxScanRate = rates[k];
        ASSERT_TRUE(Start(Request(imXY, true)));
        EXPECT_EQ(session_->PhaseDelay(), measured[k]) << rates[k];
        session_->Stop();
    }
    settings_.PhaseShiftsByLineTime.clear();
    settings_.PhaseShift = -1e-6;
    ASSERT_TRUE(Start(Request(imXY, true)));
    EXPECT_EQ(session_->PhaseDelay(), -1e-6);
    session_->Stop();
    TearDown();
}

// "Auto align": a repeated scan follows a lag that changes between frames.
TEST_F(PhaseAlignmentScanTest, AutoAlignFollowsTheLagWithinThreeFrames)
{
    UseMicroscope(50);
    // Fast frames zoomed in to where the specimen's beads are large.
    ASSERT_TRUE(Scan(imXY, false, ZoomAction::FullField));
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(Scan(imXY, false, ZoomAction::ZoomIn, AroundBrightest()));
    settings_.AutoAlign = true;
    ASSERT_TRUE(Start({imXY, false, ZoomAction::SameArea, {}, 1, true}));
    const auto framesStored = [&] { return observer_.stored.size(); };
    const auto runFrames = [&](std::size_t frames) {
        const std::size_t until = framesStored() + frames;
        for (int tick = 0; tick < 2000 && framesStored() < until; ++tick) RunTicks(1);
        return framesStored() >= until;
    };
    ASSERT_TRUE(runFrames(2));
    const double at50 = session_->PhaseDelay();
    EXPECT_LT(at50, -20e-6) << "followed from 0 towards the 50 us lag";
    SimulatorFunction<void (*)(double)>(simulator_, "KestravaSim_SetMirrorLag")(120);
    ASSERT_TRUE(runFrames(3));
    session_->Stop();
    EXPECT_LT(session_->PhaseDelay(), at50 - 40e-6);
    // The last frame is registered, and a registered frame measures as such
    // through its shot noise (rather than a fraction of a sample either way,
    // which following would turn into jitter from frame to frame).
    const PhaseEstimate residual = session_->MeasurePhase(0);
    ASSERT_TRUE(residual.Measured) << residual.Refusal;
    EXPECT_LT(std::abs(residual.Correction), 0.05 * session_->PixelDwellTime());
    EXPECT_FALSE(observer_.delays.empty());
    TearDown();
}
