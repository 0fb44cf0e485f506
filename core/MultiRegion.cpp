/*
 * Builds one frame's mirror codes and its map from samples to pixels out of several rectangles of
 * the field. After the checks, each region is probed for its dwell and its raster is generated at
 * the longest of them. A first pass over the rasters counts the moves and samples and refuses a
 * frame that is too long; a second pass then writes them through the builder. The frame starts at
 * rest, the end state of each raster feeds the next move, and a last move returns to rest.
 */
#include "core/MultiRegion.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/Formatted.h"

namespace {

// Strict comparisons let regions share an edge: one from 0 to 100 um and one from 100 to 200 um do
// not overlap, since 100 < 100 is false.
bool Overlap(const TScanArea& a, const TScanArea& b)
{
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

bool CheckRegions(const MultiRegionRequest& r, const MirrorDrive& drive, std::string& error)
{
    if (!CheckMirrorDrive(drive, error)) return false;
    const int n = static_cast<int>(r.Regions.size());
    if (n < 1 || n > kMaxScanRegions)
        return RefuseFreeScan(error, Formatted("A frame holds 1 to %d regions; %d were given.", kMaxScanRegions, n));
    const double f = drive.FullFieldWidthMicrons;
    for (int i = 0; i < n; ++i) {
        const TScanArea& a = r.Regions[i].Area;
        const double pixel = r.Regions[i].PixelMicrons;
        // Written as a negated test so that a NaN edge, which fails its comparison, is refused
        // too.
        if (!(a.Left >= 0 && a.Left < a.Right && a.Right <= f && a.Top >= 0 && a.Top < a.Bottom && a.Bottom <= f))
            return RefuseFreeScan(error, Formatted("Region %d (%g, %g to %g, %g um) does not lie inside the field (0 to %g um).",
                                           i + 1, a.Left, a.Top, a.Right, a.Bottom, f));
        if (!(std::isfinite(pixel) && pixel > 0 && pixel <= std::min(a.Right - a.Left, a.Bottom - a.Top)))
            return RefuseFreeScan(error, Formatted("Region %d: its pixel size must be positive and no larger than the region.",
                                           i + 1));
        if ((a.Right - a.Left) / pixel > 30000 || (a.Bottom - a.Top) / pixel > 30000)
            return RefuseFreeScan(error, Formatted("Region %d is more than 30000 pixels across at %g um.", i + 1, pixel));
        for (int j = 0; j < i; ++j)
            if (Overlap(a, r.Regions[j].Area)) return RefuseFreeScan(error, Formatted("Regions %d and %d overlap.", j + 1, i + 1));
    }
    return true;
}

ScanWaveformParams RegionParams(const MultiRegionRequest& r, const MirrorDrive& drive, const ScanRegion& region)
{
    ScanWaveformParams p = r.Raster;
    TScanArea a = region.Area;
    a.Width = a.Right - a.Left;
    a.Height = a.Bottom - a.Top;
    p.Area = a;
    p.FrameWidth = std::max(1, static_cast<int>(std::lround(a.Width / region.PixelMicrons)));
    p.FrameHeight = std::max(1, static_cast<int>(std::lround(a.Height / region.PixelMicrons)));
    p.ImageMode = imXY;
    p.PhaseShift = 0; // the frame's map is moved once, as a whole
    p.Focus = {};
    p.FullFieldWidthMicrons = drive.FullFieldWidthMicrons;
    p.XVoltsPerMicron = drive.XVoltsPerMicron;
    p.YVoltsPerMicron = drive.YVoltsPerMicron;
    p.DACMaxValue = drive.DACMaxValue;
    p.MinPixelDwellTime = drive.MinPixelDwellTime;
    return p;
}

// The dwell an XY frame of the region would get: asked of the generator,
// which says it before making any buffer.
bool RegionDwell(const ScanWaveformParams& p, const ScanWaveformCallbacks& cb, double& dwell, std::string& error)
{
    // The caller's Admit is not asked here; it judges the real rasters later, at the common dwell.
    ScanWaveformCallbacks probe;
    probe.CheckSamplingInterval = cb.CheckSamplingInterval;
    probe.Admit = [&](const ScanWaveformSize& size, std::string&) {
        dwell = size.PixelDwellTime;
        return false;
    };
    ScanWaveform unused;
    dwell = 0;
    // The probe's refusal makes this call fail even when all is well, so its result is ignored. A
    // dwell still at 0 means the generator stopped before asking Admit.
    CreateScanWaveform(p, probe, unused, error);
    return dwell > 0;
}

// A region's raster without its lead-in and lead-out lines (the fly-to moves
// take their place), its place and velocity at each end, and its map.
struct RegionRaster {
    ScanWaveform waveform;
    // Counted in the raster's own buffer, lead-in line included, unlike RegionImage::FirstSample,
    // which counts in the whole frame.
    std::int64_t first = 0, count = 0; // the samples kept
};

FieldPoint PlaceOfCodes(const MirrorDrive& d, const std::int16_t* codes)
{
    // Ten volts are spread over DACMaxValue codes, and 0 V is the field's centre. With 0.02 V/um
    // and a 1000 um field, the top code gives 10 / 0.02 + 500 = 1000 um, the right edge.
    const double perCode = 10.0 / d.DACMaxValue;
    return {codes[0] * perCode / d.XVoltsPerMicron + d.FullFieldWidthMicrons / 2,
            codes[1] * perCode / d.YVoltsPerMicron + d.FullFieldWidthMicrons / 2};
}

// The mirrors' state at sample k of a raster, its velocity from the samples
// k and k + step (step -1 at a raster's end: the velocity it arrives with).
MirrorState StateOf(const MirrorDrive& d, const RegionRaster& r, std::int64_t k, std::int64_t step, double dwell)
{
    const FieldPoint here = PlaceOfCodes(d, &r.waveform.DACBuf[2 * k]);
    const FieldPoint next = PlaceOfCodes(d, &r.waveform.DACBuf[2 * (k + step)]);
    // With step -1 the difference and the time both change sign, so the velocity still points
    // forward in time: 100 um reached from 99 um in 2 us gives (99 - 100) / (-2e-6) = 500000 um/s.
    return {here, {(next.X - here.X) / (step * dwell), (next.Y - here.Y) / (step * dwell)}};
}

} // namespace

bool CreateMultiRegionWaveform(const MultiRegionRequest& request, const MirrorDrive& drive,
                               const ScanWaveformCallbacks& callbacks, MultiRegionWaveform& result, std::string& error)
{
    // Must come first: RegionParams divides by the pixel size that is checked here.
    if (!CheckRegions(request, drive, error)) return false;
    // Every region at the longest dwell any of them needs.
    double dwell = 0;
    for (const ScanRegion& region : request.Regions) {
        double own = 0;
        if (!RegionDwell(RegionParams(request, drive, region), callbacks, own, error)) return false;
        dwell = std::max(dwell, own);
    }
    ScanWaveformCallbacks fixed;
    // Whatever interval the generator proposes, it is given the common dwell back.
    fixed.CheckSamplingInterval = [dwell](double) { return dwell; };
    fixed.Admit = callbacks.Admit;
    std::vector<RegionRaster> rasters(request.Regions.size());
    MultiRegionWaveform w;
    w.PixelDwellTime = dwell;
    double pixels = 0;
    for (std::size_t i = 0; i < rasters.size(); ++i) {
        ScanWaveformParams p = RegionParams(request, drive, request.Regions[i]);
        p.MinPixelDwellTime = dwell;
        if (!CreateScanWaveform(p, fixed, rasters[i].waveform, error)) return false;
        const ScanWaveform& s = rasters[i].waveform;
        // Drops one line at each end. With 512 samples a line and 514 lines (263168 samples), the
        // kept ones start at 512 and number 262144.
        rasters[i].first = s.NumXPixels;
        rasters[i].count = static_cast<std::int64_t>(s.NumPixels) - 2 * static_cast<std::int64_t>(s.NumXPixels);
        RegionImage image;
        image.Region = request.Regions[i];
        image.Width = p.FrameWidth;
        image.Height = p.FrameHeight;
        // The sum is a double and is capped here so that the conversion to int stays defined; a
        // sum that large is refused after the loop.
        image.PixelOffset = static_cast<int>(std::min(pixels, 2e9));
        image.Samples = rasters[i].count;
        pixels += double(s.ImagePixels);
        w.Regions.push_back(image);
    }
    // The count itself must fit the map's 32-bit entries, as the value ImagePixels marks a sample
    // without a pixel.
    if (pixels > double(std::numeric_limits<std::int32_t>::max() - 1))
        return RefuseFreeScan(error, "The regions hold too many pixels for one frame.");
    w.ImagePixels = static_cast<int>(pixels);

    const MirrorLimits limits = DriveLimits(drive);
    MirrorState from{RestPoint(drive), {0, 0}};
    double total = 1;
    for (std::size_t i = 0; i < rasters.size(); ++i) {
        const MirrorState into = StateOf(drive, rasters[i], rasters[i].first, 1, dwell);
        w.Regions[i].FlyToSamples = MirrorMoveSamples(from, into, limits, dwell, drive.MaxSamples);
        if (w.Regions[i].FlyToSamples < 0) return RefuseFreeScan(error, Formatted("The move into region %d is too long.", int(i + 1)));
        // The move's last sample is the raster's first.
        w.Regions[i].FirstSample = static_cast<std::int64_t>(total) + std::max<std::int64_t>(w.Regions[i].FlyToSamples - 1, 0);
        // A move of 200 samples adds 199, as its last is the raster's first. For a first region of
        // 1000 samples, after the one opening sample at rest, FirstSample is 1 + 199 = 200 and the
        // total becomes 1200.
        total += double(std::max<std::int64_t>(w.Regions[i].FlyToSamples - 1, 0)) + double(rasters[i].count);
        const std::int64_t lastKept = rasters[i].first + rasters[i].count - 1;
        from = StateOf(drive, rasters[i], lastKept, -1, dwell);
    }
    const MirrorState rest{RestPoint(drive), {0, 0}};
    w.LeadOutSamples = MirrorMoveSamples(from, rest, limits, dwell, drive.MaxSamples);
    // The lead-out counts in full, since its last sample is the rest point and belongs to no
    // raster. A failed move (-1) adds nothing here and is refused just below.
    total += double(std::max<std::int64_t>(w.LeadOutSamples, 0));
    if (w.LeadOutSamples < 0 || !(total <= double(drive.MaxSamples)))
        return RefuseFreeScan(error, Formatted("The regions need %.0f samples at %.3g us, more than the output buffer's %lld: "
                                       "make them smaller or their pixels larger.",
                                       total, dwell * 1e6, static_cast<long long>(drive.MaxSamples)));
    w.NumSamples = static_cast<std::int64_t>(total);
    w.FrameSeconds = total * dwell;
    try {
        FreeWaveformBuilder build(drive, w.ImagePixels, w.NumSamples);
        build.Add(RestPoint(drive), w.ImagePixels);
        MirrorState at = rest;
        for (std::size_t i = 0; i < rasters.size(); ++i) {
            const RegionRaster& r = rasters[i];
            // These must be the same states as in the counting pass, because the sample counts
            // found there keep the limits only for them.
            const MirrorState into = StateOf(drive, r, r.first, 1, dwell);
            std::vector<FieldPoint> move;
            AppendMirrorMove(at, into, w.Regions[i].FlyToSamples, dwell, move);
            if (!move.empty()) move.pop_back(); // the raster's own first sample
            build.AddMove(move);
            const std::int32_t below = r.waveform.ImagePixels, offset = w.Regions[i].PixelOffset;
            for (std::int64_t k = r.first; k < r.first + r.count; ++k) {
                const std::int32_t entry = r.waveform.ADCMap[static_cast<std::size_t>(k)];
                // Entries outside the raster's own pixels become the frame's no-pixel value; the
                // others are shifted, so entry 10 of a region at offset 262144 becomes 262154.
                build.AddCodes(r.waveform.DACBuf[2 * k], r.waveform.DACBuf[2 * k + 1],
                               entry >= below || entry < 0 ? w.ImagePixels : offset + entry);
            }
            at = StateOf(drive, r, r.first + r.count - 1, -1, dwell);
        }
        std::vector<FieldPoint> move;
        AppendMirrorMove(at, rest, w.LeadOutSamples, dwell, move);
        build.AddMove(move);
        build.Finish(dwell, w.DACBuf, w.ADCMap);
    } catch (const std::bad_alloc&) {
        return RefuseFreeScan(error, "Not enough memory for the regions' waveform.");
    }
    w.ScanInfo = Formatted("%d regions, %.3g frames/s Tdwell=%.3g us", int(w.Regions.size()), 1.0 / w.FrameSeconds,
                           dwell * 1e6);
    // Only a finished frame is moved out, so each refusal above leaves the caller's result as it
    // was.
    result = std::move(w);
    return true;
}
