// The microscope behind the board: what the inputs see follows the beam, the
// focus and the specimen's ground truth.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>

#include "SimBoardLibrary.h"
#include "sim/stage/SimulatedStageController.h"

namespace {

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const double n = static_cast<double>(a.size());
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n, mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

void WriteStageFile(const std::string& path, double z, std::size_t bytes = 8)
{
    unsigned char out[8];
    std::uint64_t bits;
    std::memcpy(&bits, &z, 8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(bytes));
}

} // namespace

class SimBoardOptics : public SimBoardTest {
protected:
    static constexpr int kSamples = 4000;
    static constexpr double kX0 = -400, kX1 = 400; // um: -0.4 V .. +0.4 V at 1000 um/V

    // A slow line along X at height y (um), acquired on AI0 (beads) and AI1 (grid);
    // returns the light seen (raw codes negated: the PMT output is negative-going).
    std::vector<std::vector<double>> ScanLine(double y)
    {
        auto& L = Lib();
        TaskHandle ai = MakeClockedInput(2);
        TaskHandle ao = NewTask();
        EXPECT_EQ(L.DAQmxCreateAOVoltageChan(ao, "Dev1/AO0:1", "", -10, 10, DAQmx_Val_Volts, nullptr), 0);
        EXPECT_EQ(L.DAQmxCfgSampClkTiming(ao, "onboardclock", 10000, DAQmx_Val_Falling, DAQmx_Val_ContSamps, kSamples),
                  0);
        EXPECT_EQ(L.DAQmxSetWriteRegenMode(ao, DAQmx_Val_DoNotAllowRegen), 0);
        std::vector<double> volts(2 * kSamples);
        for (int i = 0; i < kSamples; ++i) {
            volts[2 * i] = (kX0 + (kX1 - kX0) * i / (kSamples - 1)) / 1000;
            volts[2 * i + 1] = y / 1000;
        }
        int32 written = 0;
        EXPECT_EQ(
            L.DAQmxWriteAnalogF64(ao, kSamples, 0, 1, DAQmx_Val_GroupByScanNumber, volts.data(), &written, nullptr), 0);
        EXPECT_EQ(L.DAQmxStartTask(ao), 0);
        L.AdvanceTime(static_cast<double>(kSamples) / 10000);
        const auto raw = ReadAll(ai, 2);
        EXPECT_EQ(raw.size(), 2u * kSamples);
        std::vector<std::vector<double>> light(2, std::vector<double>(kSamples));
        for (int i = 0; i < kSamples && 2 * i + 1 < static_cast<int>(raw.size()); ++i) {
            light[0][static_cast<std::size_t>(i)] = -raw[2 * static_cast<std::size_t>(i)];
            light[1][static_cast<std::size_t>(i)] = -raw[2 * static_cast<std::size_t>(i) + 1];
        }
        L.DAQmxClearTask(ao);
        L.DAQmxClearTask(ai);
        return light;
    }

    // The truth along the scanned line, in the specimen's coordinates: shifted
    // by (dx, dy) for a line scanned with the XY stage there.
    std::vector<double> Truth(double y, double z, int channel, double dx = 0, double dy = 0)
    {
        std::vector<float> t(kSamples);
        EXPECT_EQ(Lib().RenderGroundTruth(kX0 + dx, y + dy, kX1 + dx, y + dy, z, channel, kSamples, 1, t.data()), 0);
        return {t.begin(), t.end()};
    }
};

TEST_F(SimBoardOptics, AcquiredLineShowsTheGroundTruthOfEachChannel)
{
    UseBoard();
    // A line through several beads: the row with the most bead light in focus.
    double y = 0, best = -1;
    for (double cand = -300; cand <= 300; cand += 7) {
        const auto t = Truth(cand, 0, 0);
        const double sum = std::accumulate(t.begin(), t.end(), 0.0);
        if (sum > best) best = sum, y = cand;
    }
    const auto light = ScanLine(y);
    const auto beads = Truth(y, 0, 0), grid = Truth(y, 0, 1);
    EXPECT_GT(Correlation(light[0], beads), 0.8);
    EXPECT_GT(Correlation(light[1], grid), 0.8);
    EXPECT_LT(Correlation(light[0], light[1]), 0.5) << "channels see different parts of the specimen";
}

TEST_F(SimBoardOptics, FocusIsStageZPlusPiezo)
{
    const std::string path = ::testing::TempDir() + "simboard_stage_z.bin";
    WriteStageFile(path, 25.0);
    setenv("KESTRAVA_SIM_STAGE_FILE", path.c_str(), 1);
    setenv("KESTRAVA_SIM_CLOCK", "virtual", 1);
    ASSERT_EQ(Lib().Reset("x-series"), 0);
    unsetenv("KESTRAVA_SIM_STAGE_FILE");
    auto& L = Lib();
    EXPECT_EQ(L.GetStageZ(), 25.0);
    WriteStageFile(path, -12.5);
    L.AdvanceTime(0.01);
    EXPECT_EQ(L.GetStageZ(), -12.5);
    WriteStageFile(path, 99.0, 5); // short file: no position
    L.AdvanceTime(0.01);
    EXPECT_EQ(L.GetStageZ(), 0.0);

    // Piezo on AO2 at 100 um/V adds to the stage.
    WriteStageFile(path, 10.0);
    L.AdvanceTime(0.01);
    TaskHandle t = NewTask();
    ASSERT_EQ(L.DAQmxCreateAOVoltageChan(t, "Dev1/AO2", "", -10, 10, DAQmx_Val_Volts, nullptr), 0);
    double v = 0.5;
    ASSERT_EQ(L.DAQmxWriteAnalogF64(t, 1, 1, 1, DAQmx_Val_GroupByScanNumber, &v, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(L.GetFocusZ(), 60.0);
    L.SetStageZ(-5);
    EXPECT_DOUBLE_EQ(L.GetFocusZ(), 45.0);
    std::remove(path.c_str());
}

TEST_F(SimBoardOptics, DefocusDimsTheTargetAndPMTVoltageRaisesTheSignal)
{
    UseBoard();
    auto& L = Lib();
    auto meanLight = [&](double focus, double pmtVolts) {
        L.SetStageZ(focus);
        TaskHandle t = NewTask();
        // The grid channel's PMT (AI1) has its control voltage on AO4.
        EXPECT_EQ(L.DAQmxCreateAOVoltageChan(t, "Dev1/AO4", "", -10, 10, DAQmx_Val_Volts, nullptr), 0);
        EXPECT_EQ(L.DAQmxWriteAnalogF64(t, 1, 1, 1, DAQmx_Val_GroupByScanNumber, &pmtVolts, nullptr, nullptr), 0);
        // The grid channel along a grid line; the grid plane lies at Z 0.
        const auto light = ScanLine(0);
        return std::accumulate(light[1].begin(), light[1].end(), 0.0) / kSamples;
    };
    const double inFocus = meanLight(0, 0), defocused = meanLight(40, 0), brighter = meanLight(0, 1.5);
    EXPECT_GT(inFocus, 5 * defocused);
    EXPECT_NEAR(brighter / inFocus, 4.0, 0.4); // the gain doubles every 0.75 V
}

TEST_F(SimBoardOptics, SpecimenMovesWithTheXYStageOfTheSimulatedController)
{
    // A focus drive and an XY stage on two controllers share the stage file.
    const std::string path = ::testing::TempDir() + "simboard_stage_xy.bin";
    std::remove(path.c_str());
    SimulatedStageOptions focus, xy;
    focus.StateFilePath = xy.StateFilePath = path;
    focus.InitialSteps = 0;
    xy.ZAxis = false;
    xy.XYAxes = true;
    xy.XStepsPerMicron = 10;
    xy.YStepsPerMicron = 4;
    const double stageX = 3517.5, stageY = -2260; // far beyond one field
    xy.InitialX = static_cast<std::int64_t>(stageX * 10);
    xy.InitialY = static_cast<std::int64_t>(stageY * 4);
    SimulatedStageController focusDrive(focus), stage(xy);
    UseBoard();
    setenv("KESTRAVA_SIM_STAGE_FILE", path.c_str(), 1);
    ASSERT_EQ(Lib().Reset("x-series"), 0);
    unsetenv("KESTRAVA_SIM_STAGE_FILE");
    auto& L = Lib();
    double x = 0, y = 0;
    L.GetStageXY(&x, &y);
    EXPECT_EQ(x, stageX);
    EXPECT_EQ(y, stageY);
    EXPECT_EQ(L.GetStageZ(), 0.0) << "the XY stage leaves the focus drive's part alone";

    // The brightest bead row of the field the stage has taken the beam to.
    double line = 0, best = -1;
    for (double cand = -300; cand <= 300; cand += 7) {
        const auto t = Truth(cand, 0, 0, stageX, stageY);
        const double sum = std::accumulate(t.begin(), t.end(), 0.0);
        if (sum > best) best = sum, line = cand;
    }
    const auto seen = ScanLine(line)[0];
    EXPECT_GT(Correlation(seen, Truth(line, 0, 0, stageX, stageY)), 0.8);
    EXPECT_LT(Correlation(seen, Truth(line, 0, 0)), 0.3) << "not the part of the specimen under the stage's zero";

    // Set by a test, the place takes over from the file.
    L.SetStageXY(-40, 12.5);
    L.GetStageXY(&x, &y);
    EXPECT_EQ(x, -40.0);
    EXPECT_EQ(y, 12.5);
    std::remove(path.c_str());
}

TEST_F(SimBoardOptics, StageFileOfAFocusDriveAloneHasTheXYStageAtItsZero)
{
    const std::string path = ::testing::TempDir() + "simboard_stage_z_only.bin";
    WriteStageFile(path, 7.0);
    UseBoard();
    setenv("KESTRAVA_SIM_STAGE_FILE", path.c_str(), 1);
    ASSERT_EQ(Lib().Reset("x-series"), 0);
    unsetenv("KESTRAVA_SIM_STAGE_FILE");
    double x = 1, y = 1;
    Lib().GetStageXY(&x, &y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(Lib().GetStageZ(), 7.0);
    std::remove(path.c_str());
}
