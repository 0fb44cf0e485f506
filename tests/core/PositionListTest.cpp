// The window's list of places as the settings keep it: useq-schema's
// stage_positions JSON read back as written (a coordinate not kept stays
// unset), damaged text refused with why, and new names the first free ones.
#include <gtest/gtest.h>

#include "core/PositionList.h"

TEST(PositionList, PositionsReadBackAsWrittenAndDamagedTextIsRefused)
{
    PlanStagePosition withFocus{.X = 120.25, .Y = -40.0, .Z = 3.5, .Name = "Pos0"};
    PlanStagePosition withoutFocus{.X = 300.0, .Y = 50.0, .Z = std::nullopt, .Name = "edge"};
    std::vector<PlanStagePosition> back;
    std::string error;
    ASSERT_TRUE(ReadStagePositionsJson(StagePositionsJson({withFocus, withoutFocus}), back, error)) << error;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].X, 120.25);
    EXPECT_EQ(back[0].Z, 3.5);
    EXPECT_EQ(back[1].Name, "edge");
    EXPECT_FALSE(back[1].Z);
    EXPECT_EQ(PositionLine(back[0]), "Pos0: X 120.25, Y -40.00, Z 3.50 um");
    EXPECT_EQ(PositionLine(back[1]), "edge: X 300.00, Y 50.00 um");

    for (const char* damaged : {"[{\"x\": 1,", "{\"x\": 1}", "[{\"x\": \"far\"}]"}) {
        error.clear();
        EXPECT_FALSE(ReadStagePositionsJson(damaged, back, error)) << damaged;
        EXPECT_NE(error.find("stage_positions"), std::string::npos) << damaged << ": " << error;
    }
}

TEST(PositionList, ANewPositionTakesTheFirstFreeName)
{
    std::vector<PlanStagePosition> list;
    EXPECT_EQ(NextPositionName(list), "Pos0");
    list.push_back({.X = {}, .Y = {}, .Z = {}, .Name = "Pos1"});
    EXPECT_EQ(NextPositionName(list), "Pos0");
    list.push_back({.X = {}, .Y = {}, .Z = {}, .Name = "Pos0"});
    EXPECT_EQ(NextPositionName(list), "Pos2");
}
