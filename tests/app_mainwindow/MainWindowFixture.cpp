/*
 * Runs the whole program inside the test process against the simulated board's library. SetUp
 * points the settings at a temporary folder and opens the library, StartProgram resets the board
 * and then builds and shows the window, and the tick helpers call the window's timer handler by
 * hand. The library handle is shared by the helpers that look up its functions by name, so it is
 * closed last, after the program has gone.
 */
#include "tests/app_mainwindow/MainWindowFixture.h"

#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "gui/MainUnit.h"
#include "tests/sim_board/SimulatedMicroscope.h"
#include "tests/sim_board/SpecimenTruth.h"

void MainWindowTest::SetUp()
{
    ASSERT_TRUE(settingsFolder_.isValid());
    setenv("KESTRAVA_SETTINGS_DIR", settingsFolder_.path().toLocal8Bit().constData(), 1);
    // Held open for the control functions; reset so no test sees another's board.
    simulator_ = BindSimulatedMicroscope(KESTRAVA_SIM_LIBRARY);
    ASSERT_NE(simulator_, nullptr);
}

void MainWindowTest::TearDown()
{
    // The window goes before the library, because dlclose can unmap functions that the window's
    // own shutdown still calls.
    program_.reset();
    if (simulator_ != nullptr) dlclose(simulator_);
}

void MainWindowTest::StartProgram(bool simulatedDefaults, const char* profile)
{
    // A fresh board for every program, so no test sees another's.
    ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*)>(simulator_, "KestravaSim_Reset")(profile), 0);
    program_ = std::make_unique<ProgramInstance>(ProgramOptions{.simulatedMicroscope = simulatedDefaults, .prompts = &prompts_});
    // The desktop puts a new window on a screen; here the test's choice.
    if (startScreen_ != nullptr) Main().move(startScreen_->availableGeometry().topLeft());
    Main().show();
    Main().Timer->stop(); // the test drives the ticks
}

TMainFrm& MainWindowTest::Main() { return program_->MainWindow(); }

bool MainWindowTest::RunUntilIdle(int maxTicks)
{
    // The tick comes before the check, so at least one runs even when nothing is scanning. A frame
    // that is queued but not yet started also counts as busy.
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
    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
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

void MainWindowTest::EndProgramAsNew()
{
    // The program ends first, since it saves its settings on the way out and would write the
    // removed file again.
    program_.reset();
    QFile::remove(QString::fromStdString(SettingsPath("kestrava settings.xml")));
}

std::string MainWindowTest::SettingsPath(const char* fileName) const
{
    return (settingsFolder_.path() + "/" + fileName).toStdString();
}

double MainWindowTest::BlockCorrelationWithTruth(const std::vector<std::int16_t>& image, int channel, double z)
{
    const TMainFrm& main = Main();
    const TScanArea& area = main.ScanArea[main.iScanZoom];
    const PixelGrid grid = FramePixelGrid(area.Left, area.Top, main.Settings.FullFieldWidthMicrons, main.PixelsToMicronsX,
                                          main.PixelsToMicronsY, main.FrameWidth, main.FrameHeight);
    // The leading :: picks the free function; without it the name would find this member.
    return ::BlockCorrelationWithTruth(simulator_, grid, image, channel, z);
}
