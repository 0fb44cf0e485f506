// The single-value edit as a user meets it: typing, Enter, focus changes.
#include "gui/RangeEdit.h"
#include "gui/ValidatedEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/ui_controls/TypeIntoEdit.h"

#include <limits>
#include <optional>

namespace {

// Limits, the initial value and the expected value are unscaled; the typed and the shown text are
// in display units.
struct TypingCase {
    float scale;
    const char* units;
    const char* format;
    std::optional<float> lo, hi;
    float initial;
    const char* typed;
    float value;
    const char* text;
};

// In the last case 1e300 is cut to the limit of 0.001, which is shown times 1000000 as 1000 us.
// With just an upper limit of 100, -1e6 passes unchanged. Text without a number brings back the
// initial 7.
TEST(UiControlsValidatedEdit, EnterInterpretsTypedTextAndRewritesIt)
{
    const TypingCase cases[] = {
        {1000, "ms", "%.4g", {}, {}, 0, "250", 0.25f, " 250 ms"},
        {1, "um", "%.2f", -100.0f, {}, 0, "-12.5e1 um", -100, " -100.00 um"},
        {1, "", "%.4g", {}, {}, 7, "abc", 7, " 7 "},
        {1, "", "%.4g", {}, {}, 0, "12 34", 12, " 12 "},
        {1, "%", "%.0f", {}, 100.0f, 1, "-1e6", -1e6f, " -1000000 %"},
        {1, "%", "%.0f", {}, 100.0f, 1, "150", 100, " 100 %"},
        {1, "", "%.4g", {}, {}, 0, "1e300", std::numeric_limits<float>::max(), " 3.403e+38 "},
        {1000000, "us", "%.4g", 0.0f, 0.001f, 0, "1e300", 0.001f, " 1000 us"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TValidatedEdit edit;
        edit.SetScale(c.scale);
        edit.SetUnits(c.units);
        edit.SetNumberFormat(c.format);
        // A limit that is absent is not set at all, because setting one also marks it as applying.
        if (c.lo) edit.SetLoLimit(*c.lo);
        if (c.hi) edit.SetHiLimit(*c.hi);
        edit.SetValue(c.initial);
        TypeAndEnter(edit, c.typed);
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.text));
        EXPECT_FLOAT_EQ(edit.GetValue(), c.value);
    }
}

// The second part types a 0 after the 42. The text stays "420" when the focus leaves, and reading
// it gives 100, the upper limit.
TEST(UiControlsValidatedEdit, ReadingTheValueTakesTheTextAsTypedWithoutEnter)
{
    TValidatedEdit edit;
    edit.SetHiLimit(100);
    edit.clear();
    QTest::keyClicks(&edit, "42");
    EXPECT_EQ(edit.GetValue(), 42);
    EXPECT_EQ(edit.text(), QStringLiteral("42")); // reading does not reformat

    // Leaving the field neither interprets nor reformats it.
    QTest::keyClicks(&edit, "0");
    // The event is sent straight to the edit, so the test needs neither a visible window nor real
    // keyboard focus.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &focusOut);
    EXPECT_EQ(edit.text(), QStringLiteral("420"));
    EXPECT_EQ(edit.GetValue(), 100);
}

// The value 500 outlives the new limit of 100 through four setters and is shown as 500 * 1000 =
// 500000.0. Reading divides that text by 1000 and then cuts 500 to 100.
TEST(UiControlsValidatedEdit, SettersRewriteTheTextButDoNotLimitTheValueAgain)
{
    TValidatedEdit edit;
    EXPECT_EQ(edit.text(), QStringLiteral(" 0 "));
    edit.SetValue(500);
    edit.SetHiLimit(100);
    edit.SetUnits("V");
    EXPECT_EQ(edit.text(), QStringLiteral(" 500 V"));
    edit.SetScale(1000);
    edit.SetNumberFormat("%.1f");
    EXPECT_EQ(edit.text(), QStringLiteral(" 500000.0 V"));
    EXPECT_EQ(edit.GetValue(), 100); // the next read applies the new limit
    // With no lower limit set, even a value this far down must come back unchanged.
    edit.SetValue(-1e35f);
    EXPECT_EQ(edit.GetValue(), -1e35f);
    EXPECT_TRUE(edit.HiLimitSet());
    EXPECT_FALSE(edit.LoLimitSet());
}

// A handler of returnPressed runs while the text is still "20", and reading the value there must
// already give 20 / 1000 = 0.02. The blank and the units are added after the handler returns.
TEST(UiControlsValidatedEdit, OwnerSeesEnterBeforeTheTextIsRewrittenAndReadsTheTypedValue)
{
    TValidatedEdit edit;
    edit.SetScale(1000);
    edit.SetUnits("ms");
    QString textSeen;
    // Starts at a value the test can't expect, so a handler that isn't called is noticed.
    float valueSeen = -1;
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] {
        textSeen = edit.text();
        valueSeen = edit.GetValue();
    });
    TypeAndEnter(edit, "20");
    EXPECT_EQ(textSeen, QStringLiteral("20"));
    EXPECT_FLOAT_EQ(valueSeen, 0.02f);
    EXPECT_EQ(edit.text(), QStringLiteral(" 20 ms"));
}

// Records the key presses that children leave to it.
class KeySink : public QWidget {
public:
    int enterPresses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Other keys are not counted, so a digit passed on by an edit would not change the result.
        if (event->key() == Qt::Key_Return) ++enterPresses;
    }
};

// Qt hands a key press that a widget ignores on to its parent. The count therefore tells whether
// the edit kept Return to itself: it stays 0 after the single-value edit and rises to 1 after the
// range edit.
TEST(UiControlsValidatedEdit, EnterStopsAtTheSingleValueEditButGoesOnFromTheRangeEdit)
{
    KeySink window;
    // The window is the parent of both edits and deletes them when the test ends.
    auto* single = new TValidatedEdit(&window);
    auto* range = new TRangeEdit(&window);
    TypeAndEnter(*single, "3");
    EXPECT_EQ(window.enterPresses, 0);
    TypeAndEnter(*range, "3");
    EXPECT_EQ(window.enterPresses, 1);
}

// The default locale belongs to the whole process, so it is set back to C after each test;
// otherwise later tests would see commas in their texts.
class UiControlsCommaLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// A dot and a comma both read as the decimal separator, even mixed within one range as in "0.5 -
// 2,3". The rewritten text uses the comma throughout.
TEST_F(UiControlsCommaLocale, EitherSeparatorIsTypedAndTheLocaleOneIsShown)
{
    for (const char* typed : {"1.5", "1,5"}) {
        SCOPED_TRACE(typed);
        TValidatedEdit edit;
        edit.SetUnits("V");
        TypeAndEnter(edit, typed);
        EXPECT_EQ(edit.GetValue(), 1.5f);
        EXPECT_EQ(edit.text(), QStringLiteral(" 1,5 V"));
    }
    TRangeEdit range;
    range.SetHiLimit(10);
    range.SetNumberFormat("%.1f - %.1f");
    TypeAndEnter(range, "0.5 - 2,3");
    EXPECT_EQ(range.text(), QStringLiteral(" 0,5 - 2,3 "));
    EXPECT_EQ(range.GetHiValue(), 2.3f);
}

} // namespace
