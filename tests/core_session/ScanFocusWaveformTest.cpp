// The focus as part of the scan: XZ images with the piezo driven by the
// mirror stream's own device, compared with the specimen's truth at every
// section's depth, and section spacings as the simulated focus reports them.
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <cmath>
#include <vector>

#include "devices/ZStageUnit.h"
#include "sim/stage/SimulatedStageController.h"
#include "tests/core_session/ScanSessionFixture.h"

namespace {

constexpr int kBeadsChannel = 0; // PMT 0 of the simulated microscope sees the beads

// The specimen along one line (x0 + c dx, y) at depths z0 + k dz: row k of an
// XZ image as it should be.
struct XZSlice {
    double x0 = 0, y = 0, dx = 1, z0 = 0, dz = 1;
    int width = 0, sections = 0;
};

std::vector<std::vector<float>> TruthOf(void* simulator, const XZSlice& s, int pmt)
{
    std::vector<std::vector<float>> rows;
    for (int k = 0; k < s.sections; ++k)
        rows.push_back(RenderTruth(simulator, {s.x0, s.y, s.dx, 0, s.width, 1}, pmt, s.z0 + k * s.dz));
    return rows;
}

// How much bead structure a slice crosses: the spread of its truth.
double Contrast(const std::vector<std::vector<float>>& rows)
{
    double sum = 0, squares = 0, n = 0;
    for (const auto& row : rows)
        for (float v : row) sum += v, squares += double(v) * v, ++n;
    return squares / n - (sum / n) * (sum / n);
}

// Columns summed in bands of `band`, so the mirrors' lag and the noise move
// single pixels, not what a band holds; the first and last bands are left out.
std::vector<std::vector<double>> Bands(const std::vector<std::vector<double>>& rows, int band)
{
    std::vector<std::vector<double>> out;
    for (const auto& row : rows) {
        std::vector<double> b;
        for (std::size_t c = band; c + 2 * band <= row.size(); c += band) {
            double s = 0;
            for (int i = 0; i < band; ++i) s += row[c + i];
            b.push_back(s);
        }
        out.push_back(b);
    }
    return out;
}

double Correlation2D(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b)
{
    std::vector<double> fa, fb;
    for (const auto& row : a) fa.insert(fa.end(), row.begin(), row.end());
    for (const auto& row : b) fb.insert(fb.end(), row.begin(), row.end());
    return Correlation(fa, fb);
}

// The depth (in sections) of the brightest part of band column c: the
// centroid of what lies above half the column's range.
double DepthOfPeak(const std::vector<std::vector<double>>& bands, std::size_t c)
{
    double low = bands[0][c], high = low;
    for (const auto& row : bands) low = std::min(low, row[c]), high = std::max(high, row[c]);
    const double half = (low + high) / 2;
    double weight = 0, moment = 0;
    for (std::size_t k = 0; k < bands.size(); ++k)
        if (bands[k][c] > half) weight += bands[k][c] - half, moment += (bands[k][c] - half) * k;
    return moment / weight;
}

class FocusWaveformTest : public ScanSessionTest {
protected:
    // A fast full-field frame first: the zoom selection is in its pixels.
    void ScanFullField()
    {
        ASSERT_TRUE(Start({imXY, false, ZoomAction::FullField, {}, 1, false}));
        ASSERT_TRUE(RunUntilIdle());
    }

    // The frame row (of the fast full-field frame) whose 200 um centre
    // stretch crosses most bead structure between z0 and z0 + sections x dz.
    int RowCrossingBeads(double z0, double dz, int sections)
    {
        const double pixelY = session_->MicronsPerPixelY(), half = settings_.FullFieldWidthMicrons / 2;
        int best = 0;
        double bestContrast = -1;
        for (int row = 5; row < session_->FrameHeight() - 5; ++row) {
            const XZSlice s{-100, (row + 0.5) * pixelY - half, 1.0, z0, dz, 200, sections};
            const double c = Contrast(TruthOf(simulator_, s, kBeadsChannel));
            if (c > bestContrast) bestContrast = c, best = row;
        }
        return best;
    }

    // The XZ image just taken, z0 + k dz at row k, against the truth: the
    // specimen block by block, and each bead's depth within half a section.
    void ExpectXZImageOfTheSpecimen(double z0, double dz, int sections)
    {
        const TScanArea& area = session_->Area();
        const double half = settings_.FullFieldWidthMicrons / 2;
        const XZSlice slice{area.Left - half,
                            (area.Top + area.Bottom) / 2 - half,
                            session_->MicronsPerPixelX(),
                            z0,
                            dz,
                            session_->FrameWidth(),
                            sections};
        std::vector<std::vector<double>> truth;
        for (const auto& r : TruthOf(simulator_, slice, kBeadsChannel)) truth.emplace_back(r.begin(), r.end());
        const auto truthBands = Bands(truth, 4), imageBands = Bands(ImageRows(kBeadsChannel), 4);
        const double correlation = Correlation2D(imageBands, truthBands);
        RecordProperty("xz_correlation", std::to_string(correlation));
        EXPECT_GE(correlation, 0.9);

        // Each bead the line crosses peaks in Z within half a section of its depth.
        double strongest = 0;
        for (const auto& r : truthBands) strongest = std::max(strongest, *std::max_element(r.begin(), r.end()));
        int beadsChecked = 0;
        for (std::size_t c = 0; c < truthBands[0].size(); ++c) {
            double peak = 0;
            for (const auto& r : truthBands) peak = std::max(peak, r[c]);
            if (peak < 0.5 * strongest) continue;
            ++beadsChecked;
            EXPECT_NEAR(DepthOfPeak(imageBands, c), DepthOfPeak(truthBands, c), 0.5) << "band " << c;
        }
        EXPECT_GT(beadsChecked, 0);
    }

    // The XY scans that put the XZ line across beads: a fast full-field frame,
    // then 200 um around the field's centre on the row that crosses most.
    void ZoomOntoALineCrossingBeads(double z0, double dz, int sections)
    {
        ASSERT_NO_FATAL_FAILURE(ScanFullField());
        const int row = RowCrossingBeads(z0, dz, sections);
        ASSERT_TRUE(Start({imXY, false, ZoomAction::ZoomIn, {225, row, 275, row + 1}, 1, false}));
        ASSERT_TRUE(RunUntilIdle());
    }

    std::vector<std::vector<double>> ImageRows(int ch) const
    {
        std::vector<std::vector<double>> rows;
        const int w = session_->FrameWidth();
        for (int k = 0; k < session_->FrameHeight(); ++k)
            rows.emplace_back(session_->Image(ch).begin() + k * w, session_->Image(ch).begin() + (k + 1) * w);
        return rows;
    }
};

TEST_F(FocusWaveformTest, AnXZImageWithThePiezoOnTheScanningBoardShowsTheSpecimenAtEachSectionsDepth)
{
    // The first-start piezo is AO2 of the device that scans the mirrors.
    int device = 0, channel = 0;
    ASSERT_TRUE(instrument_->Focus.PiezoOutput(device, channel));
    ASSERT_EQ(device, Instrument::ScanDevice);
    constexpr double z0 = -30, dz = 2;
    constexpr int sections = 30;
    // An XZ image runs along the centre line of the area scanned last.
    ASSERT_NO_FATAL_FAILURE(ZoomOntoALineCrossingBeads(z0, dz, sections));
    instrument_->ZStage.MoveTo(z0);
    settings_.NumZSections = sections;
    settings_.ZStepMicrons = dz;
    ASSERT_TRUE(Start({imXZ, false, ZoomAction::SameArea, {}, 3, false}));
    double deepest = z0; // the focus the readout shows, as the waveform moves the piezo
    for (int tick = 0; tick < 5000 && session_->Active(); ++tick) {
        session_->Tick();
        deepest = std::max(deepest, instrument_->ZStage.ZPosition);
    }
    ASSERT_EQ(observer_.ended.at(2).End, ScanEnd::Completed) << observer_.ended[2].Reason;
    ASSERT_EQ(session_->FrameHeight(), sections);
    EXPECT_DOUBLE_EQ(deepest, z0 + (sections - 1) * dz);
    EXPECT_DOUBLE_EQ(instrument_->ZStage.ZPosition, z0) << "the focus is back at the start";
    EXPECT_NEAR(SimulatorFunction<double (*)()>(simulator_, "KestravaSim_GetFocusZ")(), z0, 1e-2);

    ExpectXZImageOfTheSpecimen(z0, dz, sections);
}

// Sections lie at start + k x step as the simulated focus reports them, for
// steps finer than a hi-res pixel (2 um here) and between pixels: the stack's
// stream sets the piezo to the output code nearest each depth.
TEST_F(FocusWaveformTest, StackSectionsLieAtExactlyTheStepInMicrometres)
{
    const auto focusZ = SimulatorFunction<double (*)()>(simulator_, "KestravaSim_GetFocusZ");
    const double halfCode = 10.0 / 32767 / instrument_->ZStage.ZScaleFactor / 2; // um, 16-bit output at +-10 V
    for (const double step : {0.25, 1.0, 2.5}) {
        SCOPED_TRACE(step);
        instrument_->ZStage.MoveTo(3.0);
        settings_.NumZSections = 4;
        settings_.ZStepMicrons = step;
        ASSERT_TRUE(Start(Request(imXYZStack)));
        std::vector<double> seen(4, std::nan(""));
        for (int tick = 0; tick < 4000 && session_->Active(); ++tick) {
            session_->Tick();
            if (session_->Scanning()) seen.at(session_->Section()) = focusZ();
        }
        ASSERT_FALSE(session_->Active());
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(seen[k], 3.0 + k * step, halfCode + 1e-6) << "section " << k;
    }
}

// A Prior stage cannot follow the waveform: it is stepped, and a section's
// lines are kept only once it has said it arrived. Given the time, the image
// shows the specimen at each depth; without it, the scan stops and says why.
class PriorXZTest : public FocusWaveformTest {
protected:
    // The controller is there before the simulated board starts, so the board
    // finds the file its position goes to.
    void SetUp() override
    {
        stateFile_ = folder_.filePath("stage.z").toStdString();
        SimulatedStageOptions options;
        options.StepsPerSecond = 1e6; // a 2 um step ends within a millisecond
        options.StateFilePath = stateFile_;
        controller_ = std::make_unique<SimulatedStageController>(options);
        setenv("KESTRAVA_COM1", controller_->SlavePath().c_str(), 1);
        FocusWaveformTest::SetUp();
        // Binding the board library clears the variable: set, then start afresh.
        setenv("KESTRAVA_SIM_STAGE_FILE", stateFile_.c_str(), 1);
        OpenInstrument();
    }
    void TearDown() override
    {
        FocusWaveformTest::TearDown();
        controller_.reset();
        unsetenv("KESTRAVA_SIM_STAGE_FILE");
    }
    void UsePriorStage(double startMicrons)
    {
        TZStage& stage = instrument_->ZStage;
        stage.SetStageType(TZStage::stOptiscanII);
        stage.SetControlPort(0);
        stage.SetEnabled(true);
        stage.ZScaleFactor = 1.0;
        stage.MoveTo(startMicrons);
        for (int poll = 0; poll < 500 && (stage.Busy() || stage.ZPosition != startMicrons); ++poll) {
            stage.UpdateZPosition();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(stage.ZPosition, startMicrons);
    }
    // Ticks with a real pause, so the controller's replies arrive as they would
    // between the program's ticks (a move takes three round trips: the move,
    // its reply, and the position that confirms it; on a busy machine each can
    // take a few milliseconds).
    bool RunWithStage(int maxTicks = 3000)
    {
        for (int tick = 0; tick < maxTicks && session_->Active(); ++tick) {
            session_->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !session_->Active();
    }
    std::string stateFile_;
    std::unique_ptr<SimulatedStageController> controller_;
};

TEST_F(PriorXZTest, GivenTimeToSettleTheStageSteppedXZImageShowsTheSpecimen)
{
    constexpr double z0 = -30, dz = 2;
    constexpr int sections = 30;
    ASSERT_NO_FATAL_FAILURE(ZoomOntoALineCrossingBeads(z0, dz, sections));
    UsePriorStage(z0);
    // Ten ticks per step: a move is sent and its reply read at ticks, between
    // the controller's answers to position queries.
    instrument_->ZStage.ZStepTime = 1.0;
    settings_.NumZSections = sections;
    settings_.ZStepMicrons = dz;
    ASSERT_TRUE(Start({imXZ, false, ZoomAction::SameArea, {}, 3, false}));
    ASSERT_TRUE(RunWithStage());
    ASSERT_EQ(observer_.ended.at(2).End, ScanEnd::Completed) << observer_.ended[2].Reason;
    ExpectXZImageOfTheSpecimen(z0, dz, sections);
}

// A stage cannot follow a waveform: its stack is stepped frame by frame.
TEST_F(PriorXZTest, AStackOnTheStageIsSteppedFrameByFrame)
{
    ASSERT_NO_FATAL_FAILURE(UsePriorStage(0));
    settings_.NumZSections = 2;
    ASSERT_TRUE(Start(Request(imXYZStack)));
    EXPECT_FALSE(session_->StackInOneStream());
    ASSERT_TRUE(RunWithStage());
    ASSERT_EQ(observer_.ended.at(0).End, ScanEnd::Completed) << observer_.ended[0].Reason;
    EXPECT_EQ(observer_.ended[0].SectionsKept, 2);
}

TEST_F(PriorXZTest, AStageTooSlowForTheSectionsStopsTheImageWithTheReason)
{
    UsePriorStage(0);
    instrument_->ZStage.ZStepTime = 0; // sections of a few lines: far shorter than a tick
    settings_.NumZSections = 30;
    settings_.ZStepMicrons = 2;
    ASSERT_TRUE(Start({imXZ, false, ZoomAction::SameArea, {}, 3, false}));
    ASSERT_TRUE(RunWithStage());
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
    EXPECT_EQ(observer_.ended[0].Reason.rfind("Z stage too slow for this XZ image", 0), 0u)
        << observer_.ended[0].Reason;
    EXPECT_EQ(observer_.ended[0].SectionsKept, 0);
    EXPECT_EQ(observer_.alerts.size(), 1u);
}

} // namespace
