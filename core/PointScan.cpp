/*
 * Turns a list of points into mirror codes and a pixel map with one entry per output sample.
 * CreatePointScanWaveform checks the request, chooses the sample interval, counts the samples of
 * each visit and of the whole scan, and only then builds the waveform. The same counts size the
 * buffers and drive the loops, so the two must agree. Settling is filled beside the builder, and
 * each sample added there needs one entry here. PointColumnMeans works on one image row, using the
 * visits' columns.
 */
#include "core/PointScan.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/Formatted.h"

namespace {

// Refuses at the first value that does not fit and leaves the reason in error; the messages count
// points from 1.
bool CheckPoints(const PointScanRequest& r, const MirrorDrive& drive, std::string& error)
{
    if (!CheckMirrorDrive(drive, error)) return false;
    if (r.Points.empty()) return RefuseFreeScan(error, "A point scan needs at least one point.");
    if (r.Cycles < 1) return RefuseFreeScan(error, "A point scan needs at least one cycle.");
    // NaN passes both comparisons, so the finite test has to catch it, here and for the dwells
    // below.
    if (!std::isfinite(r.SettleSeconds) || r.SettleSeconds < 0 || r.SettleSeconds > 1)
        return RefuseFreeScan(error, "The settling time must lie between 0 and 1 s.");
    for (std::size_t i = 0; i < r.Points.size(); ++i) {
        const ScanPoint& p = r.Points[i];
        if (!InsideField(drive, p.Position))
            return RefuseFreeScan(error, Formatted("Point %d (%g, %g um) lies outside the field (0 to %g um).", int(i + 1),
                                           p.Position.X, p.Position.Y, drive.FullFieldWidthMicrons));
        if (!std::isfinite(p.DwellSeconds) || p.DwellSeconds <= 0 || p.DwellSeconds > 10)
            return RefuseFreeScan(error, Formatted("Point %d: its dwell must lie above 0 and at most 10 s.", int(i + 1)));
    }
    return true;
}

MirrorState AtRest(const FieldPoint& p) { return {p, {0, 0}}; }

} // namespace

bool CreatePointScanWaveform(const PointScanRequest& request, const MirrorDrive& drive, PointScanWaveform& result,
                             std::string& error)
{
    if (!CheckPoints(request, drive, error)) return false;
    const FreeScanDwell dwell = ChooseFreeScanDwell(drive, 0.0);
    if (!(dwell.Seconds > 0)) return RefuseFreeScan(error, "The device offers no usable sample interval for this scan.");
    const MirrorLimits limits = DriveLimits(drive);
    const std::size_t n = request.Points.size();
    const auto place = [&](std::size_t i) { return request.Points[i].Position; };
    // Rounded up, so the mirrors get at least the time asked for: 2.5 intervals give 3 samples.
    // The 1e-9 keeps rounding noise from adding a sample, so 3.0000000000000004 stays 3.
    const std::int64_t settle = static_cast<std::int64_t>(std::ceil(request.SettleSeconds / dwell.Seconds - 1e-9));

    PointScanWaveform w;
    w.Dwell = dwell;
    w.Cycles = request.Cycles;
    double columns = 0, cycle = 0;
    for (std::size_t i = 0; i < n; ++i) {
        PointVisit v;
        // The jump into a point from the one before it in the cycle (the
        // last point, for the first); a point that is where the one before
        // was needs neither jump nor settling.
        v.JumpSamples = MirrorMoveSamples(AtRest(place((i + n - 1) % n)), AtRest(place(i)), limits, dwell.Seconds,
                                          drive.MaxSamples);
        if (v.JumpSamples < 0) return RefuseFreeScan(error, Formatted("The jump to point %d does not fit the output buffer.", int(i + 1)));
        v.SettleSamples = v.JumpSamples > 0 ? settle : 0;
        // Rounded to the nearest sample but at least one, so a dwell of 0.3 intervals still gets a
        // column and PointColumnMeans has something to divide by.
        v.DwellSamples = std::max<std::int64_t>(std::llround(request.Points[i].DwellSeconds / dwell.Seconds), 1);
        // columns is summed as a double and may outgrow int before the size check below;
        // converting such a value unlimited would be undefined.
        v.FirstColumn = static_cast<int>(std::min(columns, 2e9));
        columns += static_cast<double>(v.DwellSamples);
        cycle += static_cast<double>(v.JumpSamples + v.SettleSamples + v.DwellSamples);
        w.Visits.push_back(v);
    }
    const std::int64_t leadIn = MirrorMoveSamples(AtRest(RestPoint(drive)), AtRest(place(0)), limits, dwell.Seconds,
                                                  drive.MaxSamples);
    const std::int64_t leadOut = MirrorMoveSamples(AtRest(place(n - 1)), AtRest(RestPoint(drive)), limits,
                                                   dwell.Seconds, drive.MaxSamples);
    // The first cycle comes in by the lead-in instead of the jump from the last point.
    const double total = 1.0 + double(std::max<std::int64_t>(leadIn, 0)) - double(w.Visits[0].JumpSamples) +
                         double(request.Cycles) * cycle + double(std::max<std::int64_t>(leadOut, 0));
    // The total starts with one sample at rest: a lead-in of 40, a first jump of 30, 10 cycles of
    // 500 and a lead-out of 50 make 1 + 40 - 30 + 5000 + 50 = 5061. The pixel limit keeps every
    // pixel number, and ImagePixels itself as the map's mark for no pixel, within 32 bits.
    if (leadIn < 0 || leadOut < 0 || !(total <= double(drive.MaxSamples)) ||
        columns * request.Cycles > double(std::numeric_limits<std::int32_t>::max() - 1)) {
        return RefuseFreeScan(error, Formatted("The point scan needs %.0f samples (%d cycles of %.0f at %.3g us), more than "
                                       "the output buffer's %lld: shorten the dwells or scan fewer cycles.",
                                       total, request.Cycles, cycle, dwell.Seconds * 1e6,
                                       static_cast<long long>(drive.MaxSamples)));
    }
    w.Columns = static_cast<int>(columns);
    w.ImagePixels = w.Columns * w.Cycles;
    w.CycleSamples = static_cast<std::int64_t>(cycle);
    w.CycleSeconds = cycle * dwell.Seconds;
    w.NumSamples = static_cast<std::int64_t>(total);
    for (std::size_t i = 0; i < n; ++i) w.ColumnPoint.insert(w.ColumnPoint.end(), w.Visits[i].DwellSamples, int(i));
    try {
        FreeWaveformBuilder build(drive, w.ImagePixels, w.NumSamples);
        w.Settling.reserve(static_cast<std::size_t>(w.NumSamples));
        const auto addMove = [&](const FieldPoint& from, const FieldPoint& to, std::int64_t samples) {
            std::vector<FieldPoint> move;
            AppendMirrorMove(AtRest(from), AtRest(to), samples, dwell.Seconds, move);
            build.AddMove(move);
            w.Settling.insert(w.Settling.end(), move.size(), 0);
        };
        build.Add(RestPoint(drive), w.ImagePixels);
        w.Settling.push_back(0);
        addMove(RestPoint(drive), place(0), leadIn);
        w.LeadInSamples = build.Size();
        for (int c = 0; c < request.Cycles; ++c) {
            for (std::size_t i = 0; i < n; ++i) {
                const PointVisit& v = w.Visits[i];
                // The lead-in has already brought the mirrors to the first point, which is why the
                // total takes one first jump off.
                if (c > 0 || i > 0) addMove(place((i + n - 1) % n), place(i), v.JumpSamples);
                for (std::int64_t k = 0; k < v.SettleSamples; ++k) build.Add(place(i), w.ImagePixels);
                w.Settling.insert(w.Settling.end(), static_cast<std::size_t>(v.SettleSamples), 1);
                // With 5 columns, cycle 2 and first column 3, a dwell of two samples fills pixels
                // 13 and 14.
                const std::int32_t first = c * w.Columns + v.FirstColumn;
                for (std::int64_t k = 0; k < v.DwellSamples; ++k)
                    build.Add(place(i), first + static_cast<std::int32_t>(k));
                w.Settling.insert(w.Settling.end(), static_cast<std::size_t>(v.DwellSamples), 0);
            }
        }
        addMove(place(n - 1), RestPoint(drive), leadOut);
        build.Finish(dwell.Seconds, w.DACBuf, w.ADCMap);
    } catch (const std::bad_alloc&) {
        return RefuseFreeScan(error, "Not enough memory for the point scan's waveform.");
    }
    w.ScanInfo = Formatted("%.4g cycles/s Tdwell=%.3g us", 1.0 / w.CycleSeconds, dwell.Seconds * 1e6);
    // Handed over only here, so a refused scan leaves the caller's result as it was.
    result = std::move(w);
    return true;
}

// Sums in double and rounds halves away from zero: samples 3 and 4 give 4. The row must hold as
// many values as the waveform has columns.
std::vector<std::int16_t> PointColumnMeans(const PointScanWaveform& w, const std::int16_t* row)
{
    std::vector<std::int16_t> means;
    for (const PointVisit& v : w.Visits) {
        double sum = 0;
        for (std::int64_t k = 0; k < v.DwellSamples; ++k) sum += row[v.FirstColumn + k];
        means.push_back(static_cast<std::int16_t>(std::lround(sum / static_cast<double>(v.DwellSamples))));
    }
    return means;
}
