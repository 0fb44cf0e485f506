#include "core/ScanWaveformStack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Rounding.h"
#include "core/ScanWaveformFocus.h"
#include "core/WaveformCodes.h"

namespace {

constexpr int kStride = 3; // X, Y, Z codes per scan

int16_t SectionFocusCode(const StackStreamParams& p, int section)
{
    return FocusCodeAt(p.Focus, p.DACMaxValue, p.Focus.StartMicrons + section * p.Focus.StepMicrons);
}

// Scans from..to (exclusive) of one frame period, into `out`: the frame's
// codes with the focus at `here`, moving on to `next` over the frame's last
// line when the section ends with this frame, then the settle scans with the
// mirrors at rest.
void FillPeriodScans(const StackStreamParams& p, const int16_t* frameCodes, int64_t from, int64_t to, int16_t here,
                     int16_t next, bool lastOfSection, int16_t* out)
{
    const int64_t moveScans = std::clamp<int64_t>(p.lineScans, 0, p.frameScans);
    const int64_t moveFrom = lastOfSection ? p.frameScans - moveScans : p.frameScans;
    const int64_t frameTo = std::min(to, p.frameScans);
    if (from < frameTo)
        std::memcpy(out, frameCodes + from * kStride, static_cast<std::size_t>(frameTo - from) * kStride * sizeof(int16_t));
    for (int64_t j = from; j < frameTo; ++j) {
        out[(j - from) * kStride + 2] =
            j < moveFrom ? here
                         : ToDACCode(here + (next - here) * RaisedCosineFraction(j - moveFrom, moveScans), p.DACMaxValue);
    }
    const int16_t* rest = frameCodes + (p.frameScans - 1) * kStride; // where the lead-out leaves the mirrors
    for (int64_t j = std::max(from, p.frameScans); j < to; ++j) {
        int16_t* scan = out + (j - from) * kStride;
        scan[0] = rest[0];
        scan[1] = rest[1];
        scan[2] = lastOfSection ? next : here;
    }
}

} // namespace

// A stepTime of 0.01 s at a dwell of 1e-5 s is 1000 scans; with 200 scans a line, 600 remain to be
// added, and with 600 a line none.
int64_t StackSettleScans(double stepTime, double dwell, int64_t lineScans)
{
    if (!(dwell > 0.0) || !std::isfinite(stepTime) || stepTime <= 0.0) return 0;
    // The cap keeps a huge or infinite quotient within int64_t before the cast.
    const double scans = std::min(RoundEven(stepTime / dwell), 1e12);
    return std::max<int64_t>(static_cast<int64_t>(scans) - 2 * lineScans, 0);
}

int64_t StackPeriodScans(const StackStreamParams& p) { return p.frameScans + p.settleScans; }

int64_t StackStreamScans(const StackStreamParams& p)
{
    return StackPeriodScans(p) * std::max(p.framesPerSection, 1) * std::max(p.sections, 1);
}

void FillStackScans(const StackStreamParams& p, const int16_t* frameCodes, uint64_t firstScan, int16_t* dest,
                    uint64_t scans)
{
    const int64_t period = StackPeriodScans(p);
    if (period <= 0 || p.frameScans <= 0) return;
    const int framesPerSection = std::max(p.framesPerSection, 1);
    const int sections = std::max(p.sections, 1);
    const auto frames = static_cast<uint64_t>(framesPerSection) * static_cast<uint64_t>(sections);
    uint64_t scan = firstScan;
    int16_t* out = dest;
    for (uint64_t left = scans; left > 0;) {
        const uint64_t frame = scan / static_cast<uint64_t>(period);
        if (frame >= frames) {
            // After the stream: its last scan, the mirrors at rest at the last section's depth.
            const int16_t* rest = frameCodes + (p.frameScans - 1) * kStride;
            const int16_t last[kStride] = {rest[0], rest[1], SectionFocusCode(p, sections - 1)};
            for (uint64_t j = 0; j < left; ++j) std::memcpy(out + j * kStride, last, sizeof last);
            return;
        }
        const int section = static_cast<int>(frame / static_cast<uint64_t>(framesPerSection));
        const bool lastOfSection = frame % static_cast<uint64_t>(framesPerSection) == uint64_t(framesPerSection - 1);
        const int16_t here = SectionFocusCode(p, section);
        // The last section holds its depth to the end: where the focus goes
        // after the stack is the engine's choice, made after the stream.
        const int16_t next = section + 1 < sections ? SectionFocusCode(p, section + 1) : here;
        const auto from = static_cast<int64_t>(scan % static_cast<uint64_t>(period));
        const int64_t to = from + static_cast<int64_t>(std::min<uint64_t>(left, static_cast<uint64_t>(period - from)));
        FillPeriodScans(p, frameCodes, from, to, here, next, lastOfSection, out);
        const auto run = static_cast<uint64_t>(to - from);
        scan += run;
        out += run * kStride;
        left -= run;
    }
}

void FillStackStream(const StackStreamParams& p, const int16_t* frameCodes, int16_t* stream)
{
    FillStackScans(p, frameCodes, 0, stream, static_cast<uint64_t>(StackStreamScans(p)));
}
