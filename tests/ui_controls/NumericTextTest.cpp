/*
 * Checks, mostly with tables of inputs and results, the functions that turn edit text into numbers
 * and numbers into edit text. Reading builds up from a single token, through number runs found in
 * free text, to values divided by a display scale and held within limits. Writing goes the other
 * way: a value times its scale is put through a printf-like format and given its units. Numbers
 * too large for the type saturate instead of becoming infinite, and text without a usable number
 * leaves a fallback value in place. The decimal separator for output is passed in, so these cases
 * don't depend on the locale.
 */
#include "gui/NumericText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Expected wherever a number is too large for a float and no limit cuts it lower.
constexpr float FloatMax = std::numeric_limits<float>::max();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// An empty expected value means that the token must be refused.
struct TokenCase {
    const char16_t* token;
    std::optional<double> expected;
};

// The size is judged on the whole number: in 0.0001e309 the exponent alone is beyond a double, yet
// the value is 1e305. The longest exponent doesn't fit a 64-bit integer and must still saturate. A
// token has to be a number from end to end, so even a trailing blank refuses it.
TEST(UiControlsNumericText, ParsesNumberTokensWithEitherSeparatorAndSaturates)
{
    const TokenCase cases[] = {
        {u"12", 12},
        {u"-12.5e1", -125},
        {u"1,5", 1.5},
        {u"1.5", 1.5},
        {u"+3", 3},
        {u".5", 0.5},
        {u"5.", 5},
        {u"1E-2", 0.01},
        {u"0.0001e309", 1e305},
        {u"1e400", DBL_MAX},
        {u"-1e400", -DBL_MAX},
        {u"1e-400", 0.0},
        {u"0e99999", 0.0},
        {u"1e99999999999999999999", DBL_MAX},
        {u"", std::nullopt},
        {u"-", std::nullopt},
        {u".", std::nullopt},
        {u"1.2.3", std::nullopt},
        {u"1,2,3", std::nullopt},
        {u"e5", std::nullopt},
        {u"1e", std::nullopt},
        {u"1e+", std::nullopt},
        {u"1-2", std::nullopt},
        {u"--1", std::nullopt},
        {u"1 ", std::nullopt},
        {u"inf", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.token).toStdString());
        EXPECT_EQ(ParseDecimalNumber(QStringView(c.token)), c.expected);
    }
}

// Where no number is found, after equals before: the caller's value is left alone.
struct ExtractCase {
    const char16_t* text;
    float before;
    float after;
};

// A run that isn't a number ends the search: "1-2 V" gives neither 1 nor 2 but keeps the 4. Too
// small a number, such as 1e-300, becomes 0.
TEST(UiControlsNumericText, ExtractValueTakesOnlyTheFirstRunAndNeverGivesInfinity)
{
    const ExtractCase cases[] = {
        {u" 500 ms", 0, 500},    {u"-12.5e1 um", 0, -125},  {u"abc", 7, 7},
        {u"12 34", 0, 12},       {u"x=1,5kg", 0, 1.5f},     {u"", 3, 3},
        {u"1-2 V", 4, 4}, // the run "1-2" is not a number
        {u"1e300", 0, FloatMax}, {u"-1e300", 0, -FloatMax}, {u"1e-300", 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        float value = c.before;
        ExtractValue(QStringView(c.text), value);
        EXPECT_EQ(value, c.after);
    }
}

// Here a minus sign separates numbers and is not part of them, so "-50 - 9000" starts with 50. It
// also cuts "1e-5" into "1e", which is dropped, and "5".
TEST(UiControlsNumericText, ExtractNumbersSplitsOnSignsAndDropsBadTokens)
{
    struct Case {
        const char16_t* text;
        std::vector<float> numbers;
    };
    const Case cases[] = {
        {u"100 - 2000", {100, 2000}},
        {u"-50 - 9000", {50, 9000}},
        {u"x", {}},
        {u"1 2 3", {1, 2}},
        {u"1.2.3 4", {4}},
        {u"1e-5", {5}},
        {u"2,5-1e300", {2.5f, FloatMax}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        // The 2 is the most numbers to return, which is why "1 2 3" loses its 3.
        EXPECT_EQ(ExtractNumbers(QStringView(c.text), 2), c.numbers);
    }
}

// value is what the edit held before, in unscaled units, and comes back unchanged when the text
// can't be read.
struct ValidatedCase {
    const char16_t* text;
    float value;
    float scale;
    EditLimits limits;
    float expected;
};

TEST(UiControlsNumericText, ReadValidatedTextScalesLimitsAndStaysFinite)
{
    const EditLimits none;
    // Each flag tells whether the number after it applies as a limit, the lower pair first.
    const EditLimits hi100{false, -1e30f, true, 100};
    const EditLimits lo100{true, -100, false, 1e30f};
    const EditLimits loMinus5{true, -5, false, 1e30f};
    // The text is divided by the scale and then limited: 250 at scale 1000 gives 0.25, and -125
    // with a lower limit of -100 gives -100.
    const ValidatedCase cases[] = {
        {u"250", 0, 1000, none, 0.25f},   {u"-12.5e1 um", 0, 1, lo100, -100},    {u"abc", 7, 1, none, 7},
        {u"abc", 0.5f, 1000, none, 0.5f}, // the shown 500 stays 500 ms
        {u"-1e20", 0, 1, hi100, -1e20f},  // a lower limit never set does not apply
        {u"150", 0, 1, hi100, 100},       {u"1e300", 0, 1, none, FloatMax},      {u"1e300", 0, 1, hi100, 100},
        {u"-1e300", 0, 1, loMinus5, -5},  {u"1e300", 0, 0.001f, none, FloatMax}, // dividing by a small scale saturates
                                                                                 // too
        {u"250", 3, 0, none, 3}, // a zero scale shows nothing to read back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_FLOAT_EQ(ReadValidatedText(QStringView(c.text), c.value, c.scale, c.limits), c.expected);
    }
}

// Comparisons with NaN are false, so a plain range check would let it through. The lower limit is
// used if it is set, otherwise the upper one; with neither, NaN stays.
TEST(UiControlsNumericText, LimitValueTurnsNaNIntoTheLimitItMeets)
{
    EXPECT_EQ(LimitValue(NaN, {true, -3, true, 9}), -3);
    EXPECT_EQ(LimitValue(NaN, {false, -3, true, 9}), 9);
    EXPECT_TRUE(std::isnan(LimitValue(NaN, {})));
    EXPECT_EQ(LimitValue(1e300, {}), FloatMax);
}

struct RangeCase {
    const char16_t* text;
    float scale;
    float lo;
    float hi;
};

// The numbers are divided by the scale, put in order and held within 0 to 4095; "100 - 2000" at
// scale 10 gives 10 and 200. A single number serves as both ends. With no number the limits are
// returned undivided, so scale 1000 still gives 4095.
TEST(UiControlsNumericText, ReadRangeTextOrdersLimitsAndFallsBackToTheLimits)
{
    const RangeCase cases[] = {
        {u"100 - 2000", 1, 100, 2000}, {u"2000 - 100", 1, 100, 2000},
        {u"500", 1, 500, 500},         {u"x", 1, 0, 4095},
        {u"-50 - 9000", 1, 50, 4095},  {u"5000 1e300", 1, 4095, 4095},
        {u"100 - 2000", 10, 10, 200},  {u"", 1000, 0, 4095}, // no number: the limits themselves, whatever the scale
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        const auto [lo, hi] = ReadRangeText(QStringView(c.text), 0, 4095, c.scale);
        EXPECT_FLOAT_EQ(lo, c.lo);
        EXPECT_FLOAT_EQ(hi, c.hi);
    }
}

// The C library's own output is the reference for 14 formats with 10 values each. Values such as
// 2.5 with "%.0f" also compare how ties are rounded.
TEST(UiControlsNumericText, FormatFloatsMatchesPrintfForFloatConversions)
{
    const char* formats[] = {"%.4g",  "%.0f",   "%.2f",  "%.f",   "%g",  "%8.3f",     "%-9.1e|",
                             "%+.1f", "%08.2f", "% .3E", "%.10G", "%lf", "[%5.0f%%]", "%.3e"};
    const double values[] = {0, 500, -3.14159, 0.25, 1.5, 2.5, 12346, 1e-10, -1e30, 3.4028234663852886e38};
    for (const char* format : formats) {
        for (double value : values) {
            char expected[512];
            std::snprintf(expected, sizeof expected, format, value);
            const double args[] = {value};
            EXPECT_EQ(FormatFloats(QString::fromLatin1(format), args, QLatin1Char('.')), QString::fromLatin1(expected))
                << format << " with " << value;
        }
    }
}

// The dot after "v" is literal text of the format and stays, while the one in 1.5 becomes a comma.
TEST(UiControlsNumericText, FormatFloatsWritesTheDecimalSeparatorOnlyInsideNumbers)
{
    const double args[] = {1.5, 2000};
    EXPECT_EQ(FormatFloats(u"v.%.1f - %.0f", args, QLatin1Char(',')), QStringLiteral("v.1,5 - 2000"));
}

// Two values are supplied, so a third conversion has nothing to print. The others ask for a
// different argument type, use options that are refused, or break off after the percent sign; each
// gives no text at all.
TEST(UiControlsNumericText, FormatFloatsRefusesFormatsItCannotFillSafely)
{
    const char16_t* unusable[] = {u"%d",  u"%s",  u"%n",     u"%*f",   u"%.0f %.0f %.0f",
                                  u"50%", u"%#g", u"%.100f", u"%100f", u"%Lf"};
    const double args[] = {1, 2};
    for (const char16_t* format : unusable)
        EXPECT_EQ(FormatFloats(QStringView(format), args, QLatin1Char('.')), std::nullopt)
            << QString::fromUtf16(format).toStdString();
}

// A blank leads the text and another follows the number even when there are no units, hence " 1000
// ". The value is multiplied by the scale, 0.5 * 1000 = 500. A refused format still yields a
// readable text.
TEST(UiControlsNumericText, EditTextsPadWithBlanksAndFallBackToTheDefaultFormat)
{
    const QChar dot = QLatin1Char('.');
    EXPECT_EQ(ValidatedEditText("%.4g", 0.5f, 1000, "ms", dot), QStringLiteral(" 500 ms"));
    EXPECT_EQ(ValidatedEditText("%.0f", 1000, 1, "", dot), QStringLiteral(" 1000 "));
    EXPECT_EQ(ValidatedEditText("%s", 0.125f, 1, "V", dot), QStringLiteral(" 0.125 V"));
    EXPECT_EQ(RangeEditText("%.0f - %.0f", 100, 2000, 1, "", dot), QStringLiteral(" 100 - 2000 "));
    EXPECT_EQ(RangeEditText("%d..%d", 100, 2000, 1, "", dot), QStringLiteral(" 100 - 2000 "));
}

} // namespace
