#include "core/ScanWaveformFocus.h"

#include <algorithm>
#include <vector>

#include "core/ScanModes.h"
#include "core/WaveformCodes.h"

namespace {

// The section whose focus line `line` holds. In the XZ mode raw image row r
// takes waveform line r + 1 (a unidirectional scan has a return sweep between
// forward lines; that sweep already carries the next row, as its Y does).
int64_t SectionOfLine(const ScanWaveformParams& p, const FocusChannelLayout& f, int64_t line)
{
    if (!TraitsOf(p.ImageMode).RowsAreFocusSteps) return 0;
    const int64_t rawRow = p.BidirectionalScan ? line : (line + 1) / 2;
    const int64_t section = std::max<int64_t>(rawRow - 1, 0) / std::max<int64_t>(f.linesPerZStep, 1);
    return std::min<int64_t>(section, p.FrameHeight - 1);
}

int16_t FocusCode(const ScanWaveformParams& p, double microns) { return FocusCodeAt(p.Focus, p.DACMaxValue, microns); }

} // namespace

int16_t FocusCodeAt(const FocusWaveformParams& focus, int dacMaxValue, double microns)
{
    return ToDACCode(microns * focus.VoltsPerMicron * dacMaxValue / 10.0, dacMaxValue);
}

double FocusOfLine(const ScanWaveformParams& p, const FocusChannelLayout& f, int64_t line)
{
    return p.Focus.StartMicrons + static_cast<double>(SectionOfLine(p, f, line)) * p.Focus.StepMicrons;
}

void FillFocusChannel(const ScanWaveformParams& p, const FocusChannelLayout& f, int16_t* dac)
{
    const int64_t n = f.samplesPerLine;
    // The piezo stands at the start when the frame begins and is brought back
    // there by the lead-out line, so the next frame (or a repeat) starts where
    // this one did.
    int16_t from = FocusCode(p, p.Focus.StartMicrons);
    std::vector<double> move(static_cast<std::size_t>(n)); // the same shape for every move: worked out once
    for (int64_t j = 0; j < n; ++j) move[j] = RaisedCosineFraction(j, n);
    for (int64_t l = 0; l < f.numLines; ++l) {
        const bool leadOut = l == f.numLines - 1;
        const int16_t to = FocusCode(p, leadOut ? p.Focus.StartMicrons : FocusOfLine(p, f, l));
        int16_t* out = dac + l * n * f.stride + 2;
        if (from == to && f.stride == 3) {
            for (int64_t j = 0; j < n; ++j) out[j * 3] = to;
        } else if (from == to) {
            for (int64_t j = 0; j < n; ++j) out[j * f.stride] = to;
        } else {
            for (int64_t j = 0; j < n; ++j) out[j * f.stride] = ToDACCode(from + (to - from) * move[j], p.DACMaxValue);
        }
        from = to;
    }
}
