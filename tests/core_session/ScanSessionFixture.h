// A scan engine on a freshly reset simulated microscope (virtual clock, 0.1 s
// of samples per read), with the first-start settings that show its specimen
// and an observer that records what the engine tells. What the board itself
// tells the user (its library's error texts) is recorded too.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ScanSession.h"
#include "hw/Instrument.h"
#include "tests/sim_board/SpecimenTruth.h"

struct RecordingObserver : ScanObserver {
    void Status(const std::vector<std::string>& lines) override { status = lines; }
    void StatusLine(const std::string& line) override { status.push_back(line); }
    void Alert(const std::string& text) override { alerts.push_back(text); }
    void SectionStored(int section, int available) override
    {
        stored.push_back({section, available});
        if (whenStored) whenStored(section, available);
    }
    void Ended(const ScanOutcome& outcome) override { ended.push_back(outcome); }
    void PhaseDelayChanged(double delaySeconds, const std::string& byLineTime) override
    {
        delays.push_back({delaySeconds, byLineTime});
    }

    std::vector<std::pair<double, std::string>> delays; // as a face keeps them in its settings
    std::vector<std::string> status, alerts;
    std::vector<std::pair<int, int>> stored;
    std::vector<ScanOutcome> ended;
    std::function<void(int section, int available)> whenStored; // what a test looks at as a section is stored
};

class ScanSessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh simulated microscope (`profile`: a board preset, null for the
    // default board) with a new instrument, engine and records.
    void OpenInstrument(const char* profile = nullptr);
    // Ticks until the scan has ended; false when it has not within maxTicks.
    bool RunUntilIdle(int maxTicks = 2000);
    void RunTicks(int ticks);
    bool Start(const ScanRequest& request);
    // The request of the window's Scan button as a first start shows it: the
    // same area, one frame per image (its averages box starts at 1).
    static ScanRequest Request(TImageMode mode = imXY, bool hiRes = false);
    double AOVoltage(int channel) const;
    // Inputs receive no samples after `seconds` more of simulated time (negative: deliver again).
    void StopSamplesAfter(double seconds);
    // The next `count` calls of `entryPoint` fail (-1: every call; 0: stop failing).
    void FailCalls(const char* entryPoint, int count);
    // The same, once the next `succeeding` calls of it have succeeded.
    void FailCallsAfter(const char* entryPoint, int succeeding, int count);
    std::string RawFile() const { return folder_.filePath("kestrava.raw").toStdString(); }
    // Everything the user was told at once: the engine's alerts and the board's messages.
    int MessagesToUser() const { return static_cast<int>(observer_.alerts.size() + boardMessages_.size()); }
    // The focus as a Prior controller on `terminal` (COM1), one step per um;
    // `replyTimeoutMs` (real milliseconds) shortens its reply time-outs when given.
    void UsePriorFocus(const std::string& terminal, std::int64_t replyTimeoutMs = 0);
    // No stream, mirrors at the field centre, PMT control voltage off.
    void ExpectStoppedAndParked();
    // A fast frame without the fault runs to its end and keeps its frame, without a word.
    void ExpectNextScanCompletes();
    // Where the last frame's pixels lie on the specimen.
    PixelGrid FrameGrid() const;

    QTemporaryDir folder_;
    void* simulator_ = nullptr;
    std::unique_ptr<Instrument> instrument_;
    RecordingObserver observer_;
    std::vector<std::string> boardMessages_, boardLog_; // the board's messages and log lines
    std::unique_ptr<ScanSession> session_;
    ScanSettings settings_;
};
