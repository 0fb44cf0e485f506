// The procedural 3D specimen under the simulated microscope: fluorescent beads
// scattered in 3D (two sizes, so every zoom shows something) and two flat
// targets at Z = 0, a square grid (shows rotation, shear and scale errors) and
// concentric rings about the field centre (show offsets and sweep misalignment).
// Everything is computed per sample from a few multiplies and a hash, so no
// table has to be built for a field of any size and detail exists at any zoom.
#pragma once

#include <cmath>
#include <cstdint>

namespace simboard {

inline int FloorToInt(float v) {
    const int i = static_cast<int>(v);
    return i - (v < static_cast<float>(i));
}

inline std::uint32_t HashCell(int cx, int cy, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(cx) * 0x8da6b343u ^ static_cast<std::uint32_t>(cy) * 0xd8163841u ^ seed;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// One population of beads: at most one bead per square cell, placed wholly inside it.
struct BeadLayer {
    float cell = 40.f, invCell = 1.f / 40.f;
    float radiusMin = 2.f, radiusMax = 6.f;
    float zMin = -30.f, zMax = 30.f;
    float presence = 0.6f;   // fraction of cells holding a bead
    float brightness = 1.f;
    std::uint32_t seed = 1;
};

inline float BeadIntensity(const BeadLayer& layer, float x, float y, float z) {
    const float fx = x * layer.invCell, fy = y * layer.invCell;
    const int cx = FloorToInt(fx), cy = FloorToInt(fy);
    const std::uint32_t h = HashCell(cx, cy, layer.seed);
    if (static_cast<float>(h & 0xffffu) * (1.f / 65536.f) >= layer.presence) return 0.f;
    const std::uint32_t g = HashCell(static_cast<int>(h), cx ^ cy, layer.seed ^ 0x9e3779b9u);
    const float r = layer.radiusMin + (layer.radiusMax - layer.radiusMin) * static_cast<float>(g & 0xffu) * (1.f / 255.f);
    const float margin = r * layer.invCell;
    const float span = 1.f - 2.f * margin;
    const float bx = static_cast<float>(cx) + margin + span * static_cast<float>((g >> 8) & 0xffu) * (1.f / 255.f);
    const float by = static_cast<float>(cy) + margin + span * static_cast<float>((g >> 16) & 0xffu) * (1.f / 255.f);
    const float dx = (fx - bx) * layer.cell, dy = (fy - by) * layer.cell;
    const float q = (dx * dx + dy * dy) / (r * r);
    if (q >= 1.f) return 0.f;
    const float bz = layer.zMin + (layer.zMax - layer.zMin) * static_cast<float>(g >> 24) * (1.f / 255.f);
    const float dz = (z - bz) / (2.f * r);
    const float lateral = (1.f - q) * (1.f - q);
    const float tone = 0.5f + 0.5f * static_cast<float>(h >> 16) * (1.f / 65536.f);
    return layer.brightness * tone * lateral / (1.f + dz * dz);
}

// Distance (in units of pitch) from v to the nearest multiple of the pitch.
inline float DistanceToLine(float v, float invPitch) {
    const float f = v * invPitch;
    const float frac = f - static_cast<float>(FloorToInt(f));
    return frac < 0.5f ? frac : 1.f - frac;
}

inline float LineProfile(float distanceInPitches, float halfWidthInPitches) {
    const float t = 1.f - distanceInPitches / halfWidthInPitches;
    return t > 0.f ? t : 0.f;
}

struct FlatTarget {
    float pitch = 100.f, invPitch = 1.f / 100.f, halfWidth = 1.5f;  // coarse lines, um
    float finePitch = 10.f, invFinePitch = 1.f / 10.f, fineHalfWidth = 0.4f;
    float fineBrightness = 0.5f;
    float depthUm = 5.f;  // axial half width of the target plane
};

inline float AxialFalloff(float z, float depth) {
    const float d = z / depth;
    return 1.f / (1.f + d * d);
}

inline float GridIntensity(const FlatTarget& t, float x, float y, float z) {
    const float coarse = LineProfile(DistanceToLine(x, t.invPitch), t.halfWidth * t.invPitch) +
                         LineProfile(DistanceToLine(y, t.invPitch), t.halfWidth * t.invPitch);
    const float fine = LineProfile(DistanceToLine(x, t.invFinePitch), t.fineHalfWidth * t.invFinePitch) +
                       LineProfile(DistanceToLine(y, t.invFinePitch), t.fineHalfWidth * t.invFinePitch);
    const float v = coarse > t.fineBrightness * fine ? coarse : t.fineBrightness * fine;
    return (v > 1.f ? 1.f : v) * AxialFalloff(z, t.depthUm);
}

// Rings about the field centre; `radius` is the distance from it.
inline float RingIntensity(const FlatTarget& t, float radius, float z) {
    const float coarse = LineProfile(DistanceToLine(radius, t.invPitch), t.halfWidth * t.invPitch);
    const float fine = LineProfile(DistanceToLine(radius, t.invFinePitch), t.fineHalfWidth * t.invFinePitch);
    const float v = coarse > t.fineBrightness * fine ? coarse : t.fineBrightness * fine;
    return v * AxialFalloff(z, t.depthUm);
}

struct Specimen {
    BeadLayer large, small;
    FlatTarget grid, rings;
};

Specimen MakeSpecimen(std::uint32_t seed);

// The three components at one point, each 0..1.
struct Components {
    float beads, grid, rings;
};

struct ComponentMask {
    bool beads = true, grid = true, rings = true;
};

inline Components EvaluateSpecimen(const Specimen& s, const ComponentMask& m, float x, float y, float z) {
    Components c{0.f, 0.f, 0.f};
    if (m.beads) {
        const float a = BeadIntensity(s.large, x, y, z), b = BeadIntensity(s.small, x, y, z);
        c.beads = a > b ? a : b;
    }
    if (m.grid) c.grid = GridIntensity(s.grid, x, y, z);
    if (m.rings) c.rings = RingIntensity(s.rings, std::sqrt(x * x + y * y), z); // sqrtss: built with -fno-math-errno
    return c;
}

} // namespace simboard
