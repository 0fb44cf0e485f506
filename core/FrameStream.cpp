/*
 * Produces a scan stream piece by piece from the codes of a single frame, and does the index
 * arithmetic of the sample window. FillFrameStream keeps no position: the caller passes the first
 * scan, so any stretch can be made on its own.
 */
#include "core/FrameStream.h"

#include <algorithm>
#include <cstring>

namespace {

void FillRepeatedFrame(const FrameStreamPlan& plan, const int16_t* frameCodes, uint64_t firstScan, int16_t* dest,
                       uint64_t scans)
{
    const auto frameScans = static_cast<uint64_t>(plan.FrameScans);
    const auto channels = static_cast<std::size_t>(plan.Channels);
    const uint64_t end = plan.Endless() ? UINT64_MAX : frameScans * static_cast<uint64_t>(plan.Frames);
    uint64_t scan = firstScan;
    for (uint64_t left = scans; left > 0;) {
        // Past the end, each remaining scan repeats the frame's final scan, so the outputs hold
        // still.
        if (scan >= end) {
            const int16_t* last = frameCodes + (frameScans - 1) * channels;
            for (uint64_t j = 0; j < left; ++j) std::memcpy(dest + j * channels, last, channels * sizeof(int16_t));
            return;
        }
        const uint64_t within = scan % frameScans;
        // Each copy stops at the request's end, the frame's end or the stream's end. With 100-scan
        // frames, 2 frames, firstScan 150 and 80 scans, it copies 50, reaches end at 200 and holds
        // the last scan for 30.
        const uint64_t run = std::min({left, frameScans - within, end - scan});
        std::memcpy(dest, frameCodes + within * channels, run * channels * sizeof(int16_t));
        dest += run * channels;
        scan += run;
        left -= run;
    }
}

} // namespace

void FillFrameStream(const FrameStreamPlan& plan, const int16_t* frameCodes, uint64_t firstScan, int16_t* dest,
                     uint64_t scans)
{
    if (plan.FrameScans <= 0 || plan.Channels < 1 || frameCodes == nullptr) return;
    if (plan.Stack)
        FillStackScans(plan.StackParams, frameCodes, firstScan, dest, scans);
    else
        FillRepeatedFrame(plan, frameCodes, firstScan, dest, scans);
}

int64_t SampleWindowFrames(int64_t periodScans, int64_t frames, int64_t scansPerRead)
{
    if (periodScans <= 0) return 1;
    // A read may end anywhere in a frame: the frame under way, and every frame
    // one read can reach beyond it.
    const int64_t needed = (std::max<int64_t>(scansPerRead, 0) + periodScans - 1) / periodScans + 1;
    return frames > 0 ? std::min(needed, frames) : needed;
}

int64_t WindowValuesRead(int64_t first, int64_t last, int64_t windowValues, bool circular)
{
    if (last >= first) return last - first + 1;
    // In a window of 1000 values, first 900 and last 99 give 99 - 900 + 1 + 1000 = 200.
    return circular ? last - first + 1 + windowValues : 0;
}
