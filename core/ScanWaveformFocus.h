// The focus channel of the scan waveform: the piezo's code for every sample,
// held on each line and moved smoothly over the lines where it changes.
#pragma once

#include <cstdint>

#include "core/ScanWaveform.h"

// The layout of the frame the focus channel is written into.
struct FocusChannelLayout {
    int64_t samplesPerLine = 0;
    int64_t numLines = 0;
    int64_t linesPerZStep = 1; // lines of one section in the XZ mode
    int stride = 3;            // codes per scan in the output buffer
};

// The piezo's output code for a focus position (um).
int16_t FocusCodeAt(const FocusWaveformParams& focus, int dacMaxValue, double microns);

// The focus (um) the waveform holds on line `line`.
double FocusOfLine(const ScanWaveformParams& p, const FocusChannelLayout& f, int64_t line);

// Writes the focus codes into every `stride`-th code of `dac` from index 2 on.
void FillFocusChannel(const ScanWaveformParams& p, const FocusChannelLayout& f, int16_t* dac);
