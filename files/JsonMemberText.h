// The text of a JSON object's member, read from outside input without trusting
// its type: `absent` when the object lacks the member, "" when the member (or
// the object itself) is not text, so a wrong type fails the check that reads it
// instead of throwing.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kestrava {

inline std::string MemberText(const nlohmann::json& object, const char* key, const std::string& absent = "")
{
    if (!object.is_object()) return "";
    const auto member = object.find(key);
    if (member == object.end()) return absent;
    return member->is_string() ? member->get<std::string>() : "";
}

} // namespace kestrava
