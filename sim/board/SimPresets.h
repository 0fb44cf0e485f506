// The built-in profiles, as profile text, so presets and profile files go
// through the same parser.
#pragma once

#include <string>
#include <vector>

namespace simboard {

struct Preset {
    const char* name;
    const char* text;
};

const std::vector<Preset>& BuiltInPresets(); // default ("x-series") first

} // namespace simboard
