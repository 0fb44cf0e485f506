#include "core/MirrorMove.h"

#include <algorithm>
#include <cmath>

namespace {

// One mirror's cubic over duration T: p(t) = p0 + v0 t + c2 t^2 + c3 t^3,
// meeting both end positions and velocities.
struct AxisCubic {
    double p0, v0, c2, c3;

    AxisCubic(double from, double fromVelocity, double to, double toVelocity, double T)
        : p0(from), v0(fromVelocity)
    {
        const double d = to - from;
        c2 = (3.0 * d - (2.0 * fromVelocity + toVelocity) * T) / (T * T);
        c3 = (-2.0 * d + (fromVelocity + toVelocity) * T) / (T * T * T);
    }
    double At(double t) const { return p0 + t * (v0 + t * (c2 + t * c3)); }
    double VelocityAt(double t) const { return v0 + t * (2.0 * c2 + 3.0 * c3 * t); }

    // The acceleration is linear in t, so its largest size is at an end; the
    // velocity's largest is at an end or where the acceleration is zero.
    bool WithinLimits(double T, const AxisLimits& limits) const
    {
        constexpr double slack = 1.0 + 1e-9;
        const double a0 = 2.0 * c2, a1 = 2.0 * c2 + 6.0 * c3 * T;
        if (std::max(std::abs(a0), std::abs(a1)) > limits.MaxAcceleration * slack) return false;
        double v = std::max(std::abs(v0), std::abs(VelocityAt(T)));
        if (c3 != 0.0) {
            const double tTurn = -c2 / (3.0 * c3);
            if (tTurn > 0.0 && tTurn < T) v = std::max(v, std::abs(VelocityAt(tTurn)));
        }
        return v <= limits.MaxSpeed * slack;
    }
};

bool MoveFits(const MirrorState& from, const MirrorState& to, const MirrorLimits& limits, double T)
{
    const AxisCubic x(from.Position.X, from.Velocity.X, to.Position.X, to.Velocity.X, T);
    const AxisCubic y(from.Position.Y, from.Velocity.Y, to.Position.Y, to.Velocity.Y, T);
    return x.WithinLimits(T, limits.X) && y.WithinLimits(T, limits.Y);
}

bool SameState(const MirrorState& a, const MirrorState& b)
{
    return a.Position.X == b.Position.X && a.Position.Y == b.Position.Y && a.Velocity.X == b.Velocity.X &&
           a.Velocity.Y == b.Velocity.Y;
}

} // namespace

std::int64_t MirrorMoveSamples(const MirrorState& from, const MirrorState& to, const MirrorLimits& limits,
                               double dwell, std::int64_t maxSamples)
{
    if (SameState(from, to)) return 0;
    if (!(dwell > 0.0) || maxSamples < 1) return -1;
    // Doubling finds a duration that fits; halving the gap then finds the
    // shortest one of that stretch (a fitting duration is always kept, so
    // what is returned fits whatever the shape of the limits in between).
    std::int64_t fits = 1;
    while (!MoveFits(from, to, limits, static_cast<double>(fits) * dwell)) {
        if (fits >= maxSamples) return -1;
        fits = std::min(fits * 2, maxSamples);
    }
    std::int64_t tooShort = fits / 2;
    if (tooShort > 0 && MoveFits(from, to, limits, static_cast<double>(tooShort) * dwell)) return tooShort;
    while (fits - tooShort > 1) {
        const std::int64_t middle = tooShort + (fits - tooShort) / 2;
        if (MoveFits(from, to, limits, static_cast<double>(middle) * dwell))
            fits = middle;
        else
            tooShort = middle;
    }
    return fits;
}

void AppendMirrorMove(const MirrorState& from, const MirrorState& to, std::int64_t n, double dwell,
                      std::vector<FieldPoint>& out)
{
    if (n <= 0) return;
    const double T = static_cast<double>(n) * dwell;
    const AxisCubic x(from.Position.X, from.Velocity.X, to.Position.X, to.Velocity.X, T);
    const AxisCubic y(from.Position.Y, from.Velocity.Y, to.Position.Y, to.Velocity.Y, T);
    for (std::int64_t k = 1; k < n; ++k) {
        const double t = static_cast<double>(k) * dwell;
        out.push_back({x.At(t), y.At(t)});
    }
    out.push_back(to.Position);
}

double RestToRestSeconds(double distance, const AxisLimits& limits)
{
    // A cubic from rest to rest peaks at 6 d / T^2 in acceleration and at
    // 1.5 d / T in speed.
    const double d = std::abs(distance);
    return std::max(std::sqrt(6.0 * d / limits.MaxAcceleration), 1.5 * d / limits.MaxSpeed);
}
