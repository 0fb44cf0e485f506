// The whole program on the simulated microscope, with the board's faults at
// hand: a board that stops delivering samples and library calls that fail,
// both switched on in the middle of a scan.
#pragma once

#include <QString>
#include <string>

#include "tests/app_mainwindow/MainWindowFixture.h"

class ScanFaultTest : public MainWindowTest {
protected:
    // Inputs receive no samples after `seconds` more of simulated time (negative: deliver again).
    void StopSamplesAfter(double seconds);
    // The next `count` calls of `entryPoint` fail (0: stop failing).
    void FailCalls(const char* entryPoint, int count);
    // A hi-res frame on the default simulated microscope, a few ticks in: long
    // enough that a fault lands in its middle.
    void StartHiResFrame();
    int Messages() const;
    QString Status() const;
    // Mirrors at the field centre, PMT control voltage off, no stream, scan buttons back.
    void ExpectStoppedAndParked();
    // A scan without the fault runs to its end and keeps its frame, without a word.
    void ExpectNextScanCompletes();
};
