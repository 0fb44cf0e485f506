// The phase delays kept per line time: the settings text, the nearest line
// rate, and measurements replacing one another.
#include <gtest/gtest.h>

#include <cmath>

#include "core/PhaseShiftTable.h"

TEST(PhaseShiftTable, TextReadsBackAndDamagedPairsAreSkipped)
{
    const std::vector<PhaseShiftEntry> table{{0.0005, -4.8e-05}, {0.002, -5.01e-05}};
    EXPECT_EQ(ParsePhaseShiftTable(FormatPhaseShiftTable(table)), table);
    EXPECT_EQ(ParsePhaseShiftTable(""), std::vector<PhaseShiftEntry>{});
    // A hand-edited file: unsorted, spaces, and pairs that are not two numbers.
    EXPECT_EQ(ParsePhaseShiftTable(" 0.002 = -5.01e-05;x=1;0.001;0=-1e-6;-1=2;nan=1;0.0005=-4.8e-05;0.003=1e-6z"),
              table);
}

TEST(PhaseShiftTable, NearestLineRateByRatioAndMeasurementsReplaceTheirOwnRate)
{
    std::vector<PhaseShiftEntry> table;
    EXPECT_FALSE(NearestPhaseShift(table, 0.001));
    RememberPhaseShift(table, 0.001, -10e-6);
    RememberPhaseShift(table, 0.004, -40e-6);
    struct Case {
        double lineSeconds, delay;
    } cases[] = {{0.0001, -10e-6}, {0.0019, -10e-6}, {0.0021, -40e-6}, {1.0, -40e-6}};
    for (const Case c : cases) EXPECT_EQ(NearestPhaseShift(table, c.lineSeconds), c.delay) << c.lineSeconds;
    RememberPhaseShift(table, 0.001005, -11e-6); // the same rate, measured again
    RememberPhaseShift(table, 0.002, std::nan(""));
    EXPECT_EQ(table, (std::vector<PhaseShiftEntry>{{0.001005, -11e-6}, {0.004, -40e-6}}));
}
