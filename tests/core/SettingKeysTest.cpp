/*
 * Checks the table of setting keys, through which settings are read and changed by group and
 * element name, and the rule that keeps the PMT selection usable. The first test walks the whole
 * table, so a new key is covered without a change here. The others start from the defaults and
 * look at what ChangeSetting or NormalisePMTSelection leaves behind.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/SettingKeys.h"

TEST(SettingKeys, EachSettingIsNamedOnceWithADefaultInsideItsLimits)
{
    std::set<std::string> names;
    for (const SettingKey& key : ScanSettingKeys()) {
        // The insertion reports false for a duplicate. The group is part of the name, so two
        // groups may use the same element name.
        EXPECT_TRUE(names.insert(key.Group + "/" + key.Element).second) << key.Element;
        // Limits are checked for numbers only; the other kinds skip this.
        if (std::holds_alternative<double>(key.Default)) {
            const double value = std::get<double>(key.Default);
            EXPECT_LE(key.Min, value) << key.Element;
            EXPECT_GE(key.Max, value) << key.Element;
        }
        // What the table reads back is what it wrote.
        ScanSettings settings = DefaultScanSettings();
        key.Set(settings, key.Default);
        // Comparing variants also compares the type they hold, so a number read back as a bool
        // would fail.
        EXPECT_EQ(key.Get(settings), key.Default) << key.Element;
    }
    const ScanSettings defaults = DefaultScanSettings();
    EXPECT_EQ(defaults.HRFrameWidth, 1000);
    EXPECT_EQ(defaults.ImageJPath, "/usr/bin/imagej");
    EXPECT_EQ(defaults.PMT[3].Control, -1);
    EXPECT_TRUE(defaults.SaveAsMultipageTIFF);
}

TEST(SettingKeys, AChangeOutsideTheLimitsOrOfTheWrongKindIsRefusedAndChangesNothing)
{
    struct Case {
        const char* group;
        const char* element;
        SettingValue value;
        bool accepted;
    };
    // NaN needs its own case because every ordered comparison with it is false: a check for "below
    // Min or above Max" alone would let it through.
    const Case cases[] = {
        {"", "HRFRAMEWIDTH", 2000.0, true},
        {"", "HRFRAMEWIDTH", 99.0, false},   // below the limit
        {"", "HRFRAMEWIDTH", 1000.5, false}, // not a whole number
        {"", "HRFRAMEWIDTH", true, false},   // wrong type
        {"", "PHASESHIFT", -48e-6, true},
        {"PMT", "VOLTS2", 100.0, true},
        {"PMT", "VOLTS2", 100.5, false},
        {"ZSTACK", "NUMZSECTIONS", 0.0, false},
        {"", "BIDIRECTIONALSCAN", false, true},
        {"", "IMAGEJPATH", std::string("/opt/fiji"), true},
        {"", "MAXSCANRATE", std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        const SettingKey* key = FindSettingKey(c.group, c.element);
        ASSERT_NE(key, nullptr) << c.element;
        ScanSettings settings = DefaultScanSettings();
        std::string error;
        EXPECT_EQ(ChangeSetting(settings, *key, c.value, error), c.accepted) << c.element;
        if (c.accepted) {
            EXPECT_EQ(key->Get(settings), c.value) << c.element;
        } else {
            // The settings began as the defaults, so a refused change must leave the default in
            // place.
            EXPECT_EQ(key->Get(settings), key->Default) << c.element;
            EXPECT_NE(error.find(c.element), std::string::npos) << error;
        }
    }
    EXPECT_EQ(FindSettingKey("", "NOSUCHSETTING"), nullptr);
}

TEST(SettingKeys, OnlyFittedPMTsAreAcquiredAndOneAlwaysIs)
{
    ScanSettings settings = DefaultScanSettings();
    // PMT 0 and PMT 1 are fitted; index 2 is the first beyond them.
    settings.NumPMTs = 2;
    settings.PMT[2].Enabled = true; // not fitted
    NormalisePMTSelection(settings);
    EXPECT_FALSE(settings.PMT[2].Enabled);
    EXPECT_TRUE(settings.PMT[0].Enabled); // none left ticked: the first
    // With PMT 1 ticked there is a valid selection, so the fallback must not tick the first one
    // again.
    settings.PMT[0].Enabled = false;
    settings.PMT[1].Enabled = true;
    NormalisePMTSelection(settings);
    EXPECT_FALSE(settings.PMT[0].Enabled);
    EXPECT_TRUE(settings.PMT[1].Enabled);
}
