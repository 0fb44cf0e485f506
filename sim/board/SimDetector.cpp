#include "sim/board/SimDetector.h"

#include <algorithm>

namespace simboard {

DetectorConversion MakeDetectorConversion(const DetectorInputs& in)
{
    DetectorConversion d;
    d.wBeads = in.weights[0];
    d.wGrid = in.weights[1];
    d.wRings = in.weights[2];
    const double dwellUs = in.dwellSeconds * 1e6;
    // The PMT's output voltage follows the light, not the dwell; a longer dwell
    // collects more photons and so averages the shot noise down.
    const double photonsAtFull = std::max(1e-6, in.photonsPerUs * dwellUs);
    d.photonsAtFull = static_cast<float>(photonsAtFull);
    d.background = static_cast<float>(std::max(0.0, in.backgroundPhotonsPerUs * dwellUs));
    d.readNoise2 = static_cast<float>(in.readNoisePhotons * in.readNoisePhotons);
    const double voltsPerPhoton = in.fullScaleVolts * in.gain / photonsAtFull;
    d.rawPerPhoton = static_cast<float>(-voltsPerPhoton / in.c1);
    d.rawOffset = static_cast<float>(-in.c0 / in.c1);
    const double fullCode = std::ldexp(1.0, in.bits - 1);
    d.rawMin = static_cast<float>(std::max(-fullCode, std::ceil((-in.rangeVolts - in.c0) / in.c1)));
    d.rawMax = static_cast<float>(std::min(fullCode - 1, std::floor((in.rangeVolts - in.c0) / in.c1)));
    return d;
}

} // namespace simboard
