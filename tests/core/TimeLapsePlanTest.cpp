// The window's time-lapse as a plan: the stack's planes from its range in
// either direction (whole steps only), from the focus without one, and the
// choices no plan can be made of.
#include <gtest/gtest.h>

#include "core/TimeLapsePlan.h"

TEST(TimeLapsePlan, AStackRangeGivesAbsolutePlanesFromItsStartTowardsItsEnd)
{
    const struct {
        StackRange range;
        double step;
        std::vector<double> planes;
    } cases[] = {
        {{10.0, 4.0}, 2.0, {10.0, 8.0, 6.0, 4.0}},  // set top above set bottom: the stack goes down
        {{4.0, 10.0}, -2.0, {4.0, 6.0, 8.0, 10.0}}, // the range's direction, whatever the step's sign
        {{0.0, 5.0}, 2.0, {0.0, 2.0, 4.0}},         // no plane beyond the end
        {{0.0, 0.3}, 0.1, {0.0, 0.1, 0.2, 0.3}},    // a range a rounding error short still ends on its end
        {{7.0, 7.0}, 1.0, {7.0}},
    };
    for (const auto& c : cases) {
        TimeLapseChoice choice{.IntervalSeconds = 5.0, .Count = 3, .Mode = imXYZStack, .StepMicrons = c.step, .Range = c.range};
        ASSERT_EQ(TimeLapseRefusal(choice), "");
        const ExperimentPlan plan = TimeLapsePlan(choice);
        ASSERT_TRUE(plan.Z);
        EXPECT_FALSE(plan.Z->Relative);
        ASSERT_EQ(plan.Z->Microns.size(), c.planes.size()) << c.range.StartMicrons << " to " << c.range.EndMicrons;
        for (std::size_t i = 0; i < c.planes.size(); ++i) EXPECT_NEAR(plan.Z->Microns[i], c.planes[i], 1e-9);
        EXPECT_EQ(SectionsInRange(c.range, c.step), static_cast<int>(c.planes.size()));
    }
    const StackRange around = StackAroundFocus(12.0, 6.0);
    EXPECT_DOUBLE_EQ(around.StartMicrons, 9.0);
    EXPECT_DOUBLE_EQ(around.EndMicrons, 15.0);
}

TEST(TimeLapsePlan, WithoutARangeTheStackStartsAtTheFocusAndOtherModesTakeNoPlanes)
{
    TimeLapseChoice stack{.IntervalSeconds = 2.0, .Count = 4, .Mode = imXYZStack, .Averages = 2, .Sections = 3, .StepMicrons = -1.5, .Range = {}};
    const ExperimentPlan plan = TimeLapsePlan(stack);
    ASSERT_EQ(plan.TimePhases.size(), 1u);
    EXPECT_DOUBLE_EQ(plan.TimePhases[0].IntervalSeconds, 2.0);
    EXPECT_EQ(plan.TimePhases[0].Loops, 4);
    EXPECT_EQ(plan.Averages, 2);
    ASSERT_TRUE(plan.Z);
    EXPECT_TRUE(plan.Z->Relative);
    EXPECT_EQ(plan.Z->Microns, (std::vector<double>{0.0, -1.5, -3.0}));

    TimeLapseChoice frames = stack;
    frames.Mode = imXTLineScan;
    EXPECT_FALSE(TimeLapsePlan(frames).Z);
    EXPECT_EQ(TimeLapsePlan(frames).Mode, imXTLineScan);

    for (TimeLapseChoice bad : {TimeLapseChoice{.IntervalSeconds = 0.0, .Range = {}}, TimeLapseChoice{.IntervalSeconds = 1.0, .Count = 0, .Range = {}},
                                TimeLapseChoice{.IntervalSeconds = 1.0, .Mode = imXYZStack, .StepMicrons = 0.0, .Range = {}}})
        EXPECT_NE(TimeLapseRefusal(bad), "");
}

TEST(TimeLapsePlan, TheProgressLineSaysTheEventAndTheTimeToTheNextTimePoint)
{
    EXPECT_EQ(PlanProgressLine(1, 5, 11.2), "Plan: event 2 of 5, next time point in 12 s");
    EXPECT_EQ(PlanProgressLine(0, 5, 0.0), "Plan: event 1 of 5");
}
