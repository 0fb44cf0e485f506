// The PMT and input stage of one AI channel, reduced to a few numbers per chunk
// of samples: photons expected from the specimen, shot and read noise, a
// negative-going output (more light, more negative volts), clipping at the
// chosen input range and the board's raw code through its scaling coefficients.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "sim/board/SimSpecimen.h"

namespace simboard {

struct DetectorConversion {
    float wBeads = 0, wGrid = 0, wRings = 0; // specimen components this channel sees
    float photonsAtFull = 1;                 // mean photons in one sample at brightness 1
    float background = 0;                    // mean photons in one sample with no specimen
    float readNoise2 = 0;                    // variance of the electronics, in photons squared
    float rawPerPhoton = 0;                  // raw codes per detected photon (negative)
    float rawOffset = 0;                     // raw code with no light: -c0 / c1
    float rawMin = -32768, rawMax = 32767;
};

struct DetectorInputs {
    float weights[3];      // beads, grid, rings
    double gain;           // relative PMT gain
    double dwellSeconds;   // sample period
    double fullScaleVolts; // output at brightness 1, gain 1
    double photonsPerUs, backgroundPhotonsPerUs, readNoisePhotons;
    double c0, c1;     // scaling coefficients of the chosen range
    double rangeVolts; // chosen input range (+-)
    int bits;
};

DetectorConversion MakeDetectorConversion(const DetectorInputs& in);

// Raw samples of one channel for n beam positions, from a standard normal draw
// per sample.
void DetectSamples(const DetectorConversion& d, const float* beads, const float* grid, const float* rings,
                   const float* normals, std::size_t n, std::int16_t* out);

} // namespace simboard
