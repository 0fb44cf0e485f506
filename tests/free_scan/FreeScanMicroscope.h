// Free scan waveforms run on the simulated microscope through the program's
// own scanning board (the acquisition layer over the run-time binding of the
// simulated board library, virtual clock): the waveform streamed once, PMT
// 0's samples placed by the waveform's map with the engine's placement, and
// the specimen's truth at any places for comparison.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/FreeScanDrive.h"
#include "core/ScanSettings.h"
#include "hw/Instrument.h"

class FreeScanMicroscopeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The instrument's calibration and delay, the scanner limits' defaults,
    // the board's sample clock, a dwell of `dwell` asked.
    MirrorDrive Drive(double dwell);
    // Streams `dac` once and returns PMT 0's image of `pixels` pixels placed
    // by `map` (one entry per sample; `pixels`: none).
    std::vector<std::int16_t> Scan(std::vector<std::int16_t>& dac, const std::vector<std::int32_t>& map, int pixels,
                                   double dwell);
    // PMT 0's noiseless truth at each place (field micrometres).
    std::vector<float> TruthAt(const std::vector<FieldPoint>& places);
    // The truth over an area as a grid (for SpecimenTruth's comparisons).
    void* Simulator() const { return simulator_; }

    void* simulator_ = nullptr;
    std::unique_ptr<Instrument> instrument_;
    ScanSettings settings_;
    std::vector<std::string> boardMessages_;
};
