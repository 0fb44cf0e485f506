// A whole program on the simulated microscope with a virtual clock: every
// input read moves simulated time on by one timer interval, so a test steps
// the timer by hand and gets the same samples every run.
#pragma once

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgramInstance.h"
#include "gui/ScriptedUserPrompts.h"

class TMainFrm;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program (window shown, start-up done, timer left to the test).
    // `profile`: a simulator preset; null for the default board.
    void StartProgram(bool simulatedDefaults = true, const char* profile = nullptr);
    TMainFrm& Main();
    // Runs timer ticks until no scan is running or pending; false if it never ends.
    bool RunUntilIdle(int maxTicks = 2000);
    void RunTicks(int ticks);
    void Click(const char* buttonName);
    double AOVoltage(int channel) const;
    void SetStageZ(double micrometres) const;
    // Noiseless specimen seen by a simulated PMT channel at pixel centres.
public:
    // Correlation of a channel image of the current frame with the specimen's
    // truth at depth z, in blocks of 8 x 2 pixels: the mirrors' lag and the
    // noise move single pixels, not what a block holds. Image column c lies at
    // Left + c x pixel size and row r at Top + r x row pitch of the current level.
    double BlockCorrelationWithTruth(const std::vector<std::int16_t>& image, int channel, double z = 0.0);
    std::vector<float> Truth(double x0, double y0, double x1, double y1, int channel, int width, int height,
                             double z = 0.0) const;

protected:
    std::string SettingsPath(const char* fileName) const;

    QTemporaryDir settingsFolder_;
    ScriptedUserPrompts prompts_;
    std::unique_ptr<ProgramInstance> program_;
    void* simulator_ = nullptr;
};

// Pearson correlation of two equally long series.
double Correlation(const std::vector<double>& a, const std::vector<double>& b);
