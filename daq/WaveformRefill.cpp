#include "daq/WaveformRefill.h"

#include <algorithm>
#include <cstring>

namespace {
// Fills `count` values with copies of one scan, doubling the filled stretch
// each time so a long hold costs a few large copies.
void FillWithScan(const std::int16_t* scan, std::uint64_t channels, std::int16_t* dest, std::uint64_t count)
{
    if (count == 0) return;
    const std::uint64_t first = std::min(channels, count);
    std::memcpy(dest, scan, first * sizeof(std::int16_t));
    std::uint64_t filled = first;
    while (filled < count) {
        const std::uint64_t chunk = std::min(filled - filled % channels, count - filled);
        std::memcpy(dest + filled, dest, chunk * sizeof(std::int16_t));
        filled += chunk;
    }
}
} // namespace

std::uint64_t CopyWaveformValues(const std::int16_t* wave, std::uint64_t waveValues, std::uint64_t channels,
                                 bool repeats, std::uint64_t next, std::int16_t* dest, std::uint64_t count)
{
    if (channels == 0 || waveValues < channels) return next;
    std::uint64_t done = 0;
    while (done < count) {
        if (next >= waveValues) {
            if (!repeats) {
                // A single waveform holds its last scan from here on.
                FillWithScan(wave + waveValues - channels, channels, dest + done, count - done);
                return waveValues;
            }
            next = 0;
        }
        const std::uint64_t run = std::min(waveValues - next, count - done);
        std::memcpy(dest + done, wave + next, run * sizeof(std::int16_t));
        done += run;
        next += run;
    }
    return next;
}
