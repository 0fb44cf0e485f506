// Topping up an output stream from the caller's waveform: the next stretch of
// scan-interleaved values, starting again at the beginning when the waveform
// repeats, or holding its last scan when it does not. Plain copying, checked
// against memcpy in the benchmarks.
#pragma once

#include <cstdint>
#include <functional>

// Where an output stream's scans come from when they are made as the board
// asks for them rather than held whole: `scans` whole scans from scan
// `firstScan` (counted from the stream's start) on, written into `dest`.
using OutputScanSource = std::function<void(std::uint64_t firstScan, std::int16_t* dest, std::uint64_t scans)>;

// Copies `count` values into `dest`, taking them from `wave` (`waveValues`
// long, whole scans of `channels`) from index `next` on. Returns the index
// the next refill starts from. Every value comes from inside the waveform and
// the channels stay in step.
std::uint64_t CopyWaveformValues(const std::int16_t* wave, std::uint64_t waveValues, std::uint64_t channels,
                                 bool repeats, std::uint64_t next, std::int16_t* dest, std::uint64_t count);
