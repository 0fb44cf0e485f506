// How fast the galvo mirrors may be driven: the largest angular velocity and
// acceleration each mirror may be commanded, and the command voltage per
// degree of mirror angle that turns them into micrometres of the field. The
// free scan paths (path line scans, point scans, several regions in a frame)
// shape every move so that neither mirror is asked for more.
#pragma once

struct ScannerLimits {
    double MaxDegreesPerSecond = 0.0;        // mechanical degrees
    double MaxDegreesPerSecondSquared = 0.0; // mechanical degrees
    double VoltsPerDegree = 0.0;             // command volts per mechanical degree
};

// One mirror's limits in micrometres of the field.
struct AxisLimits {
    double MaxSpeed = 0.0;        // um/s
    double MaxAcceleration = 0.0; // um/s^2
};

// The limits of a mirror whose command is `voltsPerMicron` per micrometre.
AxisLimits MirrorAxisLimits(const ScannerLimits& limits, double voltsPerMicron);

// Whether the limits can bound any move: every figure positive and finite.
bool ScannerLimitsUsable(const ScannerLimits& limits);
