// What the free scan paths (a path line scan, a point scan, several regions
// in one frame) share: how a place in the field becomes mirror codes, the
// mirrors' limits in micrometres, the pixel dwell as the device clocks it, and
// the building of a waveform with its sample-to-pixel map, moved by the
// signal delay as the raster's map is.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/MirrorMove.h"
#include "core/ScannerLimits.h"

struct MirrorDrive {
    double FullFieldWidthMicrons = 2000.0; // the field is square; 0 V on both mirrors at its centre
    double XVoltsPerMicron = 0.001;
    double YVoltsPerMicron = 0.001;
    int DACMaxValue = 32767;         // the code that stands for +10 V
    double MinPixelDwellTime = 5e-7; // s, the dwell asked
    double PhaseShift = 0.0;         // s between mirror command and signal
    ScannerLimits Limits;
    // The most samples a waveform may have (the output buffer and the
    // sample-to-pixel map hold one per sample).
    std::int64_t MaxSamples = std::numeric_limits<std::int32_t>::max();
    // Coerces a sample interval (s) to one the device can clock. Empty: used as it is.
    std::function<double(double)> CheckSamplingInterval;
};

// The longest pixel dwell a free scan lengthens to; a path that needs more is refused.
inline constexpr double kLongestFreeScanDwell = 1e-3;

// Puts the reason a free scan is refused in `error`; false.
inline bool RefuseFreeScan(std::string& error, std::string text)
{
    error = std::move(text);
    return false;
}

bool CheckMirrorDrive(const MirrorDrive& drive, std::string& error);
MirrorLimits DriveLimits(const MirrorDrive& drive);
bool InsideField(const MirrorDrive& drive, const FieldPoint& point);
// Where the mirrors rest (0 V on both): the field's centre.
FieldPoint RestPoint(const MirrorDrive& drive);

// The pixel dwell: the one asked as the device clocks it, or, when that is
// shorter than `needed`, the shortest the device clocks that is at least
// `needed`. Zero or less: the device offers no usable interval.
struct FreeScanDwell {
    double Seconds = 0.0;
    double AskedSeconds = 0.0; // the dwell asked, as the device clocks it
    bool Lengthened = false;
};
FreeScanDwell ChooseFreeScanDwell(const MirrorDrive& drive, double needed);

// The status text of a lengthened dwell.
std::string LengthenedDwellNotice(const FreeScanDwell& dwell, const char* why);

// Collects a waveform sample by sample: the mirrors' place and the pixel the
// sample fills (`noPixel` for none).
class FreeWaveformBuilder {
public:
    FreeWaveformBuilder(const MirrorDrive& drive, std::int32_t noPixel, std::int64_t expectedSamples);
    void Add(const FieldPoint& point, std::int32_t pixel);
    // A sample whose codes are made already (a raster's).
    void AddCodes(std::int16_t x, std::int16_t y, std::int32_t pixel);
    // Every point of `points` (a move), filling no pixel.
    void AddMove(const std::vector<FieldPoint>& points);
    std::int64_t Size() const { return static_cast<std::int64_t>(map_.size()); }
    // Hands over the interleaved X,Y codes and the map moved by the signal
    // delay (whole samples at `dwell`; entries moved in past either end
    // repeat that end's).
    void Finish(double dwell, std::vector<std::int16_t>& dac, std::vector<std::int32_t>& map);

private:
    const MirrorDrive& drive_;
    std::int32_t noPixel_;
    double xScale_, yScale_, half_;
    std::vector<std::int16_t> dac_;
    std::vector<std::int32_t> map_;
};
