// A stream of frames made as the board takes it: the mirror codes of every
// frame come from one frame's codes (the frame repeated for the averages of
// an image or a repeated scan, a stack's frames with the piezo stepping
// between sections), and the PMT samples land in a window of a few frames
// that the stream writes round and round. So a stream of any length, even
// one without end, holds memory for its frame, not for its length.
#pragma once

#include <cstdint>

#include "core/ScanWaveformStack.h"

struct FrameStreamPlan {
    int Channels = 2;       // output codes per scan
    int64_t FrameScans = 0; // scans of one frame period
    int64_t Frames = 1;     // frames of the stream; 0: no end
    bool Stack = false;     // the stack's frames that StackParams describe
    StackStreamParams StackParams;

    bool Endless() const { return Frames == 0; }
};

// Writes `scans` scans of the stream from scan `firstScan` on (x Channels
// codes); after the last frame, its last scan held.
void FillFrameStream(const FrameStreamPlan& plan, const int16_t* frameCodes, uint64_t firstScan, int16_t* dest,
                     uint64_t scans);

// Frames of `periodScans` the sample window holds so that no read of up to
// `scansPerRead` scans overwrites a frame still being taken: the whole stream
// when it is that short (then the window is never written round).
int64_t SampleWindowFrames(int64_t periodScans, int64_t frames, int64_t scansPerRead);

// Values from `first` to `last` (indices of a window of `windowValues`
// values), which wrap round the end of a circular window: a read of the
// whole window ends just before where it began.
int64_t WindowValuesRead(int64_t first, int64_t last, int64_t windowValues, bool circular);
