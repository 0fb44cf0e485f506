// The OME-XML document of one OME-TIFF file.
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "files/OmeXml.h"

namespace kestrava {

namespace {

const QString kNamespace = QStringLiteral("http://www.openmicroscopy.org/Schemas/OME/2016-06");
// Built from the same code point that MicronsPer compares with, so lengths written here are read
// back as micrometres.
const QString kMicrometre = QString(QChar(0x00B5)) + QStringLiteral("m");

QString Text(const std::string& s) { return QString::fromStdString(s); }
// Seventeen significant digits bring a double back exactly when it is read, at the price of texts
// such as 0.10000000000000001 for 0.1.
QString XmlNumber(double v) { return QString::number(v, 'g', 17); }

// What OME has no field for of a channel, as the annotation the channel refers to.
std::vector<std::pair<std::string, std::string>> ChannelSettings(const ImageChannel& c)
{
    std::vector<std::pair<std::string, std::string>> notes;
    // Twelve digits keep the settings readable: 0.1 stays "0.1".
    const auto number = [](double v) { return QString::number(v, 'g', 12).toStdString(); };
    if (!c.Detector.empty()) notes.emplace_back(kChannelDetector, c.Detector);
    if (c.InputRangeVolts > 0) notes.emplace_back(kChannelInputRange, number(c.InputRangeVolts));
    // The control voltage goes with the detector and is written even when it is 0, whereas an
    // input range must be above 0 to count as known.
    if (!c.Detector.empty()) notes.emplace_back(kChannelControlVolts, number(c.ControlVolts));
    if (c.HasDisplayRange)
        notes.emplace_back(kChannelDisplayRange, number(c.DisplayMin) + "," + number(c.DisplayMax));
    return notes;
}

// Detectors are numbered by their place in the list. WriteChannels refers to them by the same
// numbers, so the two must change together.
void WriteInstrument(QXmlStreamWriter& xml, const ImageMetadata& m)
{
    xml.writeStartElement("Instrument");
    xml.writeAttribute("ID", "Instrument:0");
    for (size_t i = 0; i < m.Lasers.size(); ++i) {
        xml.writeStartElement("Laser");
        xml.writeAttribute("ID", QStringLiteral("LightSource:%1").arg(i));
        xml.writeAttribute("Model", Text(m.Lasers[i].first));
        xml.writeEndElement();
    }
    for (size_t i = 0; i < m.Detectors.size(); ++i) {
        xml.writeStartElement("Detector");
        xml.writeAttribute("ID", QStringLiteral("Detector:%1").arg(i));
        xml.writeAttribute("Model", Text(m.Detectors[i]));
        xml.writeAttribute("Type", "PMT");
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

void WritePixelSizes(QXmlStreamWriter& xml, const ImageMetadata& m)
{
    // An unknown size, 0 or less, is left out with its unit; the reader gives 0 for an absent
    // size, so unknown stays unknown.
    const auto size = [&](const char* axis, double value) {
        if (value <= 0) return;
        xml.writeAttribute(QStringLiteral("PhysicalSize%1").arg(axis), XmlNumber(value));
        xml.writeAttribute(QStringLiteral("PhysicalSize%1Unit").arg(axis), kMicrometre);
    };
    size("X", m.PhysicalSizeX);
    size("Y", m.PhysicalSizeY);
    size("Z", std::fabs(m.PhysicalSizeZ)); // a size: a downward step's planes say where they lie
    if (m.TimeIncrementSeconds > 0) {
        xml.writeAttribute("TimeIncrement", XmlNumber(m.TimeIncrementSeconds));
        xml.writeAttribute("TimeIncrementUnit", "s");
    }
}

// OME's colour: red, green, blue and alpha bytes as one signed 32-bit number.
QString OmeColour(const std::string& hex)
{
    // The colour moves up one byte to make room for a full alpha: FF0000 becomes FF0000FF, which
    // as a signed number is -16776961. The text must be hexadecimal, as stoul throws on anything
    // it cannot convert; WriteChannels passes only a non-empty result of ColourHex.
    const uint32_t rgba = (uint32_t(std::stoul(hex, nullptr, 16)) << 8) | 0xFFu;
    return QString::number(int32_t(rgba));
}

void WriteChannels(QXmlStreamWriter& xml, const ImageMetadata& m)
{
    for (size_t c = 0; c < m.Channels.size(); ++c) {
        const ImageChannel& channel = m.Channels[c];
        xml.writeStartElement("Channel");
        xml.writeAttribute("ID", QStringLiteral("Channel:0:%1").arg(c));
        xml.writeAttribute("Name", Text(channel.Name));
        xml.writeAttribute("SamplesPerPixel", "1");
        if (!ColourHex(channel.Colour).empty()) xml.writeAttribute("Color", OmeColour(ColourHex(channel.Colour)));
        // Detector c is taken to be the one of channel c; channels beyond the list get no settings
        // element, as the reference would lead nowhere.
        if (c < m.Detectors.size()) {
            xml.writeStartElement("DetectorSettings");
            xml.writeAttribute("ID", QStringLiteral("Detector:%1").arg(c));
            xml.writeEndElement();
        }
        // The same test as in WriteAnnotations, so that each reference written here has its
        // annotation. The reader needs the reference to come first, as it ties the annotation's ID
        // to the channel.
        if (!ChannelSettings(channel).empty()) {
            xml.writeEmptyElement("AnnotationRef");
            xml.writeAttribute("ID", QStringLiteral("Annotation:Channel:%1").arg(c));
        }
        xml.writeEndElement();
    }
}

// Every page is mapped to its plane; a Plane element tells where and when a
// page was taken, and only when the source said so.
void WritePlanes(QXmlStreamWriter& xml, const ImageMetadata& m)
{
    // Without a list of planes the pages are taken to lie in the declared dimension order.
    const std::vector<ImagePlane> pages = m.Planes.empty() ? PlanesInOrder(m, m.DimensionOrder) : m.Planes;
    const bool spread = !m.Files.empty();
    for (size_t k = 0; k < pages.size(); ++k) {
        const ImagePlane& p = pages[k];
        xml.writeStartElement("TiffData");
        // In a set the page number counts within the plane's own file; in a single file it is the
        // place in the list. The first plane of a second file thus has IFD 0, however many planes
        // come before it.
        xml.writeAttribute("IFD", QString::number(spread ? std::size_t(p.Ifd) : k));
        xml.writeAttribute("FirstZ", QString::number(p.TheZ));
        xml.writeAttribute("FirstC", QString::number(p.TheC));
        xml.writeAttribute("FirstT", QString::number(p.TheT));
        xml.writeAttribute("PlaneCount", "1");
        // A plane whose file number is not in the list gets no UUID, which readers take as a page
        // of this file.
        if (spread && std::size_t(p.File) < m.Files.size()) {
            xml.writeStartElement("UUID");
            xml.writeAttribute("FileName", Text(m.Files[std::size_t(p.File)].Name));
            xml.writeCharacters(Text(m.Files[std::size_t(p.File)].Uuid));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    // Goes through the given planes, not the generated ones, which carry no place or time. It is a
    // loop of its own because the schema puts the Plane elements after the last TiffData.
    for (const ImagePlane& p : m.Planes) {
        if (!p.PlaceAndTimeKnown) continue;
        xml.writeStartElement("Plane");
        xml.writeAttribute("TheZ", QString::number(p.TheZ));
        xml.writeAttribute("TheC", QString::number(p.TheC));
        xml.writeAttribute("TheT", QString::number(p.TheT));
        xml.writeAttribute("DeltaT", XmlNumber(p.DeltaTSeconds));
        xml.writeAttribute("DeltaTUnit", "s");
        // Both coordinates or neither, matching the reader, which ignores one without the other.
        if (p.StageXYKnown) {
            xml.writeAttribute("PositionX", XmlNumber(p.PositionXMicrons));
            xml.writeAttribute("PositionXUnit", kMicrometre);
            xml.writeAttribute("PositionY", XmlNumber(p.PositionYMicrons));
            xml.writeAttribute("PositionYUnit", kMicrometre);
        }
        xml.writeAttribute("PositionZ", XmlNumber(p.PositionZMicrons));
        xml.writeAttribute("PositionZUnit", kMicrometre);
        xml.writeEndElement();
    }
}

// The stage position the image was taken at: named by its place in the
// experiment, and where the stage stood for its first plane, when known.
void WriteStageLabel(QXmlStreamWriter& xml, const ImageMetadata& m)
{
    const auto placed = std::find_if(m.Planes.begin(), m.Planes.end(),
                                     [](const ImagePlane& p) { return p.StageXYKnown && p.PlaceAndTimeKnown; });
    // At position 0 with no known coordinates there is nothing to tell, so the label is left out.
    if (placed == m.Planes.end() && m.Position == 0) return;
    xml.writeEmptyElement("StageLabel");
    xml.writeAttribute("Name", Text(PositionName(m.Position)));
    // The empty element needs no closing call, so returning here leaves a complete label with a
    // name alone.
    if (placed == m.Planes.end()) return;
    const auto coordinate = [&](const char* axis, double value) {
        xml.writeAttribute(axis, XmlNumber(value));
        xml.writeAttribute(QStringLiteral("%1Unit").arg(axis), kMicrometre);
    };
    coordinate("X", placed->PositionXMicrons);
    coordinate("Y", placed->PositionYMicrons);
    coordinate("Z", placed->PositionZMicrons);
}

// The annotations, and the mark of a dataset cut short.
std::vector<std::pair<std::string, std::string>> AnnotationsOf(const ImageMetadata& m)
{
    // A copy, so that the mark can be added without changing the metadata.
    std::vector<std::pair<std::string, std::string>> notes = m.Annotations;
    // Read turns this entry back into the Partial flag and does not list it among the annotations.
    if (m.Partial) notes.emplace_back(kPartialAnnotation, "true");
    return notes;
}

// The order the pages are in, which readers take to lay them out.
QString DimensionOrderOf(const ImageMetadata& m)
{
    // The order found from the planes themselves goes before the declared one; an empty answer
    // falls back to the declared order, and an invalid one of those to XYZCT.
    const std::string planes = OrderOfPlanes(m);
    if (!planes.empty()) return Text(planes);
    return IsDimensionOrder(m.DimensionOrder) ? Text(m.DimensionOrder) : QStringLiteral("XYZCT");
}

// The calls follow the schema's sequence of child elements, so they cannot be reordered freely.
void WriteImage(QXmlStreamWriter& xml, const ImageMetadata& m)
{
    xml.writeStartElement("Image");
    xml.writeAttribute("ID", "Image:0");
    if (!m.Name.empty()) xml.writeAttribute("Name", Text(m.Name));
    if (!m.AcquisitionDate.empty()) xml.writeTextElement("AcquisitionDate", Text(m.AcquisitionDate));
    xml.writeEmptyElement("InstrumentRef");
    xml.writeAttribute("ID", "Instrument:0");
    WriteStageLabel(xml, m);
    xml.writeStartElement("Pixels");
    xml.writeAttribute("ID", "Pixels:0");
    xml.writeAttribute("DimensionOrder", DimensionOrderOf(m));
    xml.writeAttribute("Type", "uint16");
    xml.writeAttribute("SignificantBits", "16");
    xml.writeAttribute("BigEndian", "false");
    xml.writeAttribute("Interleaved", "false");
    for (const auto& [axis, size] :
         {std::pair{"X", m.SizeX}, {"Y", m.SizeY}, {"Z", m.SizeZ}, {"C", m.SizeC}, {"T", m.SizeT}})
        xml.writeAttribute(QStringLiteral("Size%1").arg(axis), QString::number(size));
    // Adds attributes to the open Pixels element, so it must run before WriteChannels starts a
    // child; the stream writer takes attributes only right after a start tag.
    WritePixelSizes(xml, m);
    WriteChannels(xml, m);
    WritePlanes(xml, m);
    xml.writeEndElement(); // Pixels
    // The schema's sequence puts the references to annotations after the pixels.
    if (!AnnotationsOf(m).empty()) {
        // Refers to the annotation that WriteAnnotations writes under the same ID and the same
        // condition.
        xml.writeEmptyElement("AnnotationRef");
        xml.writeAttribute("ID", "Annotation:0");
    }
    xml.writeEndElement(); // Image
}

void WriteMapAnnotation(QXmlStreamWriter& xml, const QString& id, const char* space,
                        const std::vector<std::pair<std::string, std::string>>& notes)
{
    xml.writeStartElement("MapAnnotation");
    xml.writeAttribute("ID", id);
    xml.writeAttribute("Namespace", space);
    xml.writeStartElement("Value");
    // Entries keep their order and repeated keys are all written, as the pairs are a list and not
    // a map.
    for (const auto& [key, value] : notes) {
        xml.writeStartElement("M");
        xml.writeAttribute("K", Text(key));
        xml.writeCharacters(Text(value));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
}

// The acquisition's record, then each channel's settings.
void WriteAnnotations(QXmlStreamWriter& xml, const ImageMetadata& m)
{
    const auto notes = AnnotationsOf(m);
    const bool anyChannel = std::any_of(m.Channels.begin(), m.Channels.end(),
                                        [](const ImageChannel& c) { return !ChannelSettings(c).empty(); });
    // With nothing to record the element is left out rather than written empty.
    if (notes.empty() && !anyChannel) return;
    xml.writeStartElement("StructuredAnnotations");
    // This ID is fixed, and the channels' IDs carry a prefix of their own, so the two kinds cannot
    // clash.
    if (!notes.empty()) WriteMapAnnotation(xml, "Annotation:0", kAcquisitionNamespace, notes);
    for (std::size_t c = 0; c < m.Channels.size(); ++c)
        if (!ChannelSettings(m.Channels[c]).empty())
            WriteMapAnnotation(xml, QStringLiteral("Annotation:Channel:%1").arg(c), kChannelNamespace,
                               ChannelSettings(m.Channels[c]));
    xml.writeEndElement();
}

} // namespace

std::string OmeXmlDocument(const ImageMetadata& metadata)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Namespaces declared before the first start tag are attached to the element that follows,
    // here the root.
    xml.writeDefaultNamespace(kNamespace);
    xml.writeNamespace("http://www.w3.org/2001/XMLSchema-instance", "xsi");
    xml.writeStartElement(kNamespace, "OME");
    xml.writeAttribute("http://www.w3.org/2001/XMLSchema-instance", "schemaLocation",
                       kNamespace + " " + kNamespace + "/ome.xsd");
    if (!metadata.Creator.empty()) xml.writeAttribute("Creator", Text(metadata.Creator));
    // The file's own UUID is written only when the metadata lists files. Readers compare it with
    // the UUIDs in the TiffData to tell this file's pages from those of the others.
    if (std::size_t(metadata.OwnFile) < metadata.Files.size())
        xml.writeAttribute("UUID", Text(metadata.Files[std::size_t(metadata.OwnFile)].Uuid));
    // Instrument comes before Image, which refers to it, and the annotations come last; the reader
    // in turn relies on meeting the channels before their annotations.
    WriteInstrument(xml, metadata);
    WriteImage(xml, metadata);
    WriteAnnotations(xml, metadata);
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes.toStdString();
}

} // namespace kestrava
