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

class QScreen;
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
    // Correlation of a channel image of the current frame with the specimen's
    // truth at depth z, at the positions the window says its pixels lie.
    double BlockCorrelationWithTruth(const std::vector<std::int16_t>& image, int channel, double z = 0.0);

protected:
    std::string SettingsPath(const char* fileName) const;
    // Ends the program and forgets its settings file: the next start is a first start.
    void EndProgramAsNew();

    QTemporaryDir settingsFolder_;
    ScriptedUserPrompts prompts_;
    std::unique_ptr<ProgramInstance> program_;
    // The screen the window is shown on when it has no saved place (null: the primary one).
    QScreen* startScreen_ = nullptr;
    void* simulator_ = nullptr;
};
