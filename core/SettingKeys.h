// The key table: each scan setting named once, with its settings-file
// element (and the group element holding it), type, default, limits and unit.
// Reading and writing a setting by name, the file's defaults and the limits
// an edit must respect all come from here.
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
    std::function<SettingValue(const ScanSettings&)> Get;
    std::function<void(ScanSettings&, const SettingValue&)> Set;
    // The element of the same group whose value this one must stay below (the
    // lowest and highest position of a travel); empty: none.
    std::string BelowElement;
};

// Every key, in the order of the settings file.
const std::vector<SettingKey>& ScanSettingKeys();

// The key of a group and element; null when there is none.
const SettingKey* FindSettingKey(std::string_view group, std::string_view element);

// Changes one setting. A value of the wrong type, a number outside the key's
// limits or a fraction for a whole-number key is refused with a reason, and
// the settings are left as they were.
bool ChangeSetting(ScanSettings& settings, const SettingKey& key, const SettingValue& value, std::string& error);

// The value brought inside the key's limits (numbers; others unchanged).
SettingValue ClampToLimits(const SettingKey& key, const SettingValue& value);

// Whether every key that must stay below another does; if not, why (the
// first pair that does not). Checked once all values of a change are in, so
// the order in which a pair is changed does not matter.
bool CheckSettingPairs(const ScanSettings& settings, std::string& error);

// Each pair that does not hold (inverted, or no room between its values) goes
// back to its defaults; `note` is told of each.
void RestoreBrokenSettingPairs(ScanSettings& settings, const std::function<void(const std::string&)>& note);
