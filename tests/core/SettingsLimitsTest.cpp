// Every number of a settings file is checked against its key's limits when
// the file is loaded: one outside them, or a text that is no number, is never
// used as it stands, and each such value gives one line naming the element,
// the value and the limits.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>

#include "core/SettingKeys.h"
#include "core/SettingsFile.h"

namespace {

// One element with its text as it stands in the file, and what must come of it: the value in the
// settings afterwards and the line told.
struct LimitCase {
    const char* element;
    const char* text;
    // A double for whole-number settings too, since that is how the key table hands out numbers.
    double used;
    const char* note; // the whole line told
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LimitCase. Without it, a failing case would be shown as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.element << "=" << c.text; }

// Reads the setting through the key table, so a case needs only the element's name. The name must
// be that of an existing key that holds a number: the result of the lookup is used directly, and
// std::get throws for a bool or a text.
double NumberOf(const ScanSettings& settings, const char* element)
{
    return std::get<double>(FindSettingKey("", element)->Get(settings));
}

class SettingsLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SettingsLimits, AValueOutsideItsLimitsIsNotUsedAsItStandsAndIsToldOnce)
{
    const LimitCase& c = GetParam();
    QDomDocument document;
    ASSERT_TRUE(
        document.setContent(QString("<KESTRAVASETTINGS><%1>%2</%1></KESTRAVASETTINGS>").arg(c.element, c.text)));
    // Starting from the defaults makes "the value in use" in the expected notes a known number,
    // such as 100 for MAXSCANRATE.
    ScanSettings settings = DefaultScanSettings();
    std::vector<std::string> notes;
    ApplySettingsDocument(document.documentElement(), settings, {},
                          [&](const std::string& note) { notes.push_back(note); });
    EXPECT_EQ(NumberOf(settings, c.element), c.used);
    // Comparing the whole list catches a missing note, a reworded one and the same value being
    // told twice.
    EXPECT_EQ(notes, std::vector<std::string>{c.note});
}

// Three outcomes are covered. A number outside its limits gives the default, or the nearest limit
// for LINESCANFRAMEHEIGHT, and is printed as parsed: 1e9 becomes 1000000000. A text that cannot be
// taken is quoted and the value in use stays; 1e400 belongs here because it overflows a double,
// and 1.5e3 because HRFRAMEWIDTH refuses that form although 1500 would lie inside its limits. The
// index in the test name keeps names unique where an element has several cases, as in
// FASTFRAMEWIDTH_0 and FASTFRAMEWIDTH_1.
INSTANTIATE_TEST_SUITE_P(
    , SettingsLimits,
    ::testing::Values(
        LimitCase{
            "FASTFRAMEWIDTH", "100000", 500,
            "Setting FASTFRAMEWIDTH = 100000 is outside its limits 100 to 30000 pixels; the default, 500, is used"},
        LimitCase{"FASTFRAMEWIDTH", "0", 500,
                  "Setting FASTFRAMEWIDTH = 0 is outside its limits 100 to 30000 pixels; the default, 500, is used"},
        LimitCase{"FASTFRAMEHEIGHT", "-5", 100,
                  "Setting FASTFRAMEHEIGHT = -5 is outside its limits 1 to 30000 lines; the default, 100, is used"},
        LimitCase{"PHASESHIFT", "1e9", 0,
                  "Setting PHASESHIFT = 1000000000 is outside its limits -20 to 20 s; the default, 0, is used"},
        LimitCase{"XVOLTSPERMICRON", "0", 0.001,
                  "Setting XVOLTSPERMICRON = 0 is outside its limits 1e-05 to 1 V/um; the default, 0.001, is used"},
        // Where the window's edit always brought a value inside, the file's value is too.
        LimitCase{"LINESCANFRAMEHEIGHT", "5", 10,
                  "Setting LINESCANFRAMEHEIGHT = 5 is outside its limits 10 to 30000 lines; the nearest limit, 10, "
                  "is used"},
        // A text that is no number the setting can take leaves it as it was, and says so.
        LimitCase{"MAXSCANRATE", "abc", 100,
                  "Setting MAXSCANRATE = \"abc\" is not a number within its limits 1 to 500 Hz; the value in use, "
                  "100, is kept"},
        LimitCase{"MAXSCANRATE", "nan", 100,
                  "Setting MAXSCANRATE = \"nan\" is not a number within its limits 1 to 500 Hz; the value in use, "
                  "100, is kept"},
        LimitCase{"PHASESHIFT", "-inf", 0,
                  "Setting PHASESHIFT = \"-inf\" is not a number within its limits -20 to 20 s; the value in use, "
                  "0, is kept"},
        LimitCase{"FULLFIELDWIDTHMICRONS", "1e400", 2000,
                  "Setting FULLFIELDWIDTHMICRONS = \"1e400\" is not a number within its limits 100 to 10000 um; "
                  "the value in use, 2000, is kept"},
        LimitCase{"HRFRAMEWIDTH", "1.5e3", 1000,
                  "Setting HRFRAMEWIDTH = \"1.5e3\" is not a number within its limits 100 to 30000 pixels; the "
                  "value in use, 1000, is kept"},
        LimitCase{"FASTFRAMEHEIGHT", "", 100,
                  "Setting FASTFRAMEHEIGHT = \"\" is not a number within its limits 1 to 30000 lines; the value in "
                  "use, 100, is kept"}),
    [](const auto& info) { return std::string(info.param.element) + "_" + std::to_string(info.index); });

// The limits themselves are allowed: 30000 is the highest width and -20 the lowest phase shift,
// and both are used with no note.
TEST(SettingsWithinLimits, AreUsedWithoutANote)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QString("<KESTRAVASETTINGS><FASTFRAMEWIDTH>30000</FASTFRAMEWIDTH>"
                                            "<PHASESHIFT>-20</PHASESHIFT></KESTRAVASETTINGS>")));
    ScanSettings settings = DefaultScanSettings();
    int notes = 0;
    ApplySettingsDocument(document.documentElement(), settings, {}, [&](const std::string&) { ++notes; });
    EXPECT_EQ(settings.FastFrameWidth, 30000);
    EXPECT_EQ(settings.PhaseShift, -20.0);
    EXPECT_EQ(notes, 0);
}

// Two values can each be acceptable alone and still make no range. Both ends then go back to their
// defaults together, and one line covers the pair.
TEST(SettingsRanges, ARangeThatIsInvertedOrEmptyGivesBothEndsTheirDefaultsWithOneLine)
{
    struct Case {
        const char* body;
        // The stage travel expected after loading, in microns.
        double lowest, highest;
        const char* note; // empty: none
    };
    // An inverted range, one with equal ends, one end given alone, and a good range. In the third
    // case 20000 is held against the default upper end of 10000, and the end the file never named
    // is reported as well. The last case shows that a valid pair, -5 to 250.5, passes unchanged
    // and silently.
    const Case cases[] = {
        {"<LOWESTZ>50</LOWESTZ><HIGHESTZ>-50</HIGHESTZ>", -10000, 10000,
         "Settings LOWESTZ = 50 and HIGHESTZ = -50 make no range (the first must lie below the second); the "
         "defaults, -10000 and 10000, are used"},
        {"<LOWESTZ>20</LOWESTZ><HIGHESTZ>20</HIGHESTZ>", -10000, 10000,
         "Settings LOWESTZ = 20 and HIGHESTZ = 20 make no range (the first must lie below the second); the "
         "defaults, -10000 and 10000, are used"},
        // One end alone is checked against the other's value in use.
        {"<LOWESTZ>20000</LOWESTZ>", -10000, 10000,
         "Settings LOWESTZ = 20000 and HIGHESTZ = 10000 make no range (the first must lie below the second); the "
         "defaults, -10000 and 10000, are used"},
        {"<LOWESTZ>-5</LOWESTZ><HIGHESTZ>250.5</HIGHESTZ>", -5, 250.5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        QDomDocument document;
        ASSERT_TRUE(
            document.setContent(QString("<KESTRAVASETTINGS><ZSTAGE>%1</ZSTAGE></KESTRAVASETTINGS>").arg(c.body)));
        // Fresh defaults for each case: the one that gives a single end relies on the other still
        // being 10000, not a value left by an earlier case.
        ScanSettings settings = DefaultScanSettings();
        std::vector<std::string> notes;
        ApplySettingsDocument(document.documentElement(), settings, {},
                              [&](const std::string& note) { notes.push_back(note); });
        // Both ends are checked, because correcting just one, or swapping an inverted pair into
        // -50 to 50, would also give a usable range but not the one promised.
        EXPECT_EQ(settings.StageTravel.LowestMicrons, c.lowest);
        EXPECT_EQ(settings.StageTravel.HighestMicrons, c.highest);
        // The first character decides: an empty note must mean an empty list, not a list holding
        // one empty line.
        EXPECT_EQ(notes, *c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
    }
}

} // namespace
