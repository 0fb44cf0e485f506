// The procedural 3D specimen under the simulated microscope: fluorescent beads
// scattered in 3D (two sizes, so every zoom shows something) and two flat
// targets at Z = 0, a square grid (shows rotation, shear and scale errors) and
// concentric rings about the specimen's origin, the field centre while the XY
// stage is at 0, 0 (show offsets and sweep misalignment). Everything is computed
// per sample from a few multiplies and a hash, so no table has to be built for a
// field of any size, detail exists at any zoom, and the specimen has no edge:
// every place the stage takes it to shows beads of its own.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace simboard {

inline int FloorToInt(float v)
{
    const int i = static_cast<int>(v);
    return i - (v < static_cast<float>(i));
}

inline std::uint32_t HashCell(int cx, int cy, std::uint32_t seed)
{
    std::uint32_t h =
        static_cast<std::uint32_t>(cx) * 0x8da6b343u ^ static_cast<std::uint32_t>(cy) * 0xd8163841u ^ seed;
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
    float presence = 0.6f; // fraction of cells holding a bead
    float brightness = 1.f;
    std::uint32_t seed = 1;
};

// Written without branches so that a loop over samples vectorises: every cell
// computes a bead, and cells without one are masked out at the end.
inline float BeadIntensity(const BeadLayer& layer, float x, float y, float z)
{
    const float fx = x * layer.invCell, fy = y * layer.invCell;
    const int cx = FloorToInt(fx), cy = FloorToInt(fy);
    const std::uint32_t h = HashCell(cx, cy, layer.seed);
    std::uint32_t g = h * 0x9e3779b1u; // a second set of bits for size and place
    g ^= g >> 16;
    g *= 0x85ebca6bu;
    g ^= g >> 13;
    const float present = static_cast<float>(h & 0xffffu) * (1.f / 65536.f) < layer.presence ? 1.f : 0.f;
    const float r =
        layer.radiusMin + (layer.radiusMax - layer.radiusMin) * static_cast<float>(g & 0xffu) * (1.f / 255.f);
    const float margin = r * layer.invCell;
    const float span = 1.f - 2.f * margin;
    const float bx = static_cast<float>(cx) + margin + span * static_cast<float>((g >> 8) & 0xffu) * (1.f / 255.f);
    const float by = static_cast<float>(cy) + margin + span * static_cast<float>((g >> 16) & 0xffu) * (1.f / 255.f);
    const float dx = (fx - bx) * layer.cell, dy = (fy - by) * layer.cell;
    const float invR = 1.f / r;
    const float q = (dx * dx + dy * dy) * invR * invR;
    const float inside = q < 1.f ? 1.f - q : 0.f;
    const float bz = layer.zMin + (layer.zMax - layer.zMin) * static_cast<float>(g >> 24) * (1.f / 255.f);
    const float dz = (z - bz) * 0.5f * invR;
    const float tone = 0.5f + 0.5f * static_cast<float>(h >> 16) * (1.f / 65536.f);
    return present * layer.brightness * tone * inside * inside / (1.f + dz * dz);
}

// Distance (in units of pitch) from v to the nearest multiple of the pitch.
inline float DistanceToLine(float v, float invPitch)
{
    const float f = v * invPitch;
    const float frac = f - static_cast<float>(FloorToInt(f));
    return frac < 0.5f ? frac : 1.f - frac;
}

// A line of triangular profile: 1 on the line, 0 from its half width on.
inline float LineProfile(float distanceInPitches, float inverseHalfWidthInPitches)
{
    const float t = 1.f - distanceInPitches * inverseHalfWidthInPitches;
    return t > 0.f ? t : 0.f;
}

struct FlatTarget {
    float pitch = 100.f, halfWidth = 1.5f;        // coarse lines, um
    float finePitch = 10.f, fineHalfWidth = 0.4f; // fine lines, um
    float fineBrightness = 0.5f;
    float depthUm = 5.f; // axial half width of the target plane
    // Derived once: per-sample code multiplies instead of dividing.
    float invPitch = 0, invFinePitch = 0, invHalfWidth = 0, invFineHalfWidth = 0;
    void Derive()
    {
        invPitch = 1.f / pitch;
        invFinePitch = 1.f / finePitch;
        invHalfWidth = pitch / halfWidth;
        invFineHalfWidth = finePitch / fineHalfWidth;
    }
};

inline float AxialFalloff(float z, float depth)
{
    const float d = z / depth;
    return 1.f / (1.f + d * d);
}

// `axial` is AxialFalloff of the target at the focus, the same for every sample of a chunk.
inline float GridIntensity(const FlatTarget& t, float x, float y, float axial)
{
    const float coarse = LineProfile(DistanceToLine(x, t.invPitch), t.invHalfWidth) +
                         LineProfile(DistanceToLine(y, t.invPitch), t.invHalfWidth);
    const float fine = LineProfile(DistanceToLine(x, t.invFinePitch), t.invFineHalfWidth) +
                       LineProfile(DistanceToLine(y, t.invFinePitch), t.invFineHalfWidth);
    const float v = coarse > t.fineBrightness * fine ? coarse : t.fineBrightness * fine;
    return (v > 1.f ? 1.f : v) * axial;
}

// Rings about the field centre; `radius` is the distance from it.
inline float RingIntensity(const FlatTarget& t, float radius, float axial)
{
    const float coarse = LineProfile(DistanceToLine(radius, t.invPitch), t.invHalfWidth);
    const float fine = LineProfile(DistanceToLine(radius, t.invFinePitch), t.invFineHalfWidth);
    const float v = coarse > t.fineBrightness * fine ? coarse : t.fineBrightness * fine;
    return v * axial;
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

// What stays fixed while the focus does: the flat targets' brightness at this Z.
struct Focus {
    float z = 0, gridAxial = 1, ringAxial = 1;
};

inline Focus FocusAt(const Specimen& s, float z)
{
    return Focus{z, AxialFalloff(z, s.grid.depthUm), AxialFalloff(z, s.rings.depthUm)};
}

inline Components EvaluateSpecimen(const Specimen& s, const ComponentMask& m, const Focus& f, float x, float y)
{
    Components c{0.f, 0.f, 0.f};
    if (m.beads) {
        const float a = BeadIntensity(s.large, x, y, f.z), b = BeadIntensity(s.small, x, y, f.z);
        c.beads = a > b ? a : b;
    }
    if (m.grid) c.grid = GridIntensity(s.grid, x, y, f.gridAxial);
    if (m.rings)
        c.rings = RingIntensity(s.rings, std::sqrt(x * x + y * y), f.ringAxial); // sqrtss: built with -fno-math-errno
    return c;
}

// The same along a path whose focus changes from sample to sample (a piezo
// that moves during the stream): zs holds the focus of every sample.
void RenderComponentsThroughFocus(const Specimen& s, const ComponentMask& m, const float* zs, const float* xs,
                                  const float* ys, std::size_t n, float* beads, float* grid, float* rings);

// The components along a path of n beam positions, one pass per component, so
// the flat targets' loops have no branches and can be vectorised. Arrays of
// components the mask leaves out are not touched.
void RenderComponents(const Specimen& s, const ComponentMask& m, const Focus& f, const float* xs, const float* ys,
                      std::size_t n, float* beads, float* grid, float* rings);

} // namespace simboard
