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

void HoldFocus(int16_t code, int64_t scans, int16_t* out)
{
    for (int64_t j = 0; j < scans; ++j) out[j * kStride + 2] = code;
}

void MoveFocus(int16_t from, int16_t to, const std::vector<double>& shape, int dacMaxValue, int16_t* out)
{
    for (std::size_t j = 0; j < shape.size(); ++j)
        out[j * kStride + 2] = ToDACCode(from + (to - from) * shape[j], dacMaxValue);
}

} // namespace

int64_t StackSettleScans(double stepTime, double dwell, int64_t lineScans)
{
    if (!(dwell > 0.0) || !std::isfinite(stepTime) || stepTime <= 0.0) return 0;
    const double scans = std::min(RoundEven(stepTime / dwell), 1e12);
    return std::max<int64_t>(static_cast<int64_t>(scans) - 2 * lineScans, 0);
}

int64_t StackPeriodScans(const StackStreamParams& p) { return p.frameScans + p.settleScans; }

int64_t StackStreamScans(const StackStreamParams& p)
{
    return StackPeriodScans(p) * std::max(p.framesPerSection, 1) * std::max(p.sections, 1);
}

void FillStackStream(const StackStreamParams& p, const int16_t* frameCodes, int16_t* stream)
{
    const int64_t period = StackPeriodScans(p);
    const int64_t moveScans = std::clamp<int64_t>(p.lineScans, 0, p.frameScans);
    const int framesPerSection = std::max(p.framesPerSection, 1);
    const int sections = std::max(p.sections, 1);
    const int16_t* rest = frameCodes + (p.frameScans - 1) * kStride; // where the lead-out leaves the mirrors
    std::vector<double> shape(static_cast<std::size_t>(moveScans));  // the same for every move: worked out once
    for (int64_t j = 0; j < moveScans; ++j) shape[j] = RaisedCosineFraction(j, moveScans);
    int16_t* out = stream;
    for (int k = 0; k < sections; ++k) {
        const int16_t here = FocusCodeAt(p.Focus, p.DACMaxValue, p.Focus.StartMicrons + k * p.Focus.StepMicrons);
        // The last section holds its depth to the end: where the focus goes
        // after the stack is the engine's choice, made after the stream.
        const int16_t next =
            k + 1 < sections ? FocusCodeAt(p.Focus, p.DACMaxValue, p.Focus.StartMicrons + (k + 1) * p.Focus.StepMicrons)
                             : here;
        for (int a = 0; a < framesPerSection; ++a, out += period * kStride) {
            const bool lastOfSection = a == framesPerSection - 1;
            std::memcpy(out, frameCodes, static_cast<std::size_t>(p.frameScans) * kStride * sizeof(int16_t));
            HoldFocus(here, p.frameScans, out);
            if (lastOfSection) MoveFocus(here, next, shape, p.DACMaxValue, out + (p.frameScans - moveScans) * kStride);
            int16_t* settle = out + p.frameScans * kStride;
            for (int64_t j = 0; j < p.settleScans; ++j) {
                settle[j * kStride] = rest[0];
                settle[j * kStride + 1] = rest[1];
                settle[j * kStride + 2] = lastOfSection ? next : here;
            }
        }
    }
}
