// Moves between two states of the mirrors: within the limits, landing where
// and as fast as asked, and no longer than the limits make them.
#include <gtest/gtest.h>

#include <cmath>

#include "core/MirrorMove.h"

namespace {

const MirrorLimits kLimits{{3e6, 2.5e9}, {3e6, 2.5e9}};

TEST(MirrorMove, EndsAtTheAskedStateWithinTheLimitsAndNoLaterThanTheyRequire)
{
    constexpr double dwell = 1e-6;
    const struct {
        MirrorState from, to;
    } cases[] = {
        {{{0, 0}, {0, 0}}, {{200, 0}, {0, 0}}},             // rest to rest along X
        {{{0, 0}, {0, 0}}, {{-300, 500}, {0, 0}}},          // both mirrors
        {{{100, 100}, {1e6, 0}}, {{0, 100}, {1e6, 0}}},     // back to a start at speed
        {{{0, 0}, {2e5, -2e5}}, {{0, 0}, {-2e5, 2e5}}},     // turning round on the spot
        {{{0, 0}, {0, 0}}, {{5000, 0}, {0, 0}}},            // long enough to reach the top speed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.to.Position.X << ", " << c.to.Position.Y);
        const std::int64_t n = MirrorMoveSamples(c.from, c.to, kLimits, dwell, 1 << 24);
        ASSERT_GT(n, 0);
        std::vector<FieldPoint> path{c.from.Position};
        AppendMirrorMove(c.from, c.to, n, dwell, path);
        ASSERT_EQ(path.size(), static_cast<std::size_t>(n + 1));
        EXPECT_DOUBLE_EQ(path.back().X, c.to.Position.X);
        EXPECT_DOUBLE_EQ(path.back().Y, c.to.Position.Y);
        // Every sample's second difference (exact for a cubic) within the limit.
        for (std::size_t i = 1; i + 1 < path.size(); ++i) {
            EXPECT_LE(std::abs(path[i + 1].X - 2 * path[i].X + path[i - 1].X) / (dwell * dwell), 2.5e9 * 1.0001) << i;
            EXPECT_LE(std::abs(path[i + 1].Y - 2 * path[i].Y + path[i - 1].Y) / (dwell * dwell), 2.5e9 * 1.0001) << i;
            EXPECT_LE(std::abs(path[i + 1].X - path[i].X) / dwell, 3e6 * 1.01) << i;
        }
        // One sample fewer would break a limit.
        EXPECT_LT(MirrorMoveSamples(c.from, c.to, kLimits, dwell, n - 1), 0);
    }
}

TEST(MirrorMove, RestToRestTakesTheTimeTheLimitsGive)
{
    constexpr double dwell = 1e-6;
    for (const double distance : {1.0, 200.0, 2000.0, 20000.0}) {
        const std::int64_t n =
            MirrorMoveSamples({{0, 0}, {0, 0}}, {{distance, 0}, {0, 0}}, kLimits, dwell, 1 << 24);
        EXPECT_NEAR(n * dwell, RestToRestSeconds(distance, kLimits.X), dwell) << distance;
    }
}

TEST(MirrorMove, SameStateNeedsNoMoveAndAnEndAboveTheSpeedLimitNone)
{
    const MirrorState here{{10, 20}, {5, 5}};
    EXPECT_EQ(MirrorMoveSamples(here, here, kLimits, 1e-6, 1000), 0);
    EXPECT_LT(MirrorMoveSamples({{0, 0}, {0, 0}}, {{10, 0}, {4e6, 0}}, kLimits, 1e-6, 1 << 20), 0);
}

} // namespace
