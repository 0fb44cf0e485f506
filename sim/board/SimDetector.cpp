#include "sim/board/SimDetector.h"

#include <algorithm>

#include "sim/board/SimVectorClones.h"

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

KESTRAVA_SIM_VECTOR_CLONES void DetectSamples(const DetectorConversion& d, const float* beads, const float* grid,
                                              const float* rings, const float* normals, std::size_t n,
                                              std::int16_t* out)
{
    // Locals, so the loop holds the constants in registers and vectorises.
    const float wb = d.wBeads, wg = d.wGrid, wr = d.wRings, full = d.photonsAtFull, bg = d.background;
    const float rn2 = d.readNoise2, perPhoton = d.rawPerPhoton, offset = d.rawOffset, lo = d.rawMin, hi = d.rawMax;
    for (std::size_t i = 0; i < n; ++i) {
        const float mean = (wb * beads[i] + wg * grid[i] + wr * rings[i]) * full + bg;
        float photons = mean + std::sqrt(mean + rn2) * normals[i]; // Poisson-like: variance follows the mean
        photons = photons > 0.f ? photons : 0.f;
        float raw = photons * perPhoton + offset;
        raw = raw < lo ? lo : (raw > hi ? hi : raw);
        // Round half up without a libm call: shift into positive numbers, truncate.
        out[i] = static_cast<std::int16_t>(static_cast<int>(raw + 32768.5f) - 32768);
    }
}

} // namespace simboard
