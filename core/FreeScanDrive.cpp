/*
 * Checks the mirror settings, chooses a dwell the device can clock, and collects samples into two
 * parallel buffers: X,Y codes and the pixel each sample fills. Positions are taken from the
 * field's corner and scaled about its centre, where both codes are zero. The builder is filled in
 * scan order by its Add methods, and Finish then shifts the map, not the codes, by the signal
 * delay and gives both buffers away.
 */
#include "core/FreeScanDrive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Formatted.h"
#include "core/Rounding.h"
#include "core/WaveformCodes.h"

bool CheckMirrorDrive(const MirrorDrive& d, std::string& error)
{
    // The finite test also turns away infinity, which would pass v > 0. The volts per micron go
    // through std::abs below, so a negative value, which reverses an axis, is accepted. The first
    // failing test sets the message, and `error` is left alone on success.
    const auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    if (!positive(d.FullFieldWidthMicrons)) error = "The full field width must be positive.";
    else if (!positive(std::abs(d.XVoltsPerMicron)) || !positive(std::abs(d.YVoltsPerMicron)))
        error = "The mirrors' volts per micron must be non-zero.";
    else if (d.DACMaxValue < 1 || d.DACMaxValue > 32767) error = "The largest DAC code must lie between 1 and 32767.";
    else if (!std::isfinite(d.MinPixelDwellTime) || d.MinPixelDwellTime < 0.0)
        error = "The minimum pixel dwell time must be zero or positive.";
    else if (!std::isfinite(d.PhaseShift)) error = "The phase shift must be a finite time.";
    else if (!ScannerLimitsUsable(d.Limits))
        error = "The scanner limits (speed, acceleration, volts per degree) must be positive.";
    else return true;
    return false;
}

MirrorLimits DriveLimits(const MirrorDrive& drive)
{
    return {MirrorAxisLimits(drive.Limits, drive.XVoltsPerMicron), MirrorAxisLimits(drive.Limits, drive.YVoltsPerMicron)};
}

bool InsideField(const MirrorDrive& drive, const FieldPoint& p)
{
    const double f = drive.FullFieldWidthMicrons;
    return std::isfinite(p.X) && std::isfinite(p.Y) && p.X >= 0.0 && p.X <= f && p.Y >= 0.0 && p.Y <= f;
}

FieldPoint RestPoint(const MirrorDrive& drive)
{
    return {drive.FullFieldWidthMicrons / 2.0, drive.FullFieldWidthMicrons / 2.0};
}

namespace {

double Clocked(const MirrorDrive& drive, double seconds)
{
    return drive.CheckSamplingInterval ? drive.CheckSamplingInterval(seconds) : seconds;
}

} // namespace

FreeScanDwell ChooseFreeScanDwell(const MirrorDrive& drive, double needed)
{
    FreeScanDwell dwell;
    dwell.AskedSeconds = Clocked(drive, drive.MinPixelDwellTime);
    dwell.Seconds = dwell.AskedSeconds;
    // Written as a negated comparison so that NaN fails too. The empty result has zero Seconds,
    // which tells the caller there is no usable interval.
    if (!(dwell.Seconds > 0.0) || !std::isfinite(dwell.Seconds)) return {};
    if (dwell.Seconds >= needed) return dwell;
    // The device clocks whole divisors of its timebase: ask again a little
    // above what it gave until it gives at least what is needed.
    double ask = needed;
    // Each round adds the shortfall to the request. If the device rounds to the nearest 0.1 us and
    // 0.74 us is needed, it gives 0.7, the next request is 0.78, and the 0.8 it gives is taken.
    // The floor of needed * 1e-6 keeps the request growing when the shortfall is tiny, and 64
    // rounds bound the search.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const double clocked = Clocked(drive, ask);
        if (!(clocked > 0.0) || !std::isfinite(clocked)) return {};
        if (clocked >= needed) {
            dwell.Seconds = clocked;
            dwell.Lengthened = true;
            return dwell;
        }
        ask += std::max(needed - clocked, needed * 1e-6);
    }
    return {};
}

std::string LengthenedDwellNotice(const FreeScanDwell& dwell, const char* why)
{
    return Formatted("Pixel dwell lengthened from %.3g us to %.3g us: %s", dwell.AskedSeconds * 1e6,
                     dwell.Seconds * 1e6, why);
}

FreeWaveformBuilder::FreeWaveformBuilder(const MirrorDrive& drive, std::int32_t noPixel, std::int64_t expectedSamples)
    : drive_(drive), noPixel_(noPixel)
{
    // Codes per micrometre: at 32767 codes for 10 V and 0.001 V/um this is 3.2767, so a point 1000
    // um from the centre lies near code 3277. The builder keeps a reference to `drive`, which must
    // outlive it.
    xScale_ = drive.DACMaxValue / 10.0 * drive.XVoltsPerMicron;
    yScale_ = drive.DACMaxValue / 10.0 * drive.YVoltsPerMicron;
    half_ = drive.FullFieldWidthMicrons / 2.0;
    dac_.reserve(static_cast<std::size_t>(expectedSamples) * 2);
    map_.reserve(static_cast<std::size_t>(expectedSamples));
}

void FreeWaveformBuilder::Add(const FieldPoint& p, std::int32_t pixel)
{
    dac_.push_back(ToDACCode((p.X - half_) * xScale_, drive_.DACMaxValue));
    dac_.push_back(ToDACCode((p.Y - half_) * yScale_, drive_.DACMaxValue));
    map_.push_back(pixel);
}

void FreeWaveformBuilder::AddCodes(std::int16_t x, std::int16_t y, std::int32_t pixel)
{
    dac_.push_back(x);
    dac_.push_back(y);
    map_.push_back(pixel);
}

void FreeWaveformBuilder::AddMove(const std::vector<FieldPoint>& points)
{
    for (const FieldPoint& p : points) Add(p, noPixel_);
}

void FreeWaveformBuilder::Finish(double dwell, std::vector<std::int16_t>& dac, std::vector<std::int32_t>& map)
{
    // The PMT signal lags the mirror command: sample i shows what the map's
    // entry i + s points at, as in the raster's map.
    const std::int64_t count = Size();
    // The delay in whole samples: 2 us at a dwell of 0.5 us is 4. The dwell must not be zero. The
    // clamp comes before the cast because converting a double beyond the integer's range is
    // undefined.
    const double delay = RoundEven(drive_.PhaseShift / dwell);
    const std::int64_t shift = static_cast<std::int64_t>(std::clamp(delay, -1e12, 1e12));
    if (shift != 0 && count > 0) {
        // At least one original entry stays in the map, however long the delay.
        const std::int64_t s = std::min(std::abs(shift), count - 1);
        const std::size_t moved = static_cast<std::size_t>(count - s) * sizeof(std::int32_t);
        if (shift > 0) {
            const std::int32_t last = map_.back();
            // Source and destination overlap, hence memmove. A shift of 1 turns {a, b, c, d} into
            // {b, c, d, d}; a shift of -1 gives {a, a, b, c}.
            std::memmove(map_.data(), map_.data() + s, moved);
            std::fill(map_.end() - s, map_.end(), last);
        } else {
            const std::int32_t first = map_.front();
            std::memmove(map_.data() + s, map_.data(), moved);
            std::fill(map_.begin(), map_.begin() + s, first);
        }
    }
    // The builder gives up its buffers here, so this is the last call made on it.
    dac = std::move(dac_);
    map = std::move(map_);
}
