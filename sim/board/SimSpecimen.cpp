#include "sim/board/SimSpecimen.h"

namespace simboard {

Specimen MakeSpecimen(std::uint32_t seed) {
    Specimen s;
    // Large beads: a few per 100 um, visible in a full-field image.
    s.large.cell = 40.f;
    s.large.invCell = 1.f / s.large.cell;
    s.large.radiusMin = 2.f;
    s.large.radiusMax = 6.f;
    s.large.zMin = -30.f;
    s.large.zMax = 30.f;
    s.large.presence = 0.6f;
    s.large.brightness = 1.f;
    s.large.seed = seed;
    // Small beads: detail for zoomed-in scans.
    s.small.cell = 6.f;
    s.small.invCell = 1.f / s.small.cell;
    s.small.radiusMin = 0.4f;
    s.small.radiusMax = 1.0f;
    s.small.zMin = -30.f;
    s.small.zMax = 30.f;
    s.small.presence = 0.35f;
    s.small.brightness = 0.8f;
    s.small.seed = seed * 2654435761u + 1u;
    s.rings.pitch = 50.f;
    s.rings.invPitch = 1.f / s.rings.pitch;
    s.rings.halfWidth = 2.f;
    s.rings.finePitch = 5.f;
    s.rings.invFinePitch = 1.f / s.rings.finePitch;
    s.rings.fineHalfWidth = 0.3f;
    return s;
}

} // namespace simboard
