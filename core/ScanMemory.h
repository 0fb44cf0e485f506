// The memory a scan holds while it runs, worked out from its sizes before any
// of it is made, so a frame too large for the computer is refused with what it
// needs instead of ending the program half-way through its buffers.
#pragma once

#include <cstdint>
#include <string>

// The sizes of one scan's buffers.
struct ScanBufferSizes {
    std::int64_t OutputScans = 0;   // scans of the output stream (a whole stack when it is one stream)
    int OutputChannels = 2;         // X, Y and, when it is part of the waveform, the focus
    std::int64_t FrameSamples = 0;  // waveform samples of one frame (the sample-to-pixel map)
    int InputChannels = 1;          // PMT channels (at least 1)
    std::int64_t ImagePixels = 0;   // pixels of one channel image
    std::int64_t StagingBytes = 0;  // what the board's layer stages the streams through
};

struct ScanMemoryNeed {
    std::int64_t WaveformBytes = 0;
    std::int64_t MapBytes = 0;
    std::int64_t SampleBytes = 0;
    std::int64_t SumBytes = 0;
    std::int64_t ImageBytes = 0;
    std::int64_t StagingBytes = 0;
    std::int64_t Total() const
    {
        return WaveformBytes + MapBytes + SampleBytes + SumBytes + ImageBytes + StagingBytes;
    }
};

ScanMemoryNeed ScanMemoryNeeded(const ScanBufferSizes& sizes);

// Whole MiB, rounded up: what a message says a buffer needs.
std::int64_t MiBRoundedUp(std::int64_t bytes);

// Why a frame of this size cannot be scanned: what it needs, buffer by buffer,
// and what the computer can give (negative: not known).
std::string ScanMemoryRefusal(int frameWidth, int frameHeight, const ScanMemoryNeed& need,
                              std::int64_t availableBytes);

// Memory this process can still have: what the system has free for it
// (physical memory it can reclaim and free swap) within the process's own
// address-space limit. Negative when neither can be read.
std::int64_t AvailableMemoryBytes();
