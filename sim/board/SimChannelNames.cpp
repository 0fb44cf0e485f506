/*
 * Turns channel lists and clock terminal names into structs, working on trimmed, lower-cased text
 * so that case never matters. A channel list is cut at commas and each part at slashes; the pieces
 * are then matched against fixed prefixes followed by a number or range. Parsing is all or
 * nothing: one unreadable part empties the result and is quoted in the error. The functions share
 * no state and check syntax only, not whether a device or channel exists.
 */
#include "sim/board/SimChannelNames.h"

#include <algorithm>
#include <cctype>

namespace simboard {
namespace {

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Keeps empty pieces, so "a,,b" gives three and an empty string gives one. An empty list or a
// trailing comma therefore fails in ParseOne instead of being skipped.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto pos = s.find(sep, start);
        parts.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) return parts;
        start = pos + 1;
    }
}

bool ReadNumber(const std::string& s, int& v)
{
    // Six digits at most keeps std::stoi from overflowing; signs and inner blanks are refused.
    if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    v = std::stoi(s);
    return true;
}

// "ai3" or "ai0:3" after the prefix: fills first and last.
bool ReadRange(const std::string& s, const std::string& prefix, int& first, int& last)
{
    if (s.compare(0, prefix.size(), prefix) != 0) return false;
    const auto rest = s.substr(prefix.size());
    const auto colon = rest.find(':');
    if (colon == std::string::npos) {
        if (!ReadNumber(rest, first)) return false;
        last = first;
        return true;
    }
    std::string second = rest.substr(colon + 1);
    if (second.compare(0, prefix.size(), prefix) == 0) second = second.substr(prefix.size()); // "ai0:ai3"
    return ReadNumber(rest.substr(0, colon), first) && ReadNumber(second, last);
}

bool ParseOne(const std::string& part, std::vector<PhysicalChannel>& out)
{
    std::string name = ToLower(Trim(part));
    // Drops one leading slash only; a second leaves an empty device name, which is rejected below.
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    const auto pieces = Split(name, '/');
    if (pieces.size() < 2 || pieces[0].empty()) return false;
    const std::string& device = pieces[0];
    int first = 0, last = 0;
    if (pieces.size() == 2 && (ReadRange(pieces[1], "ai", first, last) || ReadRange(pieces[1], "ao", first, last))) {
        const PhysicalKind kind = pieces[1][1] == 'i' ? PhysicalKind::AnalogIn : PhysicalKind::AnalogOut;
        const int step = first <= last ? 1 : -1;
        // Tests for the end after storing, so both directions include their last channel: "ai3:1"
        // gives 3, 2, 1 in that order.
        for (int n = first;; n += step) {
            PhysicalChannel ch;
            ch.device = device;
            ch.kind = kind;
            ch.number = n;
            ch.name = device + "/" + pieces[1].substr(0, 2) + std::to_string(n);
            out.push_back(ch);
            if (n == last) break;
        }
        return true;
    }
    int port = 0, dummy = 0;
    // A port range such as "port0:1" reads as 0 and 1 and is refused; one entry holds one port.
    if (!ReadRange(pieces[1], "port", port, dummy) || port != dummy) return false;
    PhysicalChannel ch;
    ch.device = device;
    ch.kind = PhysicalKind::DigitalPort;
    ch.number = port;
    ch.name = device + "/port" + std::to_string(port);
    if (pieces.size() == 3) {
        // The mask has 32 bits, so a line above 31 would make the shift below undefined.
        if (!ReadRange(pieces[2], "line", first, last) || std::max(first, last) > 31) return false;
        ch.allLines = false;
        // Order is irrelevant here: "line0:3" and "line3:0" both give mask 0xF, though the name
        // keeps the written form.
        for (int l = std::min(first, last); l <= std::max(first, last); ++l) ch.lineMask |= 1u << l;
        ch.name += "/" + pieces[2];
    } else if (pieces.size() != 2) {
        return false;
    }
    out.push_back(ch);
    return true;
}

} // namespace

std::string ToLower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool ParseChannelList(const std::string& list, std::vector<PhysicalChannel>& out, std::string& error)
{
    out.clear();
    for (const auto& part : Split(list, ',')) {
        if (!ParseOne(part, out)) {
            error = "cannot read channel name '" + Trim(part) + "'";
            out.clear();
            return false;
        }
    }
    return true;
}

bool ParseClockSource(const std::string& terminal, ClockSource& out)
{
    const std::string t = ToLower(Trim(terminal));
    // Reset first, so a failed parse leaves the onboard default and no stale device.
    out = ClockSource{};
    if (t.empty() || t == "onboardclock") return true;
    const auto pieces = Split(t[0] == '/' ? t.substr(1) : t, '/');
    if (pieces.size() != 3 || pieces[0].empty() || pieces[2] != "sampleclock") return false;
    if (pieces[1] != "ao" && pieces[1] != "ai") return false;
    out.onboard = false;
    out.device = pieces[0];
    out.kind = pieces[1] == "ao" ? PhysicalKind::AnalogOut : PhysicalKind::AnalogIn;
    return true;
}

} // namespace simboard
