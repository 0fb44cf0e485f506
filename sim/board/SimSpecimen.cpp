/*
 * Builds the specimen's parameters from a seed and renders its brightness along a path of beam
 * positions. The two render functions differ in the focus they hand to one shared set of loops: a
 * single Focus for the whole path, or one worked out from the Z of each sample. The specimen must
 * have been through MakeSpecimen, which fills the derived factors the loops multiply by.
 */
#include "sim/board/SimSpecimen.h"

#include "sim/board/SimVectorClones.h"

namespace simboard {

Specimen MakeSpecimen(std::uint32_t seed)
{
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
    // Gives the small beads a hash pattern of their own; with the same seed both layers would draw
    // the same bits for equal cell indices. The unsigned product wraps, which is well defined.
    s.small.seed = seed * 2654435761u + 1u;
    s.rings.pitch = 50.f;
    s.rings.halfWidth = 2.f;
    s.rings.finePitch = 5.f;
    s.rings.fineHalfWidth = 0.3f;
    // Comes after the pitches and widths are set, since the factors are computed from them: for
    // the rings invHalfWidth becomes 50 / 2 = 25.
    s.grid.Derive();
    s.rings.Derive();
    return s;
}

namespace {

// One pass per component over the samples; `focusOf(i)` gives the focus of
// sample i (the same for all when the focus stands still).
template <typename FocusOf>
inline void RenderAlong(const Specimen& s, const ComponentMask& m, FocusOf focusOf, const float* xs, const float* ys,
                        std::size_t n, float* beads, float* grid, float* rings)
{
    if (m.beads)
        for (std::size_t i = 0; i < n; ++i) {
            const float z = focusOf(i).z;
            const float a = BeadIntensity(s.large, xs[i], ys[i], z), b = BeadIntensity(s.small, xs[i], ys[i], z);
            // Where beads of both sizes overlap the brighter one counts; a sum could pass 1.
            beads[i] = a > b ? a : b;
        }
    if (m.grid)
        for (std::size_t i = 0; i < n; ++i) grid[i] = GridIntensity(s.grid, xs[i], ys[i], focusOf(i).gridAxial);
    if (m.rings)
        for (std::size_t i = 0; i < n; ++i)
            rings[i] = RingIntensity(s.rings, std::sqrt(xs[i] * xs[i] + ys[i] * ys[i]), focusOf(i).ringAxial);
}

} // namespace

KESTRAVA_SIM_VECTOR_CLONES void RenderComponents(const Specimen& s, const ComponentMask& m, const Focus& f,
                                                 const float* xs, const float* ys, std::size_t n, float* beads,
                                                 float* grid, float* rings)
{
    RenderAlong(
        s, m, [&f](std::size_t) { return f; }, xs, ys, n, beads, grid, rings);
}

KESTRAVA_SIM_VECTOR_CLONES void RenderComponentsThroughFocus(const Specimen& s, const ComponentMask& m, const float* zs,
                                                             const float* xs, const float* ys, std::size_t n,
                                                             float* beads, float* grid, float* rings)
{
    RenderAlong(
        s, m, [&s, zs](std::size_t i) { return FocusAt(s, zs[i]); }, xs, ys, n, beads, grid, rings);
}

} // namespace simboard
