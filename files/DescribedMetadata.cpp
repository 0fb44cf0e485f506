// The metadata a TIFF file's own description carries (OME-XML, or the ImageJ
// hyperstack description): it overrides what the resolution tags say, since
// it holds more (Z step, channels, times) and in micrometres.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "files/ImageFile.h"
#include "files/OmeXml.h"

namespace kestrava {

namespace {

// Searching backwards from position 0 can match only at the start, so a long description is not
// scanned.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Six significant digits, without trailing zeros: 0.5 stays "0.5" and 0.123456789 becomes
// "0.123457".
std::string Number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// ImageJ's "key=value" lines: the counts and the calibration in micrometres.
bool ParseImageJDescription(const std::string& text, int pageWidth, int pageHeight, int pages, ImageMetadata& m,
                            bool& rowsAreTime, std::string& ignored)
{
    std::istringstream lines(text);
    std::string line;
    bool microns = false;
    rowsAreTime = false;
    m.SizeX = pageWidth;
    m.SizeY = pageHeight;
    m.SizeZ = m.SizeC = m.SizeT = 1;
    while (std::getline(lines, line)) {
        // A line is split at its first '=', so a value may itself contain one; lines without any
        // are passed over.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // The whole value must be a number: "12" passes, while "12abc" and an empty value do not.
        // NaN fails the comparisons, and the upper bound keeps each conversion to int below within
        // range.
        const bool isNumber = end != value.c_str() && *end == '\0' && number >= 0 && number < 1e9;
        if (key == "unit") microns = value == "micron" || value == "um" || value == "\xC2\xB5m";
        if (key == "yunit") rowsAreTime = value == "sec" || value == "s" || value == "second";
        // The two unit keys hold words, so they are read before this test.
        if (!isNumber) continue;
        if (key == "channels") m.SizeC = int(number);
        if (key == "slices") m.SizeZ = int(number);
        if (key == "frames") m.SizeT = int(number);
        if (key == "spacing") m.PhysicalSizeZ = number;
        if (key == "finterval") m.TimeIncrementSeconds = number;
    }
    // Done after the loop because "spacing" may stand before "unit" in the text. A step in another
    // unit is dropped rather than taken for micrometres.
    if (!microns) m.PhysicalSizeZ = 0.0;
    // Counts are believed only when they account for every page: 2 channels, 5 slices and 3 frames
    // need 30. With 29 pages the file is read as 29 sections of one channel, and `ignored` tells
    // the user why.
    if (1LL * m.SizeZ * m.SizeC * m.SizeT != pages) {
        ignored = "channels/slices/frames that do not make the file's " + std::to_string(pages) + " pages";
        m.SizeZ = pages;
        m.SizeC = m.SizeT = 1;
    }
    // Adds to the list, so the caller must pass metadata without channels, as
    // TakeDescribedMetadata does by resetting it first.
    for (int c = 0; c < m.SizeC; ++c) m.Channels.push_back({UnnamedChannel(c)});
    // ImageJ's pages: channel fastest, then slice, then frame.
    m.DimensionOrder = "XYCZT";
    m.Planes = PlanesInOrder(m, m.DimensionOrder);
    // Tells whether lengths are in micrometres, not whether parsing succeeded; the counts and
    // planes are filled in either way.
    return microns;
}

} // namespace

// Starts from empty metadata, so nothing of an earlier description survives. Text that begins with
// "ImageJ=" is read as key lines, and text with "<OME" anywhere in it as OME-XML; with neither,
// the resolutions stay as the tags gave them and no properties are added.
void TImageFile::TakeDescribedMetadata(const std::string& description, const ImageJPageText& imagejText)
{
    FHasMetadata = false;
    FMetadata = {};
    std::string ignored;
    const int width = int(FFrameWidth), height = int(FFrameHeight);
    if (StartsWith(description, "ImageJ=")) {
        bool rowsAreTime = false;
        const bool microns =
            ParseImageJDescription(description, width, height, FNumFrames, FMetadata, rowsAreTime, ignored);
        // ImageJ's tags give micrometres (or, for rows in time, seconds) per
        // pixel, with no unit, under "unit=micron".
        if (microns) {
            // These still hold the values of the resolution tags, so this must run before
            // ApplyDescribedSizes writes to them. When rows are lines in time, the Y value goes to
            // RowIntervalSeconds and no Y length is set.
            FMetadata.PhysicalSizeX = FXResolution;
            (rowsAreTime ? FMetadata.RowIntervalSeconds : FMetadata.PhysicalSizeY) = FYResolution;
        }
        // Runs after the parse, so the channels and planes are already laid out when the page text
        // is taken.
        TakeImageJPageText(imagejText, FMetadata, ignored);
        FHasMetadata = true;
    } else if (description.find("<OME") != std::string::npos) {
        FHasMetadata = ParseOmeXml(description, width, height, FNumFrames, FMetadata, ignored);
    }
    if (!FHasMetadata) return;
    ApplyDescribedSizes();
    AddMetadataProperties(ignored);
}

// Replaces a resolution only where the metadata has a value for it, so a description without, say,
// a Z step leaves the earlier one in place.
void TImageFile::ApplyDescribedSizes()
{
    if (!FHasMetadata) return;
    if (FMetadata.PhysicalSizeX > 0) {
        FXResolution = FMetadata.PhysicalSizeX;
        // Without a Y length the pixel is taken as square: X 0.2 gives Y 0.2.
        FYResolution = FMetadata.PhysicalSizeY > 0 ? FMetadata.PhysicalSizeY : FMetadata.PhysicalSizeX;
        FResolutionUnit = "um";
    }
    // A Z step may be negative, but the resolution is a plain distance: -0.5 gives 0.5 here, while
    // the metadata keeps its sign.
    if (FMetadata.PhysicalSizeZ != 0) FZResolution = std::fabs(FMetadata.PhysicalSizeZ);
    if (FMetadata.TimeIncrementSeconds > 0) FTResolution = FMetadata.TimeIncrementSeconds;
}

// Builds the readable lines shown as a file's properties. Apart from the dimensions, a line
// appears only when the metadata has something to say in it, so absent values are not shown as
// zeros.
std::vector<std::string> MetadataPropertyLines(const ImageMetadata& m)
{
    std::vector<std::string> lines;
    // A length is preferred, then a line time, then the plain statement that there is neither. The
    // text is used only if X has a size, as part of the same line.
    const std::string rows = m.PhysicalSizeY > 0        ? Number(m.PhysicalSizeY) + " um (Y)"
                             : m.RowIntervalSeconds > 0 ? Number(m.RowIntervalSeconds) + " s (Y, line time)"
                                                        : "no length (Y)";
    if (m.PhysicalSizeX > 0) lines.push_back("Pixel size: " + Number(m.PhysicalSizeX) + " um (X) x " + rows);
    if (m.PhysicalSizeZ != 0) lines.push_back("Z step: " + Number(m.PhysicalSizeZ) + " um");
    lines.push_back("Dimensions: " + std::to_string(m.SizeZ) + " Z, " + std::to_string(m.SizeC) + " channel(s), " +
                    std::to_string(m.SizeT) + " T");
    // Each axis with its unit and step, as a store lays the dataset out (when any has one).
    std::string axes;
    bool anyUnit = false;
    for (const DatasetAxis& axis : AxesOf(m)) {
        axes += (axes.empty() ? "" : ", ") + std::string(1, axis.Name) + " " + std::to_string(axis.Size);
        // Name and size are already added, so an axis without a unit or step still shows as, for
        // example, "c 2" between the others.
        if (axis.Unit.empty() || axis.Step == 0.0) continue;
        axes += " x " + Number(axis.Step) + " " + axis.Unit;
        anyUnit = true;
    }
    // Without a unit on at least one axis the text would only repeat the sizes in the dimensions
    // line.
    if (anyUnit) lines.push_back("Axes and units: " + axes);
    std::string channels;
    for (const ImageChannel& c : m.Channels) channels += (channels.empty() ? "" : ", ") + c.Name;
    if (!channels.empty()) lines.push_back("Channels: " + channels);
    for (const ImageChannel& c : m.Channels) {
        std::string details;
        const auto add = [&details](const std::string& part) { details += (details.empty() ? "" : ", ") + part; };
        if (!c.Detector.empty()) add("detector " + c.Detector + " at " + Number(c.ControlVolts) + " V control");
        if (c.InputRangeVolts > 0) add("input range " + Number(c.InputRangeVolts) + " V");
        if (!c.Colour.empty()) add("colour " + c.Colour);
        if (c.HasDisplayRange) add("display " + Number(c.DisplayMin) + " to " + Number(c.DisplayMax));
        // A channel with a name and nothing else gets no line here, as the list above already
        // names it.
        if (!details.empty()) lines.push_back("Channel " + c.Name + ": " + details);
    }
    // The first and last planes taken (a dataset cut short has planes that were not).
    const auto known = [](const ImagePlane& p) { return p.PlaceAndTimeKnown && p.Acquired; };
    const auto first = std::find_if(m.Planes.begin(), m.Planes.end(), known);
    // Searches from the back with the same test, so whenever `first` is found `last` is too, and
    // checking `first` alone is enough. With a single such plane both are that plane.
    const auto last = std::find_if(m.Planes.rbegin(), m.Planes.rend(), known);
    if (first != m.Planes.end())
        lines.push_back("Planes: Z " + Number(first->PositionZMicrons) + " to " + Number(last->PositionZMicrons) +
                        " um, times " + Number(first->DeltaTSeconds) + " to " + Number(last->DeltaTSeconds) + " s");
    if (m.TimeIncrementSeconds > 0) lines.push_back("Time step: " + Number(m.TimeIncrementSeconds) + " s");
    const auto staged = std::find_if(m.Planes.begin(), m.Planes.end(), [](const ImagePlane& p) {
        return p.StageXYKnown && p.PlaceAndTimeKnown;
    });
    // Position 0 without a known stage place gets no line; a known place is enough to show it, and
    // a later position is shown even without one.
    if (m.Position > 0 || staged != m.Planes.end())
        lines.push_back("Position: " + PositionName(m.Position) +
                        (staged == m.Planes.end() ? std::string()
                                                  : ", stage at X " + Number(staged->PositionXMicrons) + " um, Y " +
                                                        Number(staged->PositionYMicrons) + " um"));
    if (m.Partial) {
        // For a dataset cut short, Planes also holds the ones never taken: 10 taken of 12 reads
        // "10 of 12 planes taken".
        const auto taken = std::count_if(m.Planes.begin(), m.Planes.end(), [](const ImagePlane& p) { return p.Acquired; });
        lines.push_back(std::string(kPartialLine) + " cut short, " + std::to_string(taken) + " of " +
                        std::to_string(m.Planes.size()) + " planes taken");
    }
    if (!m.AcquisitionDate.empty()) lines.push_back("Acquired: " + m.AcquisitionDate);
    std::string detectors;
    for (const std::string& d : m.Detectors) detectors += (detectors.empty() ? "" : ", ") + d;
    if (!detectors.empty()) lines.push_back("Detectors: " + detectors);
    if (!m.Creator.empty()) lines.push_back("Written by: " + m.Creator);
    for (const auto& [key, value] : m.Annotations) lines.push_back(key + ": " + value);
    return lines;
}

// Appends to Properties without clearing it, so each call adds the lines again. The note on what
// was ignored follows the lines drawn from the metadata.
void TImageFile::AddMetadataProperties(const std::string& ignored)
{
    for (std::string& line : MetadataPropertyLines(FMetadata)) Properties.push_back(std::move(line));
    if (!ignored.empty()) Properties.push_back("Metadata ignored: " + ignored);
}

} // namespace kestrava
