#include "tests/app_mainwindow/MainWindowFixture.h"

#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "gui/MainUnit.h"
#include "tests/sim_board/SimulatedMicroscope.h"
#include "gui/UserPrompts.h"

void MainWindowTest::SetUp()
{
    ASSERT_TRUE(settingsFolder_.isValid());
    setenv("KESTRAVA_SETTINGS_DIR", settingsFolder_.path().toLocal8Bit().constData(), 1);
    // Held open for the control functions; reset so no test sees another's board.
    simulator_ = BindSimulatedMicroscope(KESTRAVA_SIM_LIBRARY);
    ASSERT_NE(simulator_, nullptr);
    SetPrompts(&prompts_);
}

void MainWindowTest::TearDown()
{
    program_.reset();
    SetPrompts(nullptr);
    if (simulator_ != nullptr) dlclose(simulator_);
}

void MainWindowTest::StartProgram(bool simulatedDefaults, const char* profile)
{
    // A fresh board for every program, so no test sees another's.
    ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*)>(simulator_, "KestravaSim_Reset")(profile), 0);
    program_ = std::make_unique<ProgramInstance>(ProgramOptions{simulatedDefaults});
    Main().show();
    Main().Timer->stop(); // the test drives the ticks
}

TMainFrm& MainWindowTest::Main() { return program_->MainWindow(); }

bool MainWindowTest::RunUntilIdle(int maxTicks)
{
    for (int tick = 0; tick < maxTicks; ++tick) {
        Main().TimerTimer();
        if (!Main().Session().Scanning() && Main().Session().FramesWaiting() == 0) return true;
    }
    return false;
}

void MainWindowTest::RunTicks(int ticks)
{
    for (int tick = 0; tick < ticks; ++tick) Main().TimerTimer();
}

void MainWindowTest::Click(const char* buttonName)
{
    auto* button = Main().findChild<QPushButton*>(buttonName);
    ASSERT_NE(button, nullptr) << buttonName;
    ASSERT_TRUE(button->isEnabled()) << buttonName;
    button->click();
}

double MainWindowTest::AOVoltage(int channel) const
{
    return SimulatorFunction<double (*)(const char*, int)>(simulator_, "KestravaSim_GetAOVoltage")("Dev1", channel);
}

void MainWindowTest::SetStageZ(double micrometres) const
{
    SimulatorFunction<void (*)(double)>(simulator_, "KestravaSim_SetStageZ")(micrometres);
}

std::vector<float> MainWindowTest::Truth(double x0, double y0, double x1, double y1, int channel, int width, int height,
                                         double z) const
{
    std::vector<float> truth(static_cast<size_t>(width) * height);
    using Render = int32_t (*)(double, double, double, double, double, int, int, int, float*);
    SimulatorFunction<Render>(simulator_, "KestravaSim_RenderGroundTruth")(x0, y0, x1, y1, z, channel, width, height,
                                                                           truth.data());
    return truth;
}

std::string MainWindowTest::SettingsPath(const char* fileName) const
{
    return (settingsFolder_.path() + "/" + fileName).toStdString();
}

double MainWindowTest::BlockCorrelationWithTruth(const std::vector<std::int16_t>& image, int channel, double z)
{
    TMainFrm& main = Main();
    const TScanArea& area = main.ScanArea[main.iScanZoom];
    const double half = main.Settings.FullFieldWidthMicrons / 2; // the simulator's coordinates are centred
    const double x0 = area.Left - half;
    const double x1 = x0 + (main.FrameWidth - 1) * main.PixelsToMicronsX;
    const double y0 = area.Top - half;
    const double y1 = y0 + (main.FrameHeight - 1) * main.PixelsToMicronsY;
    const auto truth = Truth(x0, y0, x1, y1, channel, main.FrameWidth, main.FrameHeight, z);
    std::vector<double> acquired, expected;
    constexpr int bw = 8, bh = 2;
    for (int by = 0; by + bh <= main.FrameHeight; by += bh) {
        for (int bx = 8; bx + bw <= main.FrameWidth - 8; bx += bw) {
            double a = 0, e = 0;
            for (int y = by; y < by + bh; ++y) {
                for (int x = bx; x < bx + bw; ++x) {
                    const size_t i = static_cast<size_t>(y) * main.FrameWidth + x;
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

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = std::min(a.size(), b.size());
    double meanA = 0, meanB = 0;
    for (size_t i = 0; i < n; ++i) meanA += a[i], meanB += b[i];
    meanA /= n;
    meanB /= n;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}
