// Bidirectional alignment: the delay between the mirror command and the PMT
// signal that registers return lines onto forward lines, measured from one
// frame. The search runs in time, not in pixels: with sine correction a delay
// shifts the middle of a line further than its ends, so each candidate delay
// resamples the forward and return rows through the times at which their
// columns were sampled, and the delay whose resampled rows agree best wins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The time (s, from the start of the frame) at which each column of image row
// `row` was sampled, read off the sample-to-pixel map; columns that no sample
// fills take times interpolated from their neighbours. Empty when the row has
// fewer than two sampled columns.
std::vector<double> ColumnSampleTimes(const std::int32_t* map, std::int64_t numSamples, int frameWidth, int row,
                                      double dwellTime);

// When a frame's columns are sampled: rows of one direction share their
// timing, so one even and one odd row from the middle of the frame stand for all.
struct LineTiming {
    std::vector<double> Even, Odd; // column sample times (s)
    double DwellTime = 0.0;        // s per sample
};

// The timing of a frame's rows, from its sample-to-pixel map; empty vectors
// when the frame has fewer than four rows.
LineTiming FrameLineTiming(const std::int32_t* map, std::int64_t numSamples, int frameWidth, int frameHeight,
                           double dwellTime);

struct PhaseFrame {
    const std::int16_t* Image = nullptr; // one channel, Width x Height
    int Width = 0, Height = 0;
    int MaxValue = 32767; // the image's saturation value
    LineTiming Timing;
    // Row pairs averaged together before the directions are compared: rows
    // over one line of the specimen all average (0); frame rows only a few.
    int PairsPerBlock = 4;
    double SearchRange = 500e-6; // s either side of the present delay
};

struct PhaseEstimate {
    bool Measured = false;
    // s by which each column should take a later sample; the phase shift
    // setting counts the other way (a lagging signal has a negative shift),
    // so the aligned setting is the present one minus this.
    double Correction = 0.0;
    double Quality = 0.0; // correlation of the registered rows, 0..1
    std::string Refusal;  // why nothing was measured
};

// Measures the delay correction from a bidirectional frame whose even and odd
// rows run in opposite directions. A frame with too few lines, too little
// structure or too much saturation is refused with the reason.
PhaseEstimate EstimatePhaseCorrection(const PhaseFrame& frame);
