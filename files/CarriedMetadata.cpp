#include "files/CarriedMetadata.h"

#include "files/OmeXml.h"

namespace kestrava {

namespace {

bool EndsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Micrometres per unit of a resolution unit text; 0 when it names no length.
double MicronsPerUnit(const std::string& unit)
{
    if (unit == "um") return 1.0;
    if (unit == "cm") return 1e4;
    if (unit == "inches") return 25400.0;
    return 0.0;
}

// The source's own description, or one made from its resolutions and frames.
ImageMetadata SourceMetadata(const TImageFile& from, double micronsPerUnit)
{
    if (from.HasMetadata()) return from.Metadata();
    ImageMetadata m;
    m.SizeX = int(from.FrameWidth());
    m.SizeY = int(from.FrameHeight());
    m.SizeZ = from.NumFrames();
    m.PhysicalSizeX = from.XResolution() * micronsPerUnit;
    m.PhysicalSizeY = from.YResolution() * micronsPerUnit;
    if (micronsPerUnit > 0 && from.ZResolution() != 1.0) m.PhysicalSizeZ = from.ZResolution();
    m.Channels = {{"channel 1"}};
    for (int k = 0; k < m.SizeZ; ++k) m.Planes.push_back({.TheZ = k});
    return m;
}

} // namespace

ImageMetadata SourceMetadata(const TImageFile& from)
{
    return SourceMetadata(from, MicronsPerUnit(from.ResolutionUnit()));
}

void CarryMetadata(const ImageMetadata& from, TImageFile& to, const std::string& targetName)
{
    const bool pic = to.FileType() == TFileType::PICFile;
    constexpr double kCentimetresPerMicron = 1e-4;
    if (from.PhysicalSizeX > 0) {
        to.SetResolutionUnit(pic ? "um" : "cm");
        to.SetXResolution(from.PhysicalSizeX * (pic ? 1.0 : kCentimetresPerMicron));
        to.SetYResolution(from.PhysicalSizeY * (pic ? 1.0 : kCentimetresPerMicron));
    }
    if (from.PhysicalSizeZ > 0) to.SetZResolution(from.PhysicalSizeZ);
    if (from.TimeIncrementSeconds > 0) to.SetTResolution(from.TimeIncrementSeconds);
    if (to.NumFrames() == 0 && to.FileType() == TFileType::TIFFile && EndsWith(targetName, ".ome.tif"))
        to.SetImageDescription(OmeXmlDocument(from));
}

void CarryMetadata(const TImageFile& from, TImageFile& to, const std::string& targetName)
{
    const double scale = MicronsPerUnit(from.ResolutionUnit());
    to.SetTResolution(from.TResolution());
    to.SetZResolution(from.ZResolution());
    if (scale == 0.0 || to.FileType() == TFileType::PICFile) {
        // PIC takes micrometres; a source without a length unit keeps its numbers.
        to.SetResolutionUnit(scale == 0.0 ? from.ResolutionUnit() : "um");
        to.SetXResolution(from.XResolution() * (scale == 0.0 ? 1.0 : scale));
        to.SetYResolution(from.YResolution() * (scale == 0.0 ? 1.0 : scale));
    } else {
        // TIFF tags in centimetres, which every reader turns back into micrometres.
        to.SetResolutionUnit("cm");
        to.SetXResolution(from.XResolution() * scale * 1e-4);
        to.SetYResolution(from.YResolution() * scale * 1e-4);
    }
    // Once, before the first frame: the document describes the whole file.
    if (to.NumFrames() == 0 && to.FileType() == TFileType::TIFFile && EndsWith(targetName, ".ome.tif"))
        to.SetImageDescription(OmeXmlDocument(SourceMetadata(from, scale)));
}

} // namespace kestrava
