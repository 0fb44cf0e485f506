#include "core/ScanWaveform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

#include "core/LargePages.h"
#include "core/Rounding.h"
#include "core/ScanModes.h"
#include "core/ScanWaveformFocus.h"
#include "core/WaveformCodes.h"

namespace {

// Values counted in lines or pixels are kept well inside the integer range
// before conversion, so absurd inputs end in a clear size error instead of an
// undefined conversion.
int64_t RoundToCount(double x)
{
    const double r = RoundEven(x);
    if (!(r > -1e12)) return -1'000'000'000'000LL;
    if (r > 1e12) return 1'000'000'000'000LL;
    return static_cast<int64_t>(r);
}

bool Fail(std::string& error, const char* text)
{
    error = text;
    return false;
}

// Sizes that follow from the frame and the timing; no buffers yet.
struct FrameLayout {
    int64_t edge = 0;
    int64_t numX = 0;
    int64_t linesPerZStep = 1;
    int64_t numY = 0;
    int64_t numPixels = 0;
    int64_t imagePixels = 0;
    double dwell = 0.0;
    double lineScanTime = 0.0;
};

bool CheckParams(const ScanWaveformParams& p, std::string& error)
{
    if (p.FrameWidth < 1 || p.FrameHeight < 1)
        return Fail(error, "The frame must be at least 1 pixel wide and 1 line high.");
    if (p.NumPMTChannels < 0 || p.NumPMTChannels > 4)
        return Fail(error, "The number of PMT channels must lie between 0 and 4.");
    if (p.DACMaxValue < 1 || p.DACMaxValue > 32767)
        return Fail(error, "The largest DAC code must lie between 1 and 32767.");
    if (!std::isfinite(p.FieldEdge) || p.FieldEdge < 0.0)
        return Fail(error, "The field edge must be zero or positive.");
    if (!std::isfinite(p.MaxScanRate) || p.MaxScanRate <= 0.0)
        return Fail(error, "The maximum scan rate must be positive.");
    if (!std::isfinite(p.MinPixelDwellTime) || p.MinPixelDwellTime < 0.0)
        return Fail(error, "The minimum pixel dwell time must be zero or positive.");
    if (!std::isfinite(p.PhaseShift)) return Fail(error, "The phase shift must be a finite time.");
    if (!IsScanMode(p.ImageMode)) return Fail(error, "Unknown image mode.");
    const FocusWaveformParams& z = p.Focus;
    if (z.Enabled &&
        !(std::isfinite(z.StartMicrons) && std::isfinite(z.StepMicrons) && std::isfinite(z.VoltsPerMicron)))
        return Fail(error, "The focus start, step and calibration must be finite.");
    return true;
}

// The sample interval: no faster than the mirror's line rate limit allows, no
// shorter than the minimum, then as the device can clock it.
bool ChooseDwellTime(const ScanWaveformParams& p, const ScanWaveformCallbacks& cb, FrameLayout& f, std::string& error)
{
    double dwell = std::max(p.MinPixelDwellTime, 1.0 / (p.MaxScanRate * static_cast<double>(f.numX) * 2.0));
    if (cb.CheckSamplingInterval) dwell = cb.CheckSamplingInterval(dwell);
    if (!std::isfinite(dwell) || dwell <= 0.0)
        return Fail(error, "The device offers no usable sample interval for this scan.");
    f.dwell = dwell;
    f.lineScanTime = static_cast<double>(f.numX) * dwell * (p.BidirectionalScan ? 1.0 : 2.0);
    return true;
}

bool PlanFrame(const ScanWaveformParams& p, const ScanWaveformCallbacks& cb, FrameLayout& f, std::string& error)
{
    if (!CheckParams(p, error)) return false;
    f.edge = RoundToCount(p.FieldEdge * p.FrameWidth);
    f.numX = p.FrameWidth + 2 * f.edge;
    if (f.numX > std::numeric_limits<int32_t>::max())
        return Fail(error, "The field edge makes the scan lines too long.");
    if (!ChooseDwellTime(p, cb, f, error)) return false;
    if (TraitsOf(p.ImageMode).RowsAreFocusSteps) {
        // The stage step must fit into the lines of one section. This frame's
        // own line time is used (it does not depend on the line count), so the
        // very first XZ scan needs no earlier waveform.
        if (!std::isfinite(p.ZStepTime) || !std::isfinite(p.NumAverages))
            return Fail(error, "The stage step time and the number of averages must be finite.");
        f.linesPerZStep = std::max<int64_t>(RoundToCount(p.ZStepTime / f.lineScanTime), 1) +
                          std::max<int64_t>(RoundToCount(p.NumAverages), 0);
    }
    // Every count must fit the 32-bit sample-to-pixel map; checked step by
    // step so no product can overflow on the way.
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    const int64_t linesPerPass = (static_cast<int64_t>(p.FrameHeight) + 2) * (p.BidirectionalScan ? 1 : 2);
    const bool fits = f.linesPerZStep <= kMax && linesPerPass * f.linesPerZStep <= kMax &&
                      f.numX * (linesPerPass * f.linesPerZStep) <= kMax / std::max(p.NumPMTChannels, 1);
    if (!fits) return Fail(error, "The frame is too large: reduce the frame size, the field edge or the line count.");
    f.numY = linesPerPass * f.linesPerZStep;
    f.numPixels = f.numX * f.numY;
    f.imagePixels = static_cast<int64_t>(p.FrameWidth) * p.FrameHeight * f.linesPerZStep;
    return true;
}

struct LineTables {
    std::vector<int16_t> xFwd; // X codes of a forward sweep
    std::vector<int16_t> xRev; // X codes of a return sweep
    // Final image column of each sample of a forward / return sweep, or -1
    // for samples of the right field edge (sent to the discard pixel).
    std::vector<int32_t> colFwd;
    std::vector<int32_t> colRev;
};

struct Geometry {
    float xScale = 0.0f, yScale = 0.0f;
    float yStart = 0.0f, yPitch = 0.0f;
    double halfWidth = 0.0, centreX = 0.0;
    // The signal delay in samples: the map is moved by the whole samples, and
    // sine-corrected columns are taken at the angle of the remaining fraction,
    // so a delay between two sample clocks does not leave forward and return
    // sweeps up to a pixel and a half apart.
    int64_t delayWhole = 0;
    double delayFraction = 0.0;
};

Geometry ComputeGeometry(const ScanWaveformParams& p, const FrameLayout& f)
{
    Geometry g;
    g.xScale = static_cast<float>(p.DACMaxValue / 10.0 * p.XVoltsPerMicron);
    g.yScale = static_cast<float>(p.DACMaxValue / 10.0 * p.YVoltsPerMicron);
    // Positions are measured from the centre of the full field, which is 0 V
    // on both mirrors.
    const double F = p.FullFieldWidthMicrons;
    // The field edges are extra scan outside the area: the sweep reaches E
    // pixels beyond each side, so that image column k lies at Left + k x the
    // pixel width.
    g.halfWidth = (p.Area.Right - p.Area.Left) / 2.0 * static_cast<double>(f.numX) / p.FrameWidth;
    g.centreX = (p.Area.Left + p.Area.Right - F) / 2.0;
    const double delaySamples = p.PhaseShift / f.dwell;
    g.delayWhole = RoundToCount(delaySamples);
    g.delayFraction = delaySamples - RoundEven(delaySamples);
    const double height = p.Area.Bottom - p.Area.Top;
    const double centreY = (p.Area.Top + p.Area.Bottom - F) / 2.0;
    if (TraitsOf(p.ImageMode).ScansOneLine) {
        // Every line runs along the centre line of the area.
        g.yStart = static_cast<float>(centreY);
        g.yPitch = 0.0f;
    } else {
        // Image row r lies at Top + r x H / FrameHeight in both scan
        // directions. Waveform line l + 1 carries row l (the lead-in line sits
        // one row above the area); a unidirectional scan has a return sweep
        // between forward lines, so its waveform lines step by half a row.
        const double rowPitch = height / p.FrameHeight;
        g.yStart = static_cast<float>(centreY - height / 2.0 - rowPitch);
        g.yPitch = static_cast<float>(p.BidirectionalScan ? rowPitch : rowPitch / 2.0);
    }
    return g;
}

int32_t FinalColumn(int64_t rawColumn, int64_t edge, int frameWidth)
{
    const int64_t col = std::max<int64_t>(rawColumn - edge, 0); // left edge lands on column 0
    return col < frameWidth ? static_cast<int32_t>(col) : -1;   // right edge is discarded
}

LineTables BuildLineTables(const ScanWaveformParams& p, const FrameLayout& f, const Geometry& g)
{
    const int64_t n = f.numX;
    const double d = std::numbers::pi / static_cast<double>(n);
    const double half = static_cast<double>(n) / 2.0;
    const double xScale = g.xScale;
    const double lagAngle = g.delayFraction * d;
    LineTables t;
    t.xFwd.resize(n);
    t.xRev.resize(n);
    t.colFwd.resize(n);
    t.colRev.resize(n);
    // The column over which a sweep stands at a given mirror angle.
    auto sineColumn = [&](double angle) {
        const double c = RoundEven(half + half * std::sin(angle));
        return static_cast<int64_t>(std::clamp<double>(c, 0.0, static_cast<double>(n - 1)));
    };
    for (int64_t j = 0; j < n; ++j) {
        const double a = static_cast<double>(j) * d;
        const double fwdAngle = a - std::numbers::pi / 2, revAngle = a + std::numbers::pi / 2;
        t.xFwd[j] = ToDACCode((g.centreX + g.halfWidth * std::sin(fwdAngle)) * xScale, p.DACMaxValue);
        t.xRev[j] = ToDACCode((g.centreX + g.halfWidth * std::sin(revAngle)) * xScale, p.DACMaxValue);
        // Return sweeps fill their row from the right. With sine correction
        // each return sample takes the column of its own angle (reading the
        // forward table backwards would be one sample out of step), moved on
        // by the fraction of a sample that the whole-sample delay leaves.
        const int64_t fwd = p.CorrectSineWaveDistortion ? sineColumn(fwdAngle + lagAngle) : j;
        const int64_t rev = p.CorrectSineWaveDistortion ? sineColumn(revAngle + lagAngle) : n - 1 - j;
        t.colFwd[j] = FinalColumn(fwd, f.edge, p.FrameWidth);
        t.colRev[j] = FinalColumn(rev, f.edge, p.FrameWidth);
    }
    return t;
}

// Counts lines of work and reports progress every 1000 of them.
class ProgressMeter {
public:
    ProgressMeter(const ScanWaveformCallbacks& cb, int64_t totalLines) : cb_(cb), total_(totalLines) {}
    void Line()
    {
        if (++pending_ < 1000) return;
        done_ += pending_;
        pending_ = 0;
        if (cb_.Progress) cb_.Progress(100.0 * static_cast<double>(done_) / static_cast<double>(total_));
    }

private:
    const ScanWaveformCallbacks& cb_;
    int64_t total_;
    int64_t done_ = 0;
    int64_t pending_ = 0;
};

// The scan's stride (codes per sample) is a template argument, so the copy
// loop is built for each and vectorises.
template <int stride>
void FillMirrorWaveform(const ScanWaveformParams& p, const FrameLayout& f, const Geometry& g, const LineTables& t,
                        int16_t* dac, ProgressMeter& meter)
{
    const int64_t n = f.numX;
    const double yScale = g.yScale, yPitch = g.yPitch, yStart = g.yStart;
    for (int64_t l = 0; l < f.numY; ++l) {
        const bool odd = (l & 1) != 0;
        // A return sweep of a unidirectional scan already moves to the row of
        // the next forward line.
        const int64_t m = (odd && !p.BidirectionalScan) ? l + 1 : l;
        const int16_t y = ToDACCode(yScale * (static_cast<double>(m) * yPitch + yStart), p.DACMaxValue);
        const int16_t* x = odd ? t.xRev.data() : t.xFwd.data();
        int16_t* out = dac + stride * l * n;
        for (int64_t j = 0; j < n; ++j) {
            out[stride * j] = x[j];
            out[stride * j + 1] = y;
        }
        meter.Line();
    }
}

// Raised-cosine moves from rest to the first sample of line 1 and from the
// last sample of the line before the lead-out back to rest, so the mirrors
// never start, stop or join a line with a jump.
void ApplyLeadInAndLeadOut(const FrameLayout& f, int dacMaxValue, int stride, int16_t* dac)
{
    const int64_t n = f.numX;
    const int64_t last = f.numPixels - 1;
    const int64_t firstOfLine1 = n, lastBeforeLeadOut = f.numPixels - n - 1;
    const double x0 = dac[stride * firstOfLine1], y0 = dac[stride * firstOfLine1 + 1];
    const double x1 = dac[stride * lastBeforeLeadOut], y1 = dac[stride * lastBeforeLeadOut + 1];
    for (int64_t j = 0; j < n; ++j) {
        const double fj = RaisedCosineFraction(j, n);
        dac[stride * j] = ToDACCode(x0 * fj, dacMaxValue);
        dac[stride * j + 1] = ToDACCode(y0 * fj, dacMaxValue);
        dac[stride * (last - j)] = ToDACCode(x1 * fj, dacMaxValue);
        dac[stride * (last - j) + 1] = ToDACCode(y1 * fj, dacMaxValue);
    }
}

// The sample-to-pixel map. Row r of the image takes waveform line r + 1 (the
// lead-in line also lands on row 0); forward line l of a unidirectional scan is
// line 2l of the waveform, and its return sweeps go to the discard pixel. Rows
// beyond the image get the "below the image" value. The PMT signal lags the
// mirror command: sample i shows what the undelayed entry i + shift points at,
// entries past either end repeating the end entry. Each line's entries are
// written straight to their delayed places, so the map is written once.
void FillSampleMap(const ScanWaveformParams& p, const FrameLayout& f, const LineTables& t, int64_t shift, int32_t* map,
                   ProgressMeter& meter)
{
    const int64_t n = f.numX;
    const int64_t count = f.numPixels;
    if (count == 0) return;
    const int64_t s = std::clamp<int64_t>(shift, -(count - 1), count - 1);
    const int32_t below = static_cast<int32_t>(f.imagePixels);
    std::vector<int32_t> line(static_cast<size_t>(n));
    int32_t firstEntry = 0, lastEntry = 0;
    for (int64_t l = 0; l < f.numY; ++l) {
        const bool odd = (l & 1) != 0;
        int32_t* out = line.data();
        if (odd && !p.BidirectionalScan) {
            std::fill(out, out + n, 0);
        } else {
            const int64_t rawRow = p.BidirectionalScan ? l : l / 2;
            const int64_t rowBase = std::max<int64_t>(rawRow - 1, 0) * p.FrameWidth;
            const int32_t* col = odd ? t.colRev.data() : t.colFwd.data();
            if (rowBase >= f.imagePixels) {
                for (int64_t j = 0; j < n; ++j) out[j] = col[j] < 0 ? 0 : below;
            } else {
                const int32_t base = static_cast<int32_t>(rowBase);
                for (int64_t j = 0; j < n; ++j) out[j] = col[j] < 0 ? 0 : base + col[j];
            }
        }
        if (l == 0) firstEntry = out[0];
        if (l == f.numY - 1) lastEntry = out[n - 1];
        // Undelayed entry j goes to sample j - s, where that is a sample.
        const int64_t from = std::max<int64_t>(l * n, s), to = std::min<int64_t>((l + 1) * n, count + s);
        if (from < to)
            std::memcpy(map + (from - s), out + (from - l * n), static_cast<size_t>(to - from) * sizeof(int32_t));
        meter.Line();
    }
    if (s > 0) std::fill(map + (count - s), map + count, lastEntry);
    if (s < 0) std::fill(map, map - s, firstEntry);
}

std::string FormatScanInfo(const ScanWaveformParams& p, const FrameLayout& f)
{
    double lineRate = 1.0 / (f.dwell * static_cast<double>(f.numX));
    if (!p.BidirectionalScan) lineRate /= 2.0;
    char text[96];
    std::snprintf(text, sizeof text, "%.3g lines/s Tdwell=%.3g us", lineRate, f.dwell * 1e6);
    return text;
}

} // namespace

bool CreateScanWaveform(const ScanWaveformParams& params, const ScanWaveformCallbacks& callbacks, ScanWaveform& result,
                        std::string& error)
{
    FrameLayout f;
    if (!PlanFrame(params, callbacks, f, error)) return false;
    const Geometry g = ComputeGeometry(params, f);
    ScanWaveform w;
    const int stride = params.Focus.Enabled ? 3 : 2;
    if (callbacks.Admit && !callbacks.Admit({f.numPixels, stride, f.imagePixels, f.dwell}, error)) return false;
    try {
        // Both are written in full below.
        w.DACBuf.resize(static_cast<size_t>(f.numPixels) * stride);
        w.ADCMap.resize(static_cast<size_t>(f.numPixels));
        const LineTables tables = BuildLineTables(params, f, g);
        ProgressMeter meter(callbacks, 2 * f.numY);
        if (stride == 3)
            FillMirrorWaveform<3>(params, f, g, tables, w.DACBuf.data(), meter);
        else
            FillMirrorWaveform<2>(params, f, g, tables, w.DACBuf.data(), meter);
        ApplyLeadInAndLeadOut(f, params.DACMaxValue, stride, w.DACBuf.data());
        if (params.Focus.Enabled) FillFocusChannel(params, {f.numX, f.numY, f.linesPerZStep, stride}, w.DACBuf.data());
        FillSampleMap(params, f, tables, g.delayWhole, w.ADCMap.data(), meter);
    } catch (const std::bad_alloc&) {
        error = "Not enough memory for the scan waveform of this frame.";
        return false;
    }

    w.NumLinesPerZStep = static_cast<int>(f.linesPerZStep);
    w.EdgePixels = static_cast<int>(f.edge);
    w.NumXPixels = static_cast<uint32_t>(f.numX);
    w.NumYPixels = static_cast<int>(f.numY);
    w.NumPixels = static_cast<int>(f.numPixels);
    w.NumPixelsInDACBuf = static_cast<uint32_t>(f.numPixels);
    w.PixelDwellTime = f.dwell;
    w.LineScanTime = f.lineScanTime;
    w.ScanInfo = FormatScanInfo(params, f);
    w.NumOutputChannels = stride;
    w.XScale = g.xScale;
    w.YScale = g.yScale;
    w.YStartMicrons = g.yStart;
    w.YLineSpacingMicrons = g.yPitch;
    w.ImagePixels = static_cast<int>(f.imagePixels);
    w.ADCSamples = f.numPixels * params.NumPMTChannels;
    result = std::move(w);
    return true;
}

std::string ScanWaveformProgressText(double percentDone)
{
    char text[64];
    std::snprintf(text, sizeof text, "Wait: Creating XY scan waveform %.0f%%", percentDone);
    return text;
}
