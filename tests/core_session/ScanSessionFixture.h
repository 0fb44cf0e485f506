// A scan engine on a freshly reset simulated microscope (virtual clock, 0.1 s
// of samples per read), with the first-start settings that show its specimen
// and an observer that records what the engine tells.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "core/ScanSession.h"
#include "hw/Instrument.h"

struct RecordingObserver : ScanObserver {
    void Status(const std::vector<std::string>& lines) override { status = lines; }
    void StatusLine(const std::string& line) override { status.push_back(line); }
    void Alert(const std::string& text) override { alerts.push_back(text); }
    void SectionStored(int section, int available) override { stored.push_back({section, available}); }
    void Ended(const ScanOutcome& outcome) override { ended.push_back(outcome); }

    std::vector<std::string> status, alerts;
    std::vector<std::pair<int, int>> stored;
    std::vector<ScanOutcome> ended;
};

class ScanSessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Ticks until the scan has ended; false when it has not within maxTicks.
    bool RunUntilIdle(int maxTicks = 2000);
    bool Start(const ScanRequest& request);
    double AOVoltage(int channel) const;
    void StopSamplesAfter(double seconds);
    void FailCalls(const char* entryPoint, int count);
    std::string RawFile() const { return folder_.filePath("kestrava.raw").toStdString(); }

    QTemporaryDir folder_;
    void* simulator_ = nullptr;
    std::unique_ptr<Instrument> instrument_;
    RecordingObserver observer_;
    std::unique_ptr<ScanSession> session_;
    ScanSettings settings_;
};
