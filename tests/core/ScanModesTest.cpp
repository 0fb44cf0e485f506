/*
 * Checks the table of scan modes and the progress text that depends on the mode. Lookups by mode
 * and by command name are compared with the table's own entries, so the loops take in a mode added
 * there. The progress tests pass ScanProgress values through ProgressLines and compare whole lists
 * of lines, so wording, padding and order all count.
 */
#include <gtest/gtest.h>

#include "core/ScanModes.h"

TEST(ScanModes, EachModeIsNamedForTheListAndTheCommandLine)
{
    for (const ScanModeTraits& traits : AllScanModes()) {
        // Compares addresses: TraitsOf has to hand back the table's entry itself, not a copy.
        EXPECT_EQ(&TraitsOf(traits.Mode), &traits);
        ASSERT_NE(ScanModeNamed(traits.CommandName), nullptr) << traits.CommandName;
        EXPECT_EQ(ScanModeNamed(traits.CommandName)->Mode, traits.Mode);
    }
    EXPECT_EQ(ScanModeNamed("yz"), nullptr);
    EXPECT_TRUE(TraitsOf(imXYZStack).StepsFocus && TraitsOf(imXYZStack).SectionPerFrame);
    EXPECT_FALSE(TraitsOf(imXYZStack).Repeatable);
    EXPECT_TRUE(TraitsOf(imXZ).RowsAreFocusSteps);
    EXPECT_FALSE(TraitsOf(imXTLineScan).Zoomable);
    EXPECT_STREQ(TraitsOf(imXTLineScan).RowAxis, "t");
}

TEST(ScanModes, TheListsOfModesAndTheRangeChecksFollowTheTable)
{
    const std::string listed = ScanModeCommandNames(", ", " or ");
    for (const ScanModeTraits& traits : AllScanModes()) EXPECT_NE(listed.find(traits.CommandName), std::string::npos);
    EXPECT_EQ(ScanModeCommandNames("|").substr(0, 10), "xy|xyz|xt|");
    EXPECT_TRUE(IsScanMode(ScanModeCount() - 1));
    EXPECT_FALSE(IsScanMode(ScanModeCount()));
    EXPECT_FALSE(IsScanMode(-1));
    // One past the last mode falls back to the entry of imXY.
    EXPECT_EQ(&TraitsOf(static_cast<TImageMode>(ScanModeCount())), &TraitsOf(imXY));
}

TEST(ScanModes, ProgressTellsLinesAveragesAndSectionsAsEachModeCountsThem)
{
    ScanProgress progress{imXYZStack, 40, 100, 0.5, 2, 3, 4, 10, "200 lines/s"};
    EXPECT_EQ(ProgressLines(progress),
              (std::vector<std::string>{"Line    40/100 (0.50 MB)", "Average 2/3", "Section 4/10", "200 lines/s"}));
    progress.Mode = imXY;
    EXPECT_EQ(ProgressLines(progress),
              (std::vector<std::string>{"Line    40/100 (0.500 MB)", "Average 2/3", "200 lines/s"}));
    // An XZ image's rows are focus steps, so the line is counted against the 10 sections, not the
    // 100 lines, and the average and section lines drop out.
    progress.Mode = imXZ;
    progress.Line = 7;
    EXPECT_EQ(ProgressLines(progress), (std::vector<std::string>{"Line     7/10 (0.50 MB)", "200 lines/s"}));
}

TEST(ScanModes, ProgressNeverCountsPastItsTotalAndNamesTheFrameOfARepeatedScan)
{
    // The end of a frame, when the line and average counters have run one past.
    ScanProgress progress{imXY, 101, 100, 0.5, 4, 3, 1, 1, "200 lines/s", 12};
    EXPECT_EQ(ProgressLines(progress),
              (std::vector<std::string>{"Line   100/100 (0.500 MB)", "Average 3/3", "Frame 12", "200 lines/s"}));
    progress.Mode = imXZ;
    progress.Frame = 0;
    progress.Line = 11;
    progress.Sections = 10;
    EXPECT_EQ(ProgressLines(progress), (std::vector<std::string>{"Line    10/10 (0.50 MB)", "200 lines/s"}));
}
