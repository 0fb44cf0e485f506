/*
 * Turns profile text into a Profile: each line is cut at '#', split into words and sent by its
 * first word to the open device or to the microscope settings. References to output channels are
 * queued while lines are read and filled in after the last line, so a line may name a device that
 * is defined further down. A failure puts a line number and a reason in the shared error string
 * and stops the parse; that string also tells a bad value from a key that belongs elsewhere.
 * Presets take the same path, whether loaded by name or pulled in by a line of another profile.
 */
#include "sim/board/SimProfile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "sim/board/SimPresets.h"

namespace simboard {
namespace {

std::string Lower(std::string s)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can give.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::vector<std::string> Tokens(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// Accepts a word only when the whole of it is a number: for "10V" stod stops after 2 of 3
// characters, so the result is false although v already holds 10. Words with no number, or one too
// large for a double, make stod throw and end as false too.
bool ToDouble(const std::string& s, double& v)
{
    try {
        std::size_t used = 0;
        v = std::stod(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

bool ToInt(const std::string& s, int& v)
{
    double d;
    if (!ToDouble(s, d) || d != static_cast<int>(d)) return false;
    v = static_cast<int>(d);
    return true;
}

// A reference to an output by device name, resolved once every device is known.
struct PendingRef {
    // Points at a member of the Profile itself (beam, piezo, laser or a detector's control), never
    // into the devices vector, so adding devices can't leave it dangling.
    OutputRef* target;
    std::string device;
    int channel;
    // Line of the reference, kept so that an error found at the end still names the place it was
    // written.
    int line;
};

class Parser {
public:
    Parser(Profile& p, std::string& e) : profile(p), error(e) {}

    bool Run(const std::string& text)
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // Counted before blank and comment lines are skipped, so the number matches the text.
            ++lineNo;
            if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            auto t = Tokens(line);
            if (t.empty()) continue;
            if (!Line(line, t)) return false;
        }
        return Resolve();
    }

private:
    Profile& profile;
    std::string& error;
    int lineNo = 0;
    // The device that device keys apply to, null until the first 'device' line. It points into
    // profile.devices, which may move its elements when it grows, so it must be set again after
    // each push_back.
    DeviceProfile* device = nullptr;
    std::vector<PendingRef> pending;

    // Always returns false, so callers can write `return Bad(...)` or `ok || Bad(...)`. A second
    // call replaces the first message, which lets a caller put a more specific one over that of
    // Number.
    bool Bad(const std::string& why)
    {
        error = "profile line " + std::to_string(lineNo) + ": " + why;
        return false;
    }

    bool Number(const std::vector<std::string>& t, std::size_t i, double& v)
    {
        if (i >= t.size() || !ToDouble(t[i], v)) return Bad("'" + t[0] + "' needs a number");
        return true;
    }

    // Both limits are inclusive. v may already hold the refused value when this fails, which does
    // no harm as long as the caller gives up the parse.
    bool Count(const std::vector<std::string>& t, std::size_t i, int& v, int lo, int hi)
    {
        if (i >= t.size() || !ToInt(t[i], v) || v < lo || v > hi)
            return Bad("'" + t[0] + "' needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        return true;
    }

    // Takes the device name at t[i] and the channel at t[i + 1], and only queues them: whether
    // they exist is checked in Resolve.
    bool Ref(OutputRef& ref, const std::vector<std::string>& t, std::size_t i)
    {
        int ch = 0;
        if (i + 1 >= t.size() || !ToInt(t[i + 1], ch) || ch < 0)
            return Bad("'" + t[0] + "' needs a device name and an output channel number");
        pending.push_back({&ref, t[i], ch, lineNo});
        return true;
    }

    bool Line(const std::string& raw, const std::vector<std::string>& t)
    {
        const std::string key = Lower(t[0]);
        if (key == "device") {
            if (t.size() != 2) return Bad("'device' needs one name");
            // The lookup ignores case, so "dev1" after "Dev1" is a duplicate; otherwise references
            // by name would be ambiguous.
            if (FindDevice(profile, t[1]) >= 0) return Bad("device " + t[1] + " appears twice");
            if (profile.devices.size() >= 10) return Bad("at most 10 devices");
            profile.devices.push_back(DeviceProfile{});
            device = &profile.devices.back();
            device->name = t[1];
            return true;
        }
        // Device keys are tried first. Before any 'device' line they fall through to GlobalKey and
        // are reported as unknown keys.
        if (device != nullptr && DeviceKey(key, raw, t)) return true;
        // Relies on the error being empty when parsing starts: text here can only come from a bad
        // value in DeviceKey, which must not be passed on and reported as an unknown key.
        if (!error.empty()) return false;
        return GlobalKey(key, t);
    }

    // True when the key was a device key and was taken. False both for keys that
    // are not device keys and for bad values; `Line` tells them apart by `error`.
    bool DeviceKey(const std::string& key, const std::string& raw, const std::vector<std::string>& t)
    {
        DeviceProfile& d = *device;
        double v = 0;
        if (key == "product") {
            // Taken from the raw line because splitting into words would lose the spacing inside
            // the name: "product KSim X-6390" gives "KSim X-6390". The loop below also drops a
            // carriage return left by Windows line ends.
            auto start = raw.find_first_not_of(" \t", raw.find(t[0]) + t[0].size());
            d.productType = start == std::string::npos ? "" : raw.substr(start);
            while (!d.productType.empty() && std::isspace(static_cast<unsigned char>(d.productType.back())))
                d.productType.pop_back();
            return true;
        }
        if (key == "ai_bits") return Count(t, 1, d.aiBits, 8, 16);
        if (key == "ai_channels") return Count(t, 1, d.aiChannels, 0, 256);
        if (key == "ai_single_ended_channels") return Count(t, 1, d.aiSingleEndedChannels, 0, 256);
        if (key == "ao_channels") return Count(t, 1, d.aoChannels, 0, 64);
        if (key == "ao_bits") return Count(t, 1, d.aoBits, 8, 16);
        if (key == "do_lines") return Count(t, 1, d.doLines, 0, 32);
        if (key == "pfi_lines") return Count(t, 1, d.pfiLines, 0, 32);
        if (key == "ai_terminals") {
            // The line lists the full set, so the defaults, or those of an earlier line, are
            // cleared first: "pseudodiff" alone turns the other two off.
            d.aiDifferential = d.aiPseudoDifferential = d.aiSingleEnded = false;
            for (std::size_t i = 1; i < t.size(); ++i) {
                const auto kind = Lower(t[i]);
                if (kind == "diff")
                    d.aiDifferential = true;
                else if (kind == "pseudodiff")
                    d.aiPseudoDifferential = true;
                else if (kind == "se")
                    d.aiSingleEnded = true;
                else
                    return Bad("unknown terminal kind '" + t[i] + "' (diff, pseudodiff, se)");
            }
            return true;
        }
        if (key == "ai_ranges") {
            d.aiRanges.clear();
            for (std::size_t i = 1; i < t.size(); ++i) {
                if (!Number(t, i, v) || v <= 0) return Bad("'ai_ranges' needs positive volts");
                d.aiRanges.push_back(v);
            }
            if (d.aiRanges.empty()) return Bad("'ai_ranges' needs at least one range");
            // Sorting through reverse iterators gives descending order, the widest-first order
            // aiRanges promises, whatever the order in the text: 1 10 5 becomes 10 5 1.
            std::sort(d.aiRanges.rbegin(), d.aiRanges.rend());
            return true;
        }
        if (key == "ai_max_rate") {
            if (!Number(t, 1, v) || v <= 0) return Bad("'ai_max_rate' needs a positive rate");
            d.aiMaxRate = v;
            // Only "per_channel" changes the meaning; "aggregate", another word or none leaves the
            // rate shared by the channels of a task.
            d.aiRatePerChannel = t.size() > 2 && Lower(t[2]) == "per_channel";
            return true;
        }
        if (key == "ao_range") {
            double lo = 0, hi = 0;
            if (!Number(t, 1, lo) || !Number(t, 2, hi) || lo >= hi) return Bad("'ao_range' needs LOW HIGH");
            d.aoLow = lo;
            d.aoHigh = hi;
            return true;
        }
        if (key == "ao_max_rate") {
            if (!Number(t, 1, v) || v <= 0) return Bad("'ao_max_rate' needs a positive rate");
            d.aoMaxRate = v;
            return true;
        }
        if (key == "do_clocked") {
            d.doClocked = t.size() > 1 && Lower(t[1]) == "yes";
            return true;
        }
        return false;
    }

    bool GlobalKey(const std::string& key, const std::vector<std::string>& t)
    {
        Profile& p = profile;
        double v = 0;
        if (key == "um_per_volt") return Number(t, 1, p.umPerVolt);
        // Number stores the value first, then the sign is checked; Bad returns false, so a
        // negative lag fails the line with its own message.
        if (key == "mirror_tau_us") return Number(t, 1, p.mirrorTauUs) && (p.mirrorTauUs >= 0 || Bad("negative lag"));
        if (key == "piezo_tau_us") return Number(t, 1, p.piezoTauUs) && (p.piezoTauUs >= 0 || Bad("negative lag"));
        if (key == "pmt_full_scale_volts") return Number(t, 1, p.pmtFullScaleVolts);
        if (key == "pmt_doubling_volts")
            return Number(t, 1, p.pmtDoublingVolts) && (p.pmtDoublingVolts > 0 || Bad("must be positive"));
        if (key == "photons_per_us")
            return Number(t, 1, p.photonsPerUs) && (p.photonsPerUs > 0 || Bad("must be positive"));
        if (key == "background_photons_per_us") return Number(t, 1, p.backgroundPhotonsPerUs);
        if (key == "read_noise_photons") return Number(t, 1, p.readNoisePhotons);
        if (key == "specimen_seed") {
            if (!Number(t, 1, v)) return false;
            p.specimenSeed = static_cast<std::uint32_t>(v);
            return true;
        }
        if (key == "beam") {
            int x = 0, y = 0;
            if (t.size() != 4 || !ToInt(t[2], x) || !ToInt(t[3], y))
                return Bad("'beam' needs DEVICE XCHANNEL YCHANNEL");
            // One device name serves both axes: "beam Dev1 0 1" queues channel 0 for X and channel
            // 1 for Y.
            pending.push_back({&p.beamX, t[1], x, lineNo});
            pending.push_back({&p.beamY, t[1], y, lineNo});
            return true;
        }
        if (key == "piezo") {
            if (t.size() == 2 && Lower(t[1]) == "none") {
                p.piezo = OutputRef{};
                return true;
            }
            return Ref(p.piezo, t, 1) && Number(t, 3, p.piezoUmPerVolt);
        }
        if (key == "laser") {
            return Ref(p.laser, t, 1) && Number(t, 3, p.laserFullVolts) &&
                   (p.laserFullVolts > 0 || Bad("'laser' needs full-power volts above 0"));
        }
        if (key == "preset") return PresetKey(t);
        if (key == "detector") return DetectorKey(t);
        return Bad("unknown key '" + t[0] + "'");
    }

    // "preset NAME": the built-in preset's lines, as if written here; the
    // lines after it change or add to them.
    bool PresetKey(const std::vector<std::string>& t)
    {
        if (t.size() != 2) return Bad("'preset' needs one preset name");
        for (const auto& preset : BuiltInPresets()) {
            if (Lower(t[1]) != preset.name) continue;
            // A preset's own lines are sound: an error stays on this line.
            std::istringstream in(preset.text);
            std::string line;
            // Feeds the preset through Line without touching lineNo. Afterwards the preset's last
            // device is still open, so an "ao_bits 12" following "preset x-series" changes that
            // preset's Dev1.
            while (std::getline(in, line)) {
                const auto tokens = Tokens(line.substr(0, line.find('#')));
                if (!tokens.empty() && !Line(line, tokens)) return false;
            }
            return true;
        }
        return Bad("no preset named " + t[1]);
    }

    // Changes only the settings named, so several lines for one detector add up: a preset gives
    // the weights on one line and the control output on another.
    bool DetectorKey(const std::vector<std::string>& t)
    {
        int k = 0;
        if (!Count(t, 1, k, 0, 3)) return false;
        DetectorProfile& d = profile.detectors[static_cast<std::size_t>(k)];
        for (std::size_t i = 2; i < t.size(); i += 2) {
            const auto what = Lower(t[i]);
            double v = 0;
            if (what == "control") {
                if (!Ref(d.control, t, i + 1)) return false;
                // With the loop's own step of 2 this skips three words: in "detector 0 control
                // Dev1 3" i goes from 2 to 5, the end of the line.
                ++i; // control takes two values
                continue;
            }
            if (!Number(t, i + 1, v)) return false;
            if (what == "beads")
                d.beads = static_cast<float>(v);
            else if (what == "grid")
                d.grid = static_cast<float>(v);
            else if (what == "rings")
                d.rings = static_cast<float>(v);
            else if (what == "gain")
                d.baseGain = v;
            else
                return Bad("unknown detector setting '" + t[i] + "'");
        }
        return true;
    }

    // Runs after the last line because device names and ao_channels are final only then; a later
    // "ao_channels 8" overrides an earlier 4, and channel 6 becomes valid. References are applied
    // in the order written, so the last one for a target wins.
    bool Resolve()
    {
        for (const auto& ref : pending) {
            lineNo = ref.line;
            const int dev = FindDevice(profile, ref.device);
            if (dev < 0) return Bad("no device named " + ref.device);
            if (ref.channel >= profile.devices[static_cast<std::size_t>(dev)].aoChannels)
                return Bad(ref.device + " has no output channel " + std::to_string(ref.channel));
            *ref.target = OutputRef{dev, ref.channel};
        }
        if (profile.devices.empty()) {
            lineNo = 0;
            return Bad("no device defined");
        }
        return true;
    }
};

} // namespace

int FindDevice(const Profile& profile, const std::string& name)
{
    for (std::size_t i = 0; i < profile.devices.size(); ++i)
        if (Lower(profile.devices[i].name) == Lower(name)) return static_cast<int>(i);
    return -1;
}

bool ParseProfile(const std::string& text, Profile& profile, std::string& error)
{
    // Starts from the defaults, so keys the text leaves out keep the values in the struct and
    // nothing survives from an earlier profile. After a failure the profile is left partly filled.
    profile = Profile{};
    error.clear();
    return Parser(profile, error).Run(text);
}

std::vector<std::string> PresetNames()
{
    std::vector<std::string> names;
    for (const auto& p : BuiltInPresets()) names.emplace_back(p.name);
    return names;
}

bool LoadProfile(const std::string& nameOrPath, Profile& profile, std::string& error)
{
    const std::string name = nameOrPath.empty() ? BuiltInPresets().front().name : nameOrPath;
    // Preset names are matched before paths and in any case; a file that shares a preset's name
    // needs a path such as "./x-series".
    for (const auto& p : BuiltInPresets())
        if (Lower(name) == p.name) return ParseProfile(p.text, profile, error);
    const bool looksLikePath =
        name.find('/') != std::string::npos || (name.size() > 8 && name.compare(name.size() - 8, 8, ".profile") == 0);
    if (!looksLikePath) {
        std::string known;
        for (const auto& n : PresetNames()) known += (known.empty() ? "" : ", ") + n;
        error = "unknown simulated board preset '" + name + "' (presets: " + known +
                "; a profile file path must contain '/' or end in .profile)";
        return false;
    }
    std::ifstream file(name);
    if (!file) {
        error = "cannot open simulated board profile file '" + name + "'";
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    if (!ParseProfile(text.str(), profile, error)) {
        // Puts the path before the line number, which alone wouldn't say which file is meant.
        error = name + ": " + error;
        return false;
    }
    return true;
}

} // namespace simboard
