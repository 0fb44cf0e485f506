// The output stream of a stack scanned in one go, with the piezo as the third
// channel: the frame's mirror codes once per frame, the focus held at each
// section's depth, moved on to the next section over the lead-out line of the
// section's last frame, and given settle scans (mirrors at rest) before the
// next frame's lead-in. Every frame of the stream has the same length, so the
// PMT samples of frame q start at q x the frame period.
#pragma once

#include <cstdint>

#include "core/ScanWaveform.h"

struct StackStreamParams {
    int64_t frameScans = 0;   // scans of one frame, lead-in and lead-out lines included
    int64_t lineScans = 0;    // scans of one waveform line (the length of the focus move)
    int64_t settleScans = 0;  // scans after every frame while the focus settles
    int framesPerSection = 1; // frames averaged into each section
    int sections = 1;
    FocusWaveformParams Focus; // the first section's depth, the step, the calibration
    int DACMaxValue = 32767;
};

// Scans the focus needs beyond a frame's lead-out and lead-in lines to settle
// within `stepTime` (s) at `dwell` (s per scan).
int64_t StackSettleScans(double stepTime, double dwell, int64_t lineScans);

// Scans of one frame period (the frame and its settle scans) and of the stream.
int64_t StackPeriodScans(const StackStreamParams& p);
int64_t StackStreamScans(const StackStreamParams& p);

// Writes `scans` scans of the stream (x 3 codes) from scan `firstScan` on,
// from one frame's X,Y,Z codes (frameScans x 3; its Z codes are not used), so
// the stream is made as the board takes it. The focus holds the last
// section's depth to the end of the stream; scans after its end hold its
// last scan.
void FillStackScans(const StackStreamParams& p, const int16_t* frameCodes, uint64_t firstScan, int16_t* dest,
                    uint64_t scans);
// The whole stream (StackStreamScans x 3 codes).
void FillStackStream(const StackStreamParams& p, const int16_t* frameCodes, int16_t* stream);
