// The low-high edit of the display intensity range, typed into as a user would.
#include "gui/RangeEdit.h"

#include <QTest>

#include <gtest/gtest.h>

#include "tests/ui_controls/TypeIntoEdit.h"

namespace {

// Text without a number selects the whole range, 0 to 4095. In "-50 - 9000" the first minus is not
// taken as a sign, so the low end is 50, and 9000 is cut to 4095.
TEST(UiControlsRangeEdit, EnterInterpretsBothNumbersWithinTheLimits)
{
    struct Case {
        const char* typed;
        float lo, hi;
        const char* text;
    };
    const Case cases[] = {
        {"100 - 2000", 100, 2000, " 100 - 2000 "}, {"2000 - 100", 100, 2000, " 100 - 2000 "},
        {"500", 500, 500, " 500 - 500 "},          {"x", 0, 4095, " 0 - 4095 "},
        {"-50 - 9000", 50, 4095, " 50 - 4095 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TRangeEdit edit;
        edit.SetLoLimit(0);
        edit.SetHiLimit(4095);
        edit.SetNumberFormat("%.0f - %.0f");
        TypeAndEnter(edit, c.typed);
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(edit.GetLoValue(), c.lo);
        EXPECT_EQ(edit.GetHiValue(), c.hi);
    }
}

// Lowering the limit to 15 leaves the shown 20 alone. Reading the high value applies the limit,
// and setting the units then rewrites the text with 15.
TEST(UiControlsRangeEdit, NewLimitsWaitForTheNextSetOrRead)
{
    TRangeEdit edit;
    EXPECT_EQ(edit.text(), QStringLiteral(" 0 - 0 "));
    edit.SetHiValue(20);
    edit.SetLoValue(10);
    edit.SetHiLimit(15);
    EXPECT_EQ(edit.text(), QStringLiteral(" 10 - 20 "));
    EXPECT_EQ(edit.GetHiValue(), 15);
    edit.SetUnits("counts");
    EXPECT_EQ(edit.text(), QStringLiteral(" 10 - 15 counts"));
}

TEST(UiControlsRangeEdit, ScaleShowsAndReadsBackTheSameValues)
{
    TRangeEdit edit;
    edit.SetHiLimit(10);
    edit.SetScale(1000);
    edit.SetUnits("mV");
    edit.SetLoValue(0.25f);
    edit.SetHiValue(2);
    EXPECT_EQ(edit.text(), QStringLiteral(" 250 - 2000 mV"));
    EXPECT_FLOAT_EQ(edit.GetLoValue(), 0.25f);
    EXPECT_FLOAT_EQ(edit.GetHiValue(), 2);
}

} // namespace
