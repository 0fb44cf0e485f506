// The key table: each setting named once, with its settings-file element
// (and the group element holding it), type, default, limits and unit.
// Reading and writing a setting by name, the file's defaults and the limits
// an edit must respect all come from here. The settings file is this table
// written out: its order is the file's order, a group element stands where
// the first row of its group does and holds every row of that group.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ScanSettings.h"

enum class SettingType { Int, Double, Bool, Text };

// Numbers travel as double (whole numbers for Int keys).
using SettingValue = std::variant<double, bool, std::string>;

struct SettingKey {
    std::string Group;   // element holding it in the file; empty: the root
    std::string Element; // e.g. "FASTFRAMEWIDTH", "VOLTS2"
    SettingType Type = SettingType::Int;
    SettingValue Default;
    double Min = 0.0, Max = 0.0; // numbers only
    std::string Unit;
    // A number from a file that lies outside the limits is brought inside them
    // (the main window's edit controls did so); otherwise it is taken as it is.
    bool ClampWhenRead = false;
    // Such a number from a file gives the default instead.
    bool DefaultWhenOutside = false;
    // The value lives on a device (the lasers, the focus drive): the file keeps
    // it, but it is changed through the device, never as a scan setting.
    bool HeldByDevice = false;
    // The element of the same group after which the file carries this value a
    // second time (files of earlier versions have it at both places); empty: once.
    std::string AlsoWrittenAfter;
    // The element of the same group whose value this one must lie below (the
    // lower end of a range): a file whose pair is inverted or empty is refused.
    std::string Below;
    std::function<SettingValue(const ScanSettings&)> Get;
    std::function<void(ScanSettings&, const SettingValue&)> Set;
};

// Every key, in the order of the settings file.
const std::vector<SettingKey>& ScanSettingKeys();

// The key of a group and element; null when there is none.
const SettingKey* FindSettingKey(std::string_view group, std::string_view element);

// A number as the key table holds it ("20000", "0.5", "1e-06"), and a key's
// limits in that form with its unit ("1 to 20000", "-1000 to 1000 um").
std::string SettingNumberText(double value);
std::string SettingLimitsText(const SettingKey& key);

// Changes one setting. A value of the wrong type, a number outside the key's
// limits or a fraction for a whole-number key is refused with a reason, and
// the settings are left as they were.
bool ChangeSetting(ScanSettings& settings, const SettingKey& key, const SettingValue& value, std::string& error);

// The value brought inside the key's limits (numbers; others unchanged).
SettingValue ClampToLimits(const SettingKey& key, const SettingValue& value);

// Whether every pair of keys that makes a range (see SettingKey::Below) does:
// false with a reason naming both ends otherwise. A single change cannot keep
// this (moving a range may need both ends), so callers check it once all their
// changes are made.
bool SettingRangesHold(const ScanSettings& settings, std::string& error);
