// The mirror waveform and the sample-to-pixel map of one frame.
//
// The X mirror sweeps a half cosine per line (it cannot follow a linear ramp at
// speed); the map undoes that sine distortion, the reversal of return sweeps,
// the field edges, the lead-in and lead-out lines and the signal delay, so the
// image assembly can place every PMT sample with one table look-up.
//
// Everything here is plain data: the main window copies its scan state into
// ScanWaveformParams, calls CreateScanWaveform and, on success, adopts the
// result. Because the result is built aside and only adopted at the end, timer
// ticks that run during the progress callback never see a half-built map.
#pragma once

#include "core/LargePages.h"
#include "core/ScanWaveformTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The focus drive as a third output of the waveform: a piezo on the device
// that streams the mirrors cannot be set apart from the stream, so its voltage
// for every line is part of the waveform. XZ images hold it during the lines of
// each section and move it on during the first line of the next section (the
// section's settle lines follow); the frame's lead-out line brings it back to
// the start.
struct FocusWaveformParams {
    bool Enabled = false;
    double StartMicrons = 0.0;   // the focus of the first section
    double StepMicrons = 0.0;    // from one section to the next
    double VoltsPerMicron = 0.0; // the piezo's calibration
};

struct ScanWaveformParams {
    TScanArea Area; // current level of the zoom stack, µm
    double FullFieldWidthMicrons = 2000.0;
    int FrameWidth = 500;  // image pixels per line
    int FrameHeight = 500; // image rows (sections in the XZ mode)
    TImageMode ImageMode = imXY;
    double FieldEdge = 0.0; // non-imaged scan each side, fraction of FrameWidth
    bool BidirectionalScan = true;
    double MaxScanRate = 100.0;      // forward-and-back mirror cycles per second
    double MinPixelDwellTime = 5e-7; // s
    bool CorrectSineWaveDistortion = true;
    double XVoltsPerMicron = 0.001;
    double YVoltsPerMicron = 0.001;
    double PhaseShift = 0.0;  // s between mirror command and signal
    int NumPMTChannels = 1;   // 0..4
    int DACMaxValue = 32767;  // the code that stands for +10 V
    double NumAverages = 1.0; // the "No. averages / image" value (XZ mode)
    double ZStepTime = 0.0;   // s the focus needs to settle after a step (XZ mode)
    FocusWaveformParams Focus;
};

struct ScanWaveform {
    int NumLinesPerZStep = 1;
    int EdgePixels = 0;      // E: edge samples at each side of a line
    uint32_t NumXPixels = 0; // samples per line, edges included
    int NumYPixels = 0;      // lines in the waveform
    int NumPixels = 0;       // samples per frame
    uint32_t NumPixelsInDACBuf = 0;
    double PixelDwellTime = 0.0; // s, as the device will clock it
    double LineScanTime = 0.0;   // s per image line
    std::string ScanInfo;        // "... lines/s Tdwell=... us"
    int NumOutputChannels = 2;   // X, Y and, when the focus is in the waveform, Z
    float XScale = 0.0f;         // DAC codes per µm
    float YScale = 0.0f;
    float YStartMicrons = 0.0f;
    float YLineSpacingMicrons = 0.0f;
    // Pixels of one channel image (FrameWidth x FrameHeight x NumLinesPerZStep);
    // also the map value that marks a sample below the last image row.
    int ImagePixels = 0;
    // Samples of one frame over all channels: the length of the PMT sample
    // buffer and of the running sums.
    int64_t ADCSamples = 0;
    // Interleaved X,Y[,Z] codes, one scan per sample: the output stream.
    OverwrittenBuffer<int16_t> DACBuf;
    // Per waveform sample, the channel-image pixel it fills; 0 is the discard
    // pixel, ImagePixels means "below the image".
    OverwrittenBuffer<int32_t> ADCMap;
};

// The sizes of a frame, known before any of its buffers is made.
struct ScanWaveformSize {
    int64_t NumPixels = 0;       // samples per frame
    int OutputChannels = 2;      // X, Y and, when the focus is in the waveform, Z
    int64_t ImagePixels = 0;     // pixels of one channel image
    double PixelDwellTime = 0.0; // s, as the device will clock it
};

struct ScanWaveformCallbacks {
    // Coerces a sample interval (s) to one the device can clock; usually
    // lengthens it. Empty: the interval is used as it is.
    std::function<double(double)> CheckSamplingInterval;
    // Reports progress (percent, rising) and lets the user interface breathe.
    // Throttled to one call per 1000 lines or 1,000,000 samples of work.
    std::function<void(double percentDone)> Progress;
    // Told the frame's sizes before any buffer is made; false (with the
    // reason in its second argument) refuses the frame. Empty: every frame is made.
    std::function<bool(const ScanWaveformSize&, std::string&)> Admit;
};

// Builds the waveform and map into `result`. Returns false with a reason in
// `error` (and `result` untouched) when the parameters cannot give a frame.
bool CreateScanWaveform(const ScanWaveformParams& params, const ScanWaveformCallbacks& callbacks, ScanWaveform& result,
                        std::string& error);

// The status line shown while the waveform is built.
std::string ScanWaveformProgressText(double percentDone);
