#include "core/RecordMetadata.h"

#include <QString>

#include <cmath>

using kestrava::ImageMetadata;

namespace {

// Twelve significant digits hide binary rounding noise, so 0.1 + 0.2 reads 0.3; the decimal
// separator is a point in every locale.
std::string Number(double v) { return QString::number(v, 'g', 12).toStdString(); }

// The record's fields under the names the record keeps them by everywhere
// (the raw section file, a store's attributes): the field's name with its
// unit, a channel's fields for the file's own channel.
void AddAnnotations(const AcquisitionRecord& r, int channel, ImageMetadata& m)
{
    auto add = [&](const std::string& key, const std::string& value) { m.Annotations.emplace_back(key, value); };
    add("Mode", r.Mode.empty() ? "unknown" : r.Mode);
    add("RowAxis", r.RowAxis());
    add("PixelDwellSeconds", Number(r.PixelDwellSeconds));
    add("LineSeconds", Number(r.LineSeconds));
    add("FrameSeconds", Number(r.FrameSeconds));
    add("Bidirectional", r.Bidirectional ? "true" : "false");
    add("PhaseDelaySeconds", Number(r.PhaseDelaySeconds));
    if (r.PhaseDelayMatch > 0) add("PhaseDelayMatch", Number(r.PhaseDelayMatch));
    add("ScanAreaMicrons",
        Number(r.AreaLeft) + "," + Number(r.AreaTop) + "," + Number(r.AreaRight) + "," + Number(r.AreaBottom));
    // Signed, where formats hold the step as a size: a downward XZ image has
    // one plane, whose place alone cannot say which way its rows go.
    if (r.RowAxis() != "t") add("ZStepMicrons", Number(r.ZStepMicrons));
    add("ZoomLevel", std::to_string(r.ZoomLevel));
    add("Averages", std::to_string(r.Averages));
    if (channel < static_cast<int>(r.Channels.size())) {
        const ChannelRecord& c = r.Channels[channel];
        add("InputRangeVolts", Number(c.InputRangeVolts));
        add("GainIndex", std::to_string(c.GainIndex));
        add("ControlVolts", Number(c.ControlVolts));
    }
    for (const LaserRecord& l : r.Lasers) add("Laser " + l.Name + " IntensityPercent", Number(l.IntensityPercent));
    if (!r.BoardProductType.empty()) add("BoardProductType", r.BoardProductType);
    if (!r.StartTime.empty()) add("StartTime", r.StartTime);
    // A path line scan's path and where each column lies: "x,y;x,y;..." in um.
    const auto places = [&](const std::vector<double>& xy) {
        std::string text;
        for (std::size_t i = 0; i + 1 < xy.size(); i += 2)
            text += (i > 0 ? ";" : "") + Number(xy[i]) + "," + Number(xy[i + 1]);
        return text;
    };
    if (!r.PathPoints.empty()) {
        add("PathPointsMicrons", places(r.PathPoints));
        add("ColumnPlacesMicrons", places(r.ColumnPlaces));
    }
}

// Each section's start in board samples since the start trigger, in section
// order ("unknown" where the board could not tell), and the frame and line
// periods that place every frame and line from it.
void AddTriggerAnnotations(const std::vector<AcquisitionRecord>& sections, ImageMetadata& m)
{
    if (sections.front().StartTrigger.empty()) return;
    std::string starts;
    for (const AcquisitionRecord& r : sections)
        starts += (starts.empty() ? "" : ",") +
                  (r.BoardSamplesSinceTrigger < 0 ? std::string("unknown") : Number(r.BoardSamplesSinceTrigger));
    const AcquisitionRecord& first = sections.front();
    m.Annotations.emplace_back("StartTrigger", first.StartTrigger);
    m.Annotations.emplace_back("SectionStartSamplesSinceTrigger", starts);
    // Every frame's and line's start follows from its section's.
    m.Annotations.emplace_back("SamplesPerFrame", Number(first.BoardSamplesPerFrame));
    m.Annotations.emplace_back("SamplesPerLine", Number(first.BoardSamplesPerLine));
    m.Annotations.emplace_back("RowLineStep", Number(first.RowLineStep));
}

// The auxiliary input lines and their edges, section by section: events as
// "section:frame:sample:line:rising|falling" separated by ";", the sample in
// board samples after its frame's start.
void AddAuxAnnotations(const std::vector<AcquisitionRecord>& sections, ImageMetadata& m)
{
    const AcquisitionRecord& first = sections.front();
    if (first.AuxLines.empty()) return;
    std::string lines, events;
    for (const int line : first.AuxLines) lines += (lines.empty() ? "" : ",") + std::to_string(line);
    for (std::size_t k = 0; k < sections.size(); ++k)
        for (const AuxEventRecord& e : sections[k].AuxEvents)
            events += (events.empty() ? "" : ";") + std::to_string(k) + ":" + std::to_string(e.Frame) + ":" +
                      Number(e.Sample) + ":" + std::to_string(e.Line) + ":" + (e.Rising ? "rising" : "falling");
    m.Annotations.emplace_back("AuxInputLines", lines);
    m.Annotations.emplace_back("AuxEvents", events);
}

std::string ChannelName(const AcquisitionRecord& r, int channel)
{
    return channel < static_cast<int>(r.Channels.size()) ? r.Channels[std::size_t(channel)].Name
                                                         : "PMT" + std::to_string(channel);
}

// A channel as the record has it: its detector (the PMT the channel is
// named after), the detector's control voltage and the board's input range.
kestrava::ImageChannel ChannelOf(const AcquisitionRecord& r, int channel)
{
    kestrava::ImageChannel c{.Name = ChannelName(r, channel)};
    c.Detector = c.Name;
    if (channel < static_cast<int>(r.Channels.size())) {
        c.ControlVolts = r.Channels[std::size_t(channel)].ControlVolts;
        c.InputRangeVolts = r.Channels[std::size_t(channel)].InputRangeVolts;
    }
    return c;
}

} // namespace

double RowMicrons(const AcquisitionRecord& record)
{
    const std::string axis = record.RowAxis();
    if (axis == "t") return 0.0;
    return axis == "z" ? std::fabs(record.ZStepMicrons) : record.PixelSizeYMicrons;
}

double RowSeconds(const AcquisitionRecord& record) { return record.RowAxis() == "t" ? record.LineSeconds : 0.0; }

ImageMetadata FileMetadata(const std::vector<AcquisitionRecord>& sections, int channel, int frameWidth, int frameHeight)
{
    ImageMetadata m;
    if (sections.empty()) return m;
    const AcquisitionRecord& first = sections.front();
    m.SizeX = frameWidth;
    m.SizeY = frameHeight;
    m.SizeZ = static_cast<int>(sections.size());
    m.PhysicalSizeX = first.PixelSizeXMicrons;
    m.PhysicalSizeY = RowMicrons(first);
    // A line scan's rows are time at one depth: it has no focus step.
    m.PhysicalSizeZ = first.RowAxis() == "t" ? 0.0 : first.ZStepMicrons;
    m.RowIntervalSeconds = RowSeconds(first);
    const std::string name = ChannelName(first, channel);
    m.Name = name;
    m.Channels.push_back(ChannelOf(first, channel));
    m.Detectors.push_back(name);
    for (const LaserRecord& l : first.Lasers) m.Lasers.emplace_back(l.Name, l.IntensityPercent);
    m.AcquisitionDate = first.StartTime;
    m.Creator = first.ProgramName + (first.ProgramVersion.empty() ? "" : " " + first.ProgramVersion);
    for (size_t k = 0; k < sections.size(); ++k)
        m.Planes.push_back({.TheZ = static_cast<int>(k),
                            .PositionZMicrons = sections[k].ZPositionMicrons,
                            .DeltaTSeconds = sections[k].SecondsSinceStart});
    AddAnnotations(first, channel, m);
    AddTriggerAnnotations(sections, m);
    AddAuxAnnotations(sections, m);
    return m;
}

ImageMetadata AcquisitionDataset(const std::vector<AcquisitionRecord>& sections, int channels, int ownChannel,
                                 int frameWidth, int frameHeight)
{
    ImageMetadata m = FileMetadata(sections, ownChannel, frameWidth, frameHeight);
    if (sections.empty()) return m;
    const AcquisitionRecord& first = sections.front();
    // The sections of a stack are its focus steps; those of any other scan
    // repeated are time points, their step the time between the first two.
    const bool sectionsAreTime = !first.SectionsAreDepths();
    const std::vector<kestrava::ImagePlane> ownPlanes = m.Planes;
    const int count = static_cast<int>(sections.size());
    m.SizeZ = sectionsAreTime ? 1 : count;
    m.SizeT = sectionsAreTime ? count : 1;
    if (sectionsAreTime && count > 1)
        m.TimeIncrementSeconds = sections[1].SecondsSinceStart - sections[0].SecondsSinceStart;
    m.OriginXMicrons = first.AreaLeft;
    m.OriginYMicrons = first.AreaTop;
    m.SizeC = channels;
    m.Channels.clear();
    m.Detectors.clear();
    m.Planes.clear();
    for (int c = 0; c < channels; ++c) {
        m.Channels.push_back(ChannelOf(first, c));
        m.Detectors.push_back(m.Channels.back().Name);
        for (kestrava::ImagePlane p : ownPlanes) {
            const int section = p.TheZ;
            p.TheC = c;
            p.TheZ = sectionsAreTime ? 0 : section;
            p.TheT = sectionsAreTime ? section : 0;
            p.File = c;
            p.Ifd = section;
            m.Planes.push_back(p);
        }
    }
    return m;
}

ImageMetadata ChannelFilesMetadata(const std::vector<AcquisitionRecord>& sections,
                                   const std::vector<kestrava::DatasetFile>& files, int ownChannel, int frameWidth,
                                   int frameHeight)
{
    ImageMetadata m = AcquisitionDataset(sections, static_cast<int>(files.size()), ownChannel, frameWidth, frameHeight);
    if (sections.empty()) return m;
    m.Files = files;
    m.OwnFile = ownChannel;
    return m;
}
