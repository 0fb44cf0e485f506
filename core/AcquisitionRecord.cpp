/*
 * Turns an acquisition record into compact JSON text and back, and tells from its scan mode what
 * an image row and a section stand for. Plain numbers and texts go through two shared field lists
 * that both directions walk, while counts, flags and lists are written and read one by one. A
 * field added outside the shared lists must therefore be added to both the encoder and the
 * decoder. Reading is lenient: what is missing from the text keeps its default.
 */
#include "core/AcquisitionRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/ScanModes.h"

// A mode name that is not known, as a record from elsewhere may carry, is taken to have rows along
// y.
std::string AcquisitionRecord::RowAxis() const
{
    const ScanModeTraits* mode = ScanModeNamed(Mode);
    return mode ? mode->RowAxis : "y";
}

// An unknown mode counts as one section per frame, in line with the y rows that RowAxis assumes
// for it.
bool AcquisitionRecord::SectionsAreDepths() const
{
    const ScanModeTraits* mode = ScanModeNamed(Mode);
    return !mode || mode->SectionPerFrame;
}

// The unit follows the axis: seconds for "t", microns for "z" and for everything else. With a line
// time of 0.002 s, a mode whose rows run along t gives 0.002, whatever the pixel size is.
double AcquisitionRecord::RowStep() const
{
    const std::string axis = RowAxis();
    if (axis == "t") return LineSeconds;
    if (axis == "z") return ZStepMicrons;
    return PixelSizeYMicrons;
}

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The record's fields by name, so encoding and decoding cannot disagree.
template <typename Record, typename Visit>
void ForEachNumber(Record& r, Visit visit)
{
    // Record is deduced as const when encoding and as mutable when decoding, where the visitor
    // takes a double&, so every field listed here must be a double. The keys are the stored
    // format: if one is renamed, texts written earlier lose that value and fall back to its
    // default.
    visit("pixelSizeX", r.PixelSizeXMicrons);
    visit("pixelSizeY", r.PixelSizeYMicrons);
    visit("zStep", r.ZStepMicrons);
    visit("zPosition", r.ZPositionMicrons);
    visit("areaLeft", r.AreaLeft);
    visit("areaTop", r.AreaTop);
    visit("areaRight", r.AreaRight);
    visit("areaBottom", r.AreaBottom);
    visit("secondsSinceStart", r.SecondsSinceStart);
    visit("pixelDwell", r.PixelDwellSeconds);
    visit("lineTime", r.LineSeconds);
    visit("frameTime", r.FrameSeconds);
    visit("phaseDelay", r.PhaseDelaySeconds);
    visit("phaseDelayMatch", r.PhaseDelayMatch);
    visit("boardSamplesSinceTrigger", r.BoardSamplesSinceTrigger);
    visit("boardSamplesPerFrame", r.BoardSamplesPerFrame);
    visit("boardSamplesPerLine", r.BoardSamplesPerLine);
    visit("rowLineStep", r.RowLineStep);
}

// The same scheme for texts: the decoder's visitor takes a std::string&, so only std::string
// fields fit here.
template <typename Record, typename Visit>
void ForEachText(Record& r, Visit visit)
{
    visit("startTime", r.StartTime);
    visit("mode", r.Mode);
    visit("program", r.ProgramName);
    visit("version", r.ProgramVersion);
    visit("board", r.BoardProductType);
    visit("startTrigger", r.StartTrigger);
}

QJsonArray NumberArray(const std::vector<double>& numbers)
{
    QJsonArray array;
    for (const double n : numbers) array.append(n);
    return array;
}

// A value that is missing or is no array gives an empty list, and an entry that is no number
// becomes 0.
std::vector<double> Numbers(const QJsonValue& value)
{
    std::vector<double> numbers;
    for (const QJsonValue& n : value.toArray()) numbers.push_back(n.toDouble());
    return numbers;
}

} // namespace

std::string EncodeAcquisitionRecord(const AcquisitionRecord& record)
{
    QJsonObject o;
    // JSON has no infinity or NaN, so Qt writes such a number as null, and the decoder then keeps
    // the field's default.
    ForEachNumber(record, [&](const char* key, double v) { o[key] = v; });
    ForEachText(record, [&](const char* key, const std::string& v) { o[key] = Text(v); });
    o["zoomLevel"] = record.ZoomLevel;
    o["averages"] = record.Averages;
    o["bidirectional"] = record.Bidirectional;
    QJsonArray channels;
    for (const ChannelRecord& c : record.Channels)
        channels.append(QJsonObject{{"name", Text(c.Name)},
                                    {"inputRange", c.InputRangeVolts},
                                    {"gainIndex", c.GainIndex},
                                    {"controlVolts", c.ControlVolts}});
    o["channels"] = channels;
    QJsonArray lasers;
    for (const LaserRecord& l : record.Lasers)
        lasers.append(QJsonObject{{"name", Text(l.Name)}, {"intensity", l.IntensityPercent}});
    o["lasers"] = lasers;
    // Events are written only together with their lines: a record without auxiliary lines leaves
    // out both keys, and both lists come back empty.
    if (!record.AuxLines.empty()) {
        QJsonArray lines, events;
        for (const int line : record.AuxLines) lines.append(line);
        for (const AuxEventRecord& e : record.AuxEvents)
            events.append(QJsonObject{{"frame", e.Frame}, {"sample", e.Sample}, {"line", e.Line}, {"rising", e.Rising}});
        o["auxLines"] = lines;
        o["auxEvents"] = events;
    }
    // The path's points decide for both lists, so column places without any points are not stored.
    if (!record.PathPoints.empty()) {
        o["pathPoints"] = NumberArray(record.PathPoints);
        o["columnPlaces"] = NumberArray(record.ColumnPlaces);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Fails only when the text is not valid JSON or its top level is not an object, and then leaves
// the caller's record untouched. Missing keys are no failure.
bool DecodeAcquisitionRecord(const std::string& text, AcquisitionRecord& record)
{
    QJsonParseError problem;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &problem);
    if (problem.error != QJsonParseError::NoError || !document.isObject()) return false;
    const QJsonObject o = document.object();
    AcquisitionRecord r;
    // Each field is passed as its own fallback, so a missing key or a value of another type leaves
    // the default of a fresh record. The object is const, so looking up a missing key does not
    // insert it.
    ForEachNumber(r, [&](const char* key, double& v) { v = o[key].toDouble(v); });
    ForEachText(r, [&](const char* key, std::string& v) { v = o[key].toString(Text(v)).toStdString(); });
    // Qt returns the fallback for a number that is not whole as well: a zoom level of 2.5 in the
    // text leaves the default.
    r.ZoomLevel = o["zoomLevel"].toInt(r.ZoomLevel);
    r.Averages = o["averages"].toInt(r.Averages);
    r.Bidirectional = o["bidirectional"].toBool(r.Bidirectional);
    for (const QJsonValue& value : o["channels"].toArray()) {
        const QJsonObject c = value.toObject();
        // The values fill the record by position, so their order here must follow the order in
        // which ChannelRecord declares its members. Missing ones become 0 or an empty text. The
        // lasers and auxiliary events below are filled the same way.
        r.Channels.push_back({c["name"].toString().toStdString(), c["inputRange"].toDouble(), c["gainIndex"].toInt(),
                              c["controlVolts"].toDouble()});
    }
    for (const QJsonValue& value : o["lasers"].toArray()) {
        const QJsonObject l = value.toObject();
        r.Lasers.push_back({l["name"].toString().toStdString(), l["intensity"].toDouble()});
    }
    // A key the encoder left out reads as an empty array, so the loop does not run and the list
    // stays empty.
    for (const QJsonValue& line : o["auxLines"].toArray()) r.AuxLines.push_back(line.toInt());
    for (const QJsonValue& value : o["auxEvents"].toArray()) {
        const QJsonObject e = value.toObject();
        r.AuxEvents.push_back({e["frame"].toInt(), e["sample"].toDouble(), e["line"].toInt(), e["rising"].toBool()});
    }
    r.PathPoints = Numbers(o["pathPoints"]);
    r.ColumnPlaces = Numbers(o["columnPlaces"]);
    // Replaces the caller's record as a whole, so nothing it held before mixes with what was read.
    record = std::move(r);
    return true;
}
