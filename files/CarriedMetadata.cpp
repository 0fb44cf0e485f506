/*
 * Turns a source file's description or resolution fields into an ImageMetadata in micrometres, and
 * writes such a dataset into the fields of a target file. SourceMetadata does the reading;
 * CarryMetadata and, for ImageJ's layout, CarryImageJHyperstack do the writing, each in the unit
 * its target keeps. A pixel width of 0 means unknown, and the target's pixel sizes are then left
 * as they are. Descriptions and plane tables belong before the target's first frame.
 */
#include "files/CarriedMetadata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "files/FileFormats.h"
#include "files/OmeXml.h"

namespace kestrava {

namespace {

// Micrometres per unit of a resolution unit text; 0 when it names no length.
double MicronsPerUnit(const std::string& unit)
{
    if (unit == "um" || unit == "micrometers" || unit == "microns") return 1.0;
    if (unit == "nm" || unit == "nanometers") return 1e-3;
    if (unit == "mm" || unit == "millimeters") return 1e3;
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
    // For example, 0.00005 cm per pixel times 1e4 gives 0.5 um. A factor of 0 gives a size of 0,
    // which the writers below take as unknown.
    m.PhysicalSizeX = from.XResolution() * micronsPerUnit;
    m.PhysicalSizeY = from.YResolution() * micronsPerUnit;
    if (micronsPerUnit > 0 && from.ZResolution() != 1.0) m.PhysicalSizeZ = from.ZResolution();
    const int channels = int(from.IcsChannels());
    // With 3 channels, 12 frames make 4 time points. 10 frames do not divide evenly, so they fall
    // through to a one-channel stack of 10 planes.
    if (channels > 1 && from.NumFrames() % channels == 0) {
        // Frames channel fastest, then time point.
        m.SizeC = channels;
        m.SizeZ = 1;
        m.SizeT = from.NumFrames() / channels;
        if (m.SizeT > 1) m.TimeIncrementSeconds = from.TResolution();
        for (int c = 0; c < channels; ++c) m.Channels.push_back({UnnamedChannel(c)});
        m.DimensionOrder = "XYCZT";
        m.Planes = PlanesInOrder(m, m.DimensionOrder);
        return m;
    }
    m.Channels = {{UnnamedChannel(0)}};
    // Marking place and time as unknown keeps PlaneStamps from building a table out of default
    // zeros.
    for (int k = 0; k < m.SizeZ; ++k) m.Planes.push_back({.TheZ = k, .PlaceAndTimeKnown = false});
    return m;
}

// Milliseconds since the Unix epoch of an ISO 8601 UTC time
// ("2026-12-15T10:00:00.000Z"); false when the text is not one.
bool UnixMilliseconds(const std::string& iso, int64_t& ms)
{
    std::tm t{};
    double seconds = 0.0;
    if (std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%lf", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                    &seconds) != 6)
        return false;
    // struct tm counts years from 1900 and months from 0. Its seconds stay 0, because they were
    // read as a double to keep the fraction and are added below.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // timegm reads the fields as UTC; mktime would shift them by the local time zone.
    const std::time_t whole = timegm(&t);
    if (whole == std::time_t(-1)) return false;
    // Seconds of 1.25 add 1250 ms to the whole minute.
    ms = int64_t(whole) * 1000 + int64_t(std::llround(seconds * 1000.0));
    return true;
}

// An STK plane table from the source's planes: their real Z distances and
// the times they were taken, when the source says both.
std::vector<TImageFile::PlaneStamp> PlaneStamps(const ImageMetadata& m)
{
    int64_t startMs = 0;
    const bool placed =
        std::all_of(m.Planes.begin(), m.Planes.end(), [](const ImagePlane& p) { return p.PlaceAndTimeKnown; });
    // All or nothing: a single plane without place and time, or a date that cannot be read, gives
    // an empty table.
    if (m.Planes.empty() || !placed || !UnixMilliseconds(m.AcquisitionDate, startMs)) return {};
    std::vector<TImageFile::PlaneStamp> stamps;
    // Distances count from the first plane: planes at 10 and 12 um, taken 0 and 0.5 s after the
    // start, get 0 and 2 um, startMs and startMs + 500.
    for (const ImagePlane& plane : m.Planes)
        stamps.push_back({plane.PositionZMicrons - m.Planes.front().PositionZMicrons,
                          startMs + int64_t(std::llround(plane.DeltaTSeconds * 1000.0))});
    return stamps;
}

} // namespace

ImageMetadata SourceMetadata(const TImageFile& from)
{
    return SourceMetadata(from, MicronsPerUnit(from.ResolutionUnit()));
}

std::vector<std::string> CalibrationLines(const TImageFile& from)
{
    ImageMetadata m = SourceMetadata(from);
    // Neither the planes' places and times nor the channels' names are known.
    m.Planes.clear();
    m.Channels.clear();
    return MetadataPropertyLines(m);
}

void CarryMetadata(const ImageMetadata& from, TImageFile& to, const std::string& targetName)
{
    const bool pic = to.FileType() == TFileType::PICFile;
    constexpr double kCentimetresPerMicron = 1e-4;
    // Without a pixel width, the unit and both resolutions stay untouched, so values copied
    // earlier by KeepResolutionFields survive.
    if (from.PhysicalSizeX > 0) {
        // Rows that are no length (time) get square pixels in the tags.
        const double rows = from.PhysicalSizeY > 0 ? from.PhysicalSizeY : from.PhysicalSizeX;
        to.SetResolutionUnit(pic ? "um" : "cm");
        to.SetXResolution(from.PhysicalSizeX * (pic ? 1.0 : kCentimetresPerMicron));
        to.SetYResolution(rows * (pic ? 1.0 : kCentimetresPerMicron));
    }
    // The target takes the size of the step without its direction: a stack stepping by -0.5 um is
    // stored as 0.5.
    if (from.PhysicalSizeZ != 0) to.SetZResolution(std::fabs(from.PhysicalSizeZ));
    if (from.TimeIncrementSeconds > 0) to.SetTResolution(from.TimeIncrementSeconds);
    // Once a frame is stored, only the resolutions above are still updated.
    if (to.NumFrames() != 0) return;
    if (to.FileType() == TFileType::STKFile) to.SetPlaneStamps(PlaneStamps(from));
    if (to.FileType() == TFileType::TIFFile && IsOmeXmlName(targetName))
        to.SetImageDescription(OmeXmlDocument(from));
}

bool CarryImageJHyperstack(const ImageMetadata& m, TImageFile& to)
{
    ImageJHyperstack stack;
    stack.Channels = m.SizeC;
    stack.Slices = m.SizeZ;
    stack.Frames = m.SizeT;
    stack.Calibrated = m.PhysicalSizeX > 0;
    stack.SpacingMicrons = stack.Calibrated ? std::fabs(m.PhysicalSizeZ) : 0.0;
    stack.FrameIntervalSeconds = m.TimeIncrementSeconds;
    stack.RowSeconds = m.RowIntervalSeconds;
    to.SetImageDescription(ImageJDescription(stack));
    to.SetImageJMetadata(ImageJMetadataOf(m));
    // The description and labels are already set here; only the resolutions are left to the
    // caller, who learns of it from the result.
    if (!stack.Calibrated) return false;
    to.SetResolutionUnit("");
    to.SetXResolution(m.PhysicalSizeX);
    // A line scan's rows are times, so the row interval goes before any pixel height; with
    // neither, pixels are taken as square.
    to.SetYResolution(m.RowIntervalSeconds > 0 ? m.RowIntervalSeconds
                      : m.PhysicalSizeY > 0    ? m.PhysicalSizeY
                                               : m.PhysicalSizeX);
    to.SetZResolution(std::fabs(m.PhysicalSizeZ));
    return true;
}

void KeepResolutionFields(const TImageFile& from, TImageFile& to)
{
    to.SetResolutionUnit(from.ResolutionUnit());
    to.SetXResolution(from.XResolution());
    to.SetYResolution(from.YResolution());
    to.SetZResolution(from.ZResolution());
    to.SetTResolution(from.TResolution());
}

} // namespace kestrava
