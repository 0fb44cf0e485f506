/*
 * Turns image metadata into the texts ImageJ keeps in a TIFF, and turns such texts back into
 * metadata. For writing, ImageJDescription builds the key=value description, while
 * ImageJMetadataOf gathers Info lines, page labels, display ranges and colour tables and has
 * ImageJMetadata pack them into one byte block with a list of lengths. For reading,
 * ParseImageJMetadata unpacks that block, and TakeImageJPageText then lays the result over
 * metadata whose channels and planes must already be there. Whatever does not fit them is
 * described in the `ignored` text. The plane lines in Info are written and parsed here, so both
 * sides must keep the same wording.
 */
#include "files/ImageJDescription.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <sstream>

#include <QString>

#include "files/LittleEndian.h"

namespace kestrava {

// A dimension of 1 gets no line of its own, but the image count is always the product of all
// three. With 2 channels, 5 slices and 1 frame the text says images=10, channels=2 and slices=5,
// has no frames line, and the mode is composite.
std::string ImageJDescription(const ImageJHyperstack& s)
{
    // QString::number formats in the C locale, so the decimal separator is a point whatever the
    // process's locale is.
    const auto number = [](double v) { return QString::number(v, 'g', 15).toStdString(); };
    std::string text = "ImageJ=1.11a\n";
    text += "images=" + std::to_string(s.Channels * s.Slices * s.Frames) + "\n";
    if (s.Channels > 1) text += "channels=" + std::to_string(s.Channels) + "\n";
    if (s.Slices > 1) text += "slices=" + std::to_string(s.Slices) + "\n";
    if (s.Frames > 1) text += "frames=" + std::to_string(s.Frames) + "\n";
    text += "hyperstack=true\n";
    text += std::string("mode=") + (s.Channels > 1 ? "composite" : "grayscale") + "\n";
    if (s.Calibrated) text += "unit=micron\n";
    // The rows are given in seconds only beside a calibrated unit; a row time without calibration
    // is left out.
    if (s.Calibrated && s.RowSeconds > 0) text += "yunit=sec\n";
    if (s.SpacingMicrons > 0) text += "spacing=" + number(s.SpacingMicrons) + "\n";
    if (s.FrameIntervalSeconds > 0) text += "finterval=" + number(s.FrameIntervalSeconds) + "\n";
    text += "loop=false\n";
    return text;
}

namespace {

// The entry types, four characters read as a number.
constexpr uint32_t kImageJMagic = 0x494a494a; // "IJIJ"
// These go through le::Append like every other number, so the characters lie reversed in the
// block: "info" is stored as the bytes "ofni".
constexpr uint32_t kInfoType = 0x696e666f;    // "info"
constexpr uint32_t kLabelsType = 0x6c61626c;  // "labl"
constexpr uint32_t kRangesType = 0x72616e67;  // "rang"
constexpr uint32_t kLutsType = 0x6c757473;    // "luts"

// Two bytes per UTF-16 unit, low byte first, with no byte order mark and no terminator; the length
// is known only from the block's Counts. A character beyond the 16-bit range takes two units, so
// four bytes.
std::vector<uint8_t> Utf16(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (const char16_t unit : QString::fromStdString(text).toStdU16String()) le::Append(bytes, unit, 2);
    return bytes;
}

// The count is in bytes, not characters. An odd last byte is dropped, since a unit needs both of
// its bytes.
std::string FromUtf16(const uint8_t* bytes, std::size_t count)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < count; i += 2) units += char16_t(bytes[i] | (bytes[i + 1] << 8));
    return QString::fromStdU16String(units).toStdString();
}

} // namespace

// The block starts with a header: the magic number, then a type and an entry count for each kind
// present. The values follow without any marks between them, so they must be added in the order
// the header names their types. Counts holds the header's length first and then one length per
// value. Info with three labels gives a header of 4 + 2 * 8 = 20 bytes and five counts. With
// nothing to store, both lists stay empty.
ImageJMetadataBlock ImageJMetadata(const ImageJPageText& text)
{
    ImageJMetadataBlock block;
    std::vector<std::pair<uint32_t, uint32_t>> types; // type, entries
    if (!text.Info.empty()) types.push_back({kInfoType, 1});
    if (!text.Labels.empty()) types.push_back({kLabelsType, uint32_t(text.Labels.size())});
    if (!text.Ranges.empty()) types.push_back({kRangesType, 1});
    if (!text.Luts.empty()) types.push_back({kLutsType, uint32_t(text.Luts.size())});
    if (types.empty()) return block;
    le::Append(block.Bytes, kImageJMagic, 4);
    for (const auto& [type, entries] : types) {
        le::Append(block.Bytes, type, 4);
        le::Append(block.Bytes, entries, 4);
    }
    // Taken before the first value is added, while Bytes still holds the header alone.
    block.Counts.push_back(uint32_t(block.Bytes.size()));
    const auto add = [&block](const std::vector<uint8_t>& bytes) {
        block.Bytes.insert(block.Bytes.end(), bytes.begin(), bytes.end());
        block.Counts.push_back(uint32_t(bytes.size()));
    };
    if (!text.Info.empty()) add(Utf16(text.Info));
    for (const std::string& label : text.Labels) add(Utf16(label));
    if (!text.Ranges.empty()) {
        std::vector<uint8_t> doubles;
        // All ranges together form one entry, 8 bytes per number, which is why the header counts
        // them as 1 while labels and colour tables are counted singly.
        for (const double v : text.Ranges) {
            uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            le::Append(doubles, bits, 8);
        }
        add(doubles);
    }
    for (const std::vector<uint8_t>& lut : text.Luts) add(lut);
    return block;
}

namespace {

// A colour table from black to the colour, as ImageJ keeps a channel's colour.
std::vector<uint8_t> LutTo(const std::string& hex)
{
    // std::stoul throws on text that is not a number, so the caller passes a colour only after
    // checking that ColourHex gave one for every channel.
    const unsigned long rgb = std::stoul(hex, nullptr, 16);
    std::vector<uint8_t> lut(768);
    for (int part = 0; part < 3; ++part) {
        const unsigned top = unsigned(rgb >> (8 * (2 - part))) & 0xFFu;
        // The table holds 256 red values, then 256 green, then 256 blue. The last entry of each
        // part is 255 * top / 255, exactly the colour's own value, which lets ColourOfLut recover
        // the colour. With top 128, entry 127 is 63 and entry 255 is 128.
        for (unsigned i = 0; i < 256; ++i) lut[std::size_t(part * 256) + i] = uint8_t(i * top / 255);
    }
    return lut;
}

// The colour a table rises to: its last entry.
std::string ColourOfLut(const std::vector<uint8_t>& lut)
{
    // Indexes 255, 511 and 767 are the last entries of the three parts, so only a table of exactly
    // 768 bytes can be read this way; another size gives an empty colour.
    if (lut.size() != 768) return {};
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", lut[255], lut[511], lut[767]);
    return hex;
}

} // namespace

// Labels get one entry per plane, in the order of m.Planes, because TakeChannelLabels matches them
// to planes by index. A plane whose place and time are unknown still gets its label but no Info
// line.
ImageJMetadataBlock ImageJMetadataOf(const ImageMetadata& m)
{
    const auto number = [](double v) { return QString::number(v, 'g', 12).toStdString(); };
    std::string info;
    for (const std::string& line : MetadataPropertyLines(m)) info += line + "\n";
    std::vector<std::string> labels;
    for (const ImagePlane& p : m.Planes) {
        const std::size_t c = std::size_t(p.TheC);
        labels.push_back(c < m.Channels.size() ? m.Channels[c].Name : UnnamedChannel(int(c)));
        if (!p.PlaceAndTimeKnown) continue;
        // TakePlaneLine parses this line with a fixed sscanf pattern, including the optional stage
        // part after the time. A change of wording, order or unit here has to be made there too.
        info += "Plane C" + std::to_string(p.TheC) + " Z" + std::to_string(p.TheZ) + " T" + std::to_string(p.TheT) +
                ": Z " + number(p.PositionZMicrons) + " um, time " + number(p.DeltaTSeconds) + " s";
        if (p.StageXYKnown)
            info += ", stage X " + number(p.PositionXMicrons) + " um, Y " + number(p.PositionYMicrons) + " um";
        info += "\n";
    }
    ImageJPageText text;
    text.Info = info;
    text.Labels = labels;
    // Ranges and colour tables carry no channel number, only their position. One missing channel
    // would shift all later ones, so they are written for every channel or not at all.
    const bool ranged = !m.Channels.empty() && std::all_of(m.Channels.begin(), m.Channels.end(),
                                                           [](const ImageChannel& c) { return c.HasDisplayRange; });
    const bool coloured = !m.Channels.empty() && std::all_of(m.Channels.begin(), m.Channels.end(), [](const ImageChannel& c) {
        return !ColourHex(c.Colour).empty();
    });
    for (const ImageChannel& c : m.Channels) {
        if (ranged) text.Ranges.insert(text.Ranges.end(), {c.DisplayMin, c.DisplayMax});
        if (coloured) text.Luts.push_back(LutTo(ColourHex(c.Colour)));
    }
    return ImageJMetadata(text);
}

// The four value fields are cleared first, but a false return can leave in them the entries read
// before the fault. Present and Damage are not touched here.
bool ParseImageJMetadata(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& counts,
                         ImageJPageText& text)
{
    text.Info.clear();
    text.Labels.clear();
    text.Ranges.clear();
    text.Luts.clear();
    // A valid header is 4 bytes of magic plus 8 for each type, so its length is 12, 20, 28 and so
    // on, each leaving 4 when divided by 8.
    if (counts.empty() || counts[0] < 12 || counts[0] % 8 != 4 || bytes.size() < counts[0]) return false;
    if (le::Get(bytes.data(), 4) != kImageJMagic) return false;
    // The two move together: `entry` indexes the length of the next value and `at` its first byte.
    // Counts[0] is the header, hence the start at 1.
    std::size_t entry = 1, at = counts[0];
    for (std::size_t h = 4; h + 8 <= counts[0]; h += 8) {
        const uint64_t type = le::Get(bytes.data() + h, 4), entries = le::Get(bytes.data() + h + 4, 4);
        for (uint64_t n = 0; n < entries; ++n, ++entry) {
            // `at` never passes the end of bytes, because each step is checked here first, so the
            // subtraction cannot wrap. A huge entry count in the header is harmless to the loop,
            // which stops once the lengths run out.
            if (entry >= counts.size() || counts[entry] > bytes.size() - at) return false;
            const uint8_t* value = bytes.data() + at;
            if (type == kInfoType) text.Info = FromUtf16(value, counts[entry]);
            if (type == kLabelsType) text.Labels.push_back(FromUtf16(value, counts[entry]));
            if (type == kRangesType)
                for (std::size_t k = 0; k + 8 <= counts[entry]; k += 8) {
                    const uint64_t bits = le::Get(value + k, 8);
                    double v = 0;
                    std::memcpy(&v, &bits, sizeof v);
                    text.Ranges.push_back(v);
                }
            if (type == kLutsType) text.Luts.emplace_back(value, value + counts[entry]);
            // Done for unknown types as well, so that their values are stepped over and the next
            // type starts at the right byte.
            at += counts[entry];
        }
    }
    return true;
}

namespace {

void NoteIgnoredPart(std::string& ignored, const std::string& what)
{
    ignored += (ignored.empty() ? "" : "; ") + what;
}

// Each channel is named by the label of its first page; the later pages of a
// channel are expected to repeat it.
void TakeChannelLabels(const std::vector<std::string>& labels, ImageMetadata& m, std::string& ignored)
{
    if (labels.empty()) return;
    // A wrong number of labels is only noted; the labels that do have a plane are still used
    // below.
    if (labels.size() != m.Planes.size())
        NoteIgnoredPart(ignored, std::to_string(labels.size()) + " page labels for " +
                                     std::to_string(m.Planes.size()) + " pages");
    std::vector<bool> named(m.Channels.size(), false);
    bool differ = false;
    for (std::size_t page = 0; page < labels.size() && page < m.Planes.size(); ++page) {
        const std::size_t c = std::size_t(m.Planes[page].TheC);
        // An empty label does not count as a name, so a channel takes its name from its first page
        // with a non-empty label.
        if (labels[page].empty() || c >= m.Channels.size()) continue;
        if (!named[c]) {
            m.Channels[c].Name = labels[page];
            named[c] = true;
        } else if (m.Channels[c].Name != labels[page]) {
            differ = true;
        }
    }
    if (differ) NoteIgnoredPart(ignored, "page labels that differ within a channel (each is named by its first page)");
}

// Each channel's display range and colour, when the file gives one for every channel.
void TakeChannelDisplay(const ImageJPageText& text, ImageMetadata& m, std::string& ignored)
{
    const std::size_t channels = m.Channels.size();
    if (!text.Ranges.empty() && text.Ranges.size() != 2 * channels)
        NoteIgnoredPart(ignored, std::to_string(text.Ranges.size()) + " display range values for " +
                                     std::to_string(channels) + " channel(s)");
    if (!text.Luts.empty() && text.Luts.size() != channels)
        NoteIgnoredPart(ignored, std::to_string(text.Luts.size()) + " colour tables for " + std::to_string(channels) +
                                     " channel(s)");
    for (std::size_t c = 0; c < channels; ++c) {
        ImageChannel& channel = m.Channels[c];
        // Values come in pairs of minimum and maximum by channel: channel 1 takes values 2 and 3.
        // With any other total the pairing is unknown and no channel gets a range.
        if (text.Ranges.size() == 2 * channels) {
            channel.HasDisplayRange = true;
            channel.DisplayMin = text.Ranges[2 * c];
            channel.DisplayMax = text.Ranges[2 * c + 1];
        }
        if (text.Luts.size() == channels) channel.Colour = ColourOfLut(text.Luts[c]);
    }
}

// A number as the writer puts it (C locale, whatever the process's).
bool InfoNumber(const std::string& text, double& value)
{
    bool ok = false;
    value = QString::fromStdString(text).toDouble(&ok);
    return ok && std::isfinite(value);
}

// One "Plane C0 Z1 T0: Z 2 um, time 0.4 s" line into the plane it names.
bool TakePlaneLine(const std::string& line, ImageMetadata& m, std::vector<bool>& placed)
{
    // sscanf counts five fields as soon as the time is read, even if the closing " s" is missing.
    // %n is reached only after that " s", so a `used` still at 0 shows an incomplete line.
    // Otherwise it marks where the stage part may begin.
    int c = -1, z = -1, t = -1, used = 0;
    // The numbers are read as text and converted by InfoNumber, as sscanf's own conversion would
    // follow the process's locale. The width of 63 leaves room for the terminator.
    char zText[64] = {}, timeText[64] = {};
    if (std::sscanf(line.c_str(), "Plane C%d Z%d T%d: Z %63s um, time %63s s%n", &c, &z, &t, zText, timeText, &used) !=
            5 ||
        used == 0)
        return false;
    double zMicrons = 0, seconds = 0;
    if (!InfoNumber(zText, zMicrons) || !InfoNumber(timeText, seconds)) return false;
    char xText[64] = {}, yText[64] = {};
    double xMicrons = 0, yMicrons = 0;
    // The stage part is optional: without it the line is still taken, with StageXYKnown false.
    const bool staged = std::sscanf(line.c_str() + used, ", stage X %63s um, Y %63s um", xText, yText) == 2 &&
                        InfoNumber(xText, xMicrons) && InfoNumber(yText, yMicrons);
    for (std::size_t k = 0; k < m.Planes.size(); ++k) {
        ImagePlane& p = m.Planes[k];
        if (p.TheC != c || p.TheZ != z || p.TheT != t) continue;
        if (placed[k]) return false; // a second line for one plane
        p.PositionZMicrons = zMicrons;
        p.DeltaTSeconds = seconds;
        p.PlaceAndTimeKnown = true;
        p.StageXYKnown = staged;
        p.PositionXMicrons = xMicrons;
        p.PositionYMicrons = yMicrons;
        placed[k] = true;
        return true;
    }
    return false;
}

// Goes through Info once for the partial mark, the position and the plane lines. `placed` runs
// parallel to m.Planes and serves both to refuse a repeated plane and, for a partial dataset, to
// tell which planes were acquired.
void TakePlaneLines(const std::string& info, ImageMetadata& m, std::string& ignored)
{
    std::istringstream lines(info);
    std::string line;
    std::vector<bool> placed(m.Planes.size(), false);
    std::size_t taken = 0, refused = 0;
    while (std::getline(lines, line)) {
        if (line.rfind(kPartialLine, 0) == 0) m.Partial = true;
        if (line.rfind("Position: ", 0) == 0) {
            // The name starts after the 10 characters of "Position: " and ends before the first
            // comma, or at the end of the line if there is none.
            const int position = PositionOfName(line.substr(10, line.find(',') == std::string::npos
                                                                     ? std::string::npos
                                                                     : line.find(',') - 10));
            if (position >= 0) m.Position = position;
        }
        if (line.rfind("Plane C", 0) != 0) continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        TakePlaneLine(line, m, placed) ? ++taken : ++refused;
    }
    if (refused > 0)
        NoteIgnoredPart(ignored, std::to_string(refused) + " Info plane line(s) that name no plane of the pages or "
                                                              "cannot be read");
    // A dataset cut short places only the planes it took.
    if (m.Partial)
        for (std::size_t k = 0; k < m.Planes.size(); ++k) m.Planes[k].Acquired = placed[k];
    // Info without any plane lines is no mismatch and draws no note; neither does a partial
    // dataset, where gaps are expected.
    if (taken > 0 && taken < m.Planes.size() && !m.Partial)
        NoteIgnoredPart(ignored, "Info places only " + std::to_string(taken) + " of " +
                                     std::to_string(m.Planes.size()) + " planes");
}

// "detector PMT0 at 1.5 V control, input range 10 V, ..." of a "Channel NAME:" line.
void TakeChannelLine(const std::string& name, const std::string& details, ImageMetadata& m)
{
    for (ImageChannel& channel : m.Channels) {
        if (channel.Name != name) continue;
        char detector[64] = {}, control[64] = {};
        // The detector is set only if its voltage can be read too. %63s stops at a blank, so the
        // detector's name has to be a single word to match.
        if (std::sscanf(details.c_str(), "detector %63s at %63s V control", detector, control) == 2 &&
            InfoNumber(control, channel.ControlVolts))
            channel.Detector = detector;
        const std::size_t range = details.find("input range ");
        char volts[64] = {};
        if (range != std::string::npos && std::sscanf(details.c_str() + range, "input range %63s V", volts) == 1)
            InfoNumber(volts, channel.InputRangeVolts);
        return;
    }
}

// The Info's other lines, as this program writes them ("Key: value"): the
// date, the program, the detectors, the time step, each channel's detector,
// and the record's fields as annotations. Lines the sizes, planes and pages
// already give are not taken twice; an Info another program wrote is left be.
void TakeInfoLines(const std::string& info, ImageMetadata& m)
{
    // Keys whose content is taken elsewhere or follows from other data; without this list they
    // would end up as annotations.
    static const std::string kDerived[] = {"Pixel size", "Z step", "Dimensions", "Channels", "Planes", "Position",
                                           "Partial", "Metadata ignored", "Frames", "Axes and units"};
    // A "Dimensions: " line, at the very start or after a line break, is the sign by which this
    // program's own Info is recognised.
    if (info.find("\nDimensions: ") == std::string::npos && info.rfind("Dimensions: ", 0) != 0) return;
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0 || line.rfind("Plane C", 0) == 0) continue;
        // Split at the first ": ", so a value may contain further ones: "Note: a: b" gives the key
        // "Note" and the value "a: b".
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (std::find(std::begin(kDerived), std::end(kDerived), key) != std::end(kDerived)) continue;
        double number = 0;
        char seconds[64] = {};
        if (key == "Acquired") {
            m.AcquisitionDate = value;
        } else if (key == "Written by") {
            m.Creator = value;
        } else if (key == "Detectors") {
            m.Detectors.clear();
            // After the last name `comma` equals the size, so `at` lands two past it and the loop
            // ends. "PMT0, PMT1" has 10 characters: the names start at 0 and 6, then `at` becomes
            // 12.
            for (std::size_t at = 0; at <= value.size();) {
                const std::size_t comma = std::min(value.find(", ", at), value.size());
                m.Detectors.push_back(value.substr(at, comma - at));
                at = comma + 2;
            }
        } else if (key == "Time step") {
            // A time step the metadata already hold wins over the one in Info.
            if (m.TimeIncrementSeconds <= 0 && std::sscanf(value.c_str(), "%63s s", seconds) == 1 &&
                InfoNumber(seconds, number) && number > 0)
                m.TimeIncrementSeconds = number;
        } else if (key.rfind("Channel ", 0) == 0) {
            TakeChannelLine(key.substr(8), value, m);
        } else {
            m.Annotations.emplace_back(key, value);
        }
    }
}

} // namespace

// Planes and channels of m must be filled beforehand, as the text is only matched against them.
// Labels come before the Info lines because TakeChannelLine finds a channel by the name the labels
// may just have given it. The Z step is signed last, after TakePlaneLines has set the plane
// positions.
void TakeImageJPageText(const ImageJPageText& text, ImageMetadata& m, std::string& ignored)
{
    if (!text.Present) return;
    if (!text.Damage.empty()) NoteIgnoredPart(ignored, text.Damage);
    TakeChannelLabels(text.Labels, m, ignored);
    TakeChannelDisplay(text, m, ignored);
    TakePlaneLines(text.Info, m, ignored);
    TakeInfoLines(text.Info, m);
    SignZStepByPlanes(m); // ImageJ's spacing is a size
}

} // namespace kestrava
