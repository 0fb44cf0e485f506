// The clock lines a scan gives out on port 0 of the scanning board, in step
// with the mirror output: one port value per output sample, so every edge
// falls on the sample where its frame, line or section begins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Which waveform lines the line clock marks.
enum class LineClockLines { Both = 0, Forward = 1, Return = 2 };

// Port-0 lines of each clock; -1: not given out.
struct ClockLineChoice {
    int Frame = -1;
    int Line = -1;
    int Section = -1;
    int Scanning = -1;
    LineClockLines LineKinds = LineClockLines::Both;

    bool Any() const { return Frame >= 0 || Line >= 0 || Section >= 0 || Scanning >= 0; }
    std::uint32_t Mask() const;
};

// The frames of one output stream: each FrameScans long, of Lines waveform
// lines of LineScans samples (the first the lead-in, the last the lead-out;
// even lines sweep forward, odd ones return).
struct ClockStreamLayout {
    std::int64_t FrameScans = 0;
    std::int64_t LineScans = 0;
    int Lines = 0;
    int Frames = 1;
    std::int64_t TotalScans = 0; // samples of the whole stream; 0: FrameScans x Frames
    // Every FramesPerSection-th frame, from the first, begins a section; 0: none does.
    int FramesPerSection = 1;
};

// The port values of the whole stream. A frame or section clock is high for
// the first half of its frame, the line clock for the first half of each
// image line of the chosen kinds (the lead-in and lead-out lines carry no
// image row and are not marked), "scanning" on every sample but the last.
// The stream's last sample leaves every clock line low.
std::vector<std::uint32_t> ClockPattern(const ClockLineChoice& lines, const ClockStreamLayout& layout);

// Why these clock lines cannot be given out (empty: they can): a line the
// board's port 0 does not have, one line for two clocks, or a line a laser
// switches on (`laserLines`, port-0 lines of the scanning board).
std::string ClockLineRefusal(const ClockLineChoice& lines, int portLines, const std::vector<int>& laserLines);
