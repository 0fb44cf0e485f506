// Metadata in image files read back: OME-XML from any writer (and damaged),
// ImageJ descriptions, what info prints and what convert carries.

#include <algorithm>
#include <sstream>

#include "ImageFileTestSupport.h"
#include "files/ImageFileCommands.h"
#include "files/OmeXml.h"

namespace kestrava::test {
namespace {

// The X, Y and Z sizes all differ (0.792, 3.96 and 2.5), so a value read back from the wrong axis
// shows. Channel and time counts keep their defaults; a test that needs more channels sets SizeC
// itself.
ImageMetadata Stack()
{
    ImageMetadata m;
    m.Name = "PMT1";
    m.SizeX = 6;
    m.SizeY = 4;
    m.SizeZ = 3;
    m.PhysicalSizeX = 0.792;
    m.PhysicalSizeY = 3.96;
    m.PhysicalSizeZ = 2.5;
    m.Channels = {{"PMT1"}};
    m.Detectors = {"PMT1"};
    m.AcquisitionDate = "2026-12-15T10:00:00.000Z";
    m.Creator = "Kestrava 0.1";
    // Plane k lies at 40 + 2.5 * k micrometres, in step with PhysicalSizeZ: 40, 42.5 and 45. Later
    // checks depend on these numbers.
    for (int k = 0; k < 3; ++k)
        m.Planes.push_back({.TheZ = k, .PositionZMicrons = 40 + 2.5 * k, .DeltaTSeconds = double(k)});
    m.Annotations = {{"Mode", "xyz"}};
    return m;
}

// Swaps the first occurrence and leaves later ones alone. When the text to replace is missing the
// test fails, so a change in how the writer spells an attribute cannot quietly turn a damaged case
// into an undamaged one.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Each case makes one edit to a valid document and parses it against a file of 6 x 4 pixels and 3
// pages. Parsing still succeeds: what is unreadable or at odds with the file is dropped and named,
// and the file's own size and page count stand.
TEST(ImageFileMetadata, OmeXmlReadsBackAndLiesAreIgnoredWithOneLine)
{
    const std::string good = OmeXmlDocument(Stack());
    struct Case {
        const char* name;
        std::string text;
        const char* ignoredPart; // "" when nothing is ignored
        int sizeZ;
        // Micrometres after unit conversion; 0.0 stands for no usable size, as when the unit is
        // unknown or no Pixels element is found.
        double sizeY;
    };
    // The escaped bytes are the UTF-8 micro sign, so the unit being replaced is the micrometre.
    // Read as nm, the same 3.96 becomes 0.00396 um. The cut document stops before its first Plane
    // element, yet 3.96 survives because the Pixels attributes come earlier. Without Pixels the
    // described size reads as 0 x 0, and the three planes come from the page count.
    const Case cases[] = {
        {"as written", good, "", 3, 3.96},
        {"sizes that disagree with the pages", Replaced(good, "SizeX=\"6\"", "SizeX=\"60\""), "SizeX/SizeY 60 x 4", 3,
         3.96},
        {"more planes than pages", Replaced(good, "SizeZ=\"3\"", "SizeZ=\"30\""), "30 planes", 3, 3.96},
        {"a size that is no number", Replaced(good, "SizeZ=\"3\"", "SizeZ=\"three\""), "SizeZ \"three\"", 3, 3.96},
        {"an unknown unit", Replaced(good, "PhysicalSizeYUnit=\"\xC2\xB5m\"", "PhysicalSizeYUnit=\"parsec\""),
         "PhysicalSizeY in unit \"parsec\"", 3, 0.0},
        {"nanometres", Replaced(good, "PhysicalSizeYUnit=\"\xC2\xB5m\"", "PhysicalSizeYUnit=\"nm\""), "", 3, 0.00396},
        {"cut short", good.substr(0, good.find("<Plane ")), "the document after line", 3, 3.96},
        {"a plane index past any count", Replaced(good, "TheZ=\"1\"", "TheZ=\"1e300\""), "TheZ \"1e300\"", 3, 3.96},
        {"no Pixels element", Replaced(good, "<Pixels", "<Pixel"), "SizeX/SizeY 0 x 0", 3, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageMetadata read;
        std::string ignored;
        ASSERT_TRUE(ParseOmeXml(c.text, 6, 4, 3, read, ignored));
        if (*c.ignoredPart == '\0')
            EXPECT_EQ(ignored, "");
        else
            EXPECT_NE(ignored.find(c.ignoredPart), std::string::npos) << ignored;
        EXPECT_EQ(ignored.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(read.SizeX, 6);
        EXPECT_EQ(read.SizeZ * read.SizeC * read.SizeT, c.sizeZ);
        EXPECT_NEAR(read.PhysicalSizeY, c.sizeY, 1e-12);
    }
    // Text that is not OME-XML, or is empty, is a plain failure, unlike a damaged OME document,
    // which still parses and reports what it ignored.
    ImageMetadata none;
    std::string ignored;
    EXPECT_FALSE(ParseOmeXml("<html>not OME</html>", 6, 4, 3, none, ignored));
    EXPECT_FALSE(ParseOmeXml("", 6, 4, 3, none, ignored));
}

// Pages are the planes the TiffData elements map them to, in any order; a
// mapping that does not hold is named and the pages taken in the declared order.
TEST(ImageFileMetadata, TiffDataMapsEveryPageToItsPlane)
{
    // Two Z by two channels on four pages. XYCZT runs through the channels first: z0c0, z0c1,
    // z1c0, z1c1. Reversing the list puts z1c1 on page 0, so following the TiffData and falling
    // back to the declared order give different results.
    ImageMetadata m = Stack();
    m.SizeZ = 2;
    m.SizeC = 2;
    m.Channels = {{"PMT0"}, {"PMT1"}};
    m.DimensionOrder = "XYCZT";
    m.Planes = PlanesInOrder(m, "XYCZT");
    std::reverse(m.Planes.begin(), m.Planes.end());
    const std::string reversed = OmeXmlDocument(m);
    const auto planesOf = [](const ImageMetadata& read) {
        std::string text;
        for (const ImagePlane& p : read.Planes)
            text += "z" + std::to_string(p.TheZ) + "c" + std::to_string(p.TheC) + " ";
        return text;
    };
    // Pages 0 to 3 hold z1c1, z1c0, z0c1 and z0c0. Setting IFD 1 to 0 claims page 0 twice, and
    // turning z0c1 into z1c1 gives pages 0 and 2 the same plane. Page 7 is past the four there
    // are. Replaced edits one match per call, so four nested calls take out the four TiffData
    // elements; their absence is no error and nothing is reported.
    const struct {
        const char* name;
        std::string text;
        const char* planes;
        const char* ignoredPart;
    } cases[] = {
        {"as written", reversed, "z1c1 z1c0 z0c1 z0c0 ", ""},
        {"one page mapped twice", Replaced(reversed, "IFD=\"1\"", "IFD=\"0\""), "z0c0 z0c1 z1c0 z1c1 ",
         "a page, or a plane, twice"},
        {"two pages mapped to one plane", Replaced(reversed, "FirstZ=\"0\" FirstC=\"1\"", "FirstZ=\"1\" FirstC=\"1\""),
         "z0c0 z0c1 z1c0 z1c1 ", "a plane, twice"},
        {"a page past the file", Replaced(reversed, "IFD=\"3\"", "IFD=\"7\""), "z0c0 z0c1 z1c0 z1c1 ",
         "points outside"},
        {"no TiffData",
         Replaced(
             Replaced(Replaced(Replaced(reversed, "<TiffData", "<Tiff"), "<TiffData", "<Tiff"), "<TiffData", "<Tiff"),
             "<TiffData", "<Tiff"),
         "z0c0 z0c1 z1c0 z1c1 ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageMetadata read;
        std::string ignored;
        ASSERT_TRUE(ParseOmeXml(c.text, 6, 4, 4, read, ignored));
        // One bad element discards the whole mapping, not just its own page: all four planes are
        // then expected in the declared order.
        EXPECT_EQ(planesOf(read), c.planes);
        if (*c.ignoredPart == '\0')
            EXPECT_EQ(ignored, "");
        else
            EXPECT_NE(ignored.find(c.ignoredPart), std::string::npos) << ignored;
    }
}

// A dataset spread over two files, one channel each: each file's document
// names every plane and the file that holds it; read from either file, the
// file is its own channel, its pages the planes it holds.
TEST(ImageFileMetadata, EachFileOfADatasetSpreadOverFilesReadsAsItsOwnPlanes)
{
    ImageMetadata m = Stack();
    m.SizeZ = 2;
    m.SizeC = 2;
    m.Channels = {{"PMT0"}, {"PMT1"}};
    m.Files = {{"cells.PMT0.ome.tif", "urn:uuid:00000000-0000-4000-8000-000000000000"},
               {"cells.PMT1.ome.tif", "urn:uuid:00000000-0000-4000-8000-000000000001"}};
    m.Planes.clear();
    // Ifd counts pages within the plane's own file, so both files use 0 and 1. The list runs z0c0,
    // z1c0, z0c1, z1c1, which leaves z1c1 at index 3.
    for (int c = 0; c < 2; ++c)
        for (int z = 0; z < 2; ++z)
            m.Planes.push_back({.TheZ = z, .TheC = c, .PositionZMicrons = 40.0 + 2.5 * z, .File = c, .Ifd = z});
    for (int own = 0; own < 2; ++own) {
        SCOPED_TRACE(own);
        m.OwnFile = own;
        const std::string text = OmeXmlDocument(m);
        EXPECT_NE(text.find("<UUID FileName=\"cells.PMT1.ome.tif\">urn:uuid:"), std::string::npos) << text;
        ImageMetadata read;
        std::string ignored;
        ASSERT_TRUE(ParseOmeXml(text, 6, 4, 2, read, ignored));
        EXPECT_EQ(ignored, "");
        // Checks two counts at once: one channel times 10 plus two Z planes gives 12.
        EXPECT_EQ(read.SizeC * 10 + read.SizeZ, 12);
        ASSERT_EQ(read.Channels.size(), 1u);
        EXPECT_EQ(read.Channels[0].Name, own == 0 ? "PMT0" : "PMT1");
        ASSERT_EQ(read.Planes.size(), 2u);
        EXPECT_EQ(read.Planes[1].TheZ, 1);
        EXPECT_DOUBLE_EQ(read.Planes[1].PositionZMicrons, 42.5);

        // As a whole: every plane, from the file and page that hold it (the
        // described file first).
        ImageMetadata whole;
        std::string why;
        ASSERT_TRUE(ParseOmeDataset(text, 6, 4, whole, why)) << why;
        ASSERT_EQ(whole.Files.size(), 2u);
        EXPECT_EQ(whole.Files[1].Name, own == 0 ? "cells.PMT1.ome.tif" : "cells.PMT0.ome.tif");
        ASSERT_EQ(whole.Planes.size(), 4u);
        EXPECT_EQ(whole.Channels.size(), 2u);
        // File indexes follow the reordered list, not the one in m: the described file's channel
        // is at 0 and the other at 1, whichever file was described.
        for (const ImagePlane& p : whole.Planes) EXPECT_EQ(p.File, p.TheC == own ? 0 : 1);
        EXPECT_DOUBLE_EQ(whole.Planes[3].PositionZMicrons, 42.5);
        EXPECT_EQ(whole.Planes[3].Ifd, 1);
    }
    // A set that maps one plane twice is no set to read whole.
    m.Planes[3].TheZ = 0;
    // With z = 0 the last plane becomes a second z0c1. A single file would fall back to the
    // declared order here; a set is refused with a reason.
    ImageMetadata whole;
    std::string why;
    EXPECT_FALSE(ParseOmeDataset(OmeXmlDocument(m), 6, 4, whole, why));
    EXPECT_EQ(why, "TiffData that map a plane twice");
}

// A line scan's rows are time the line time apart, under the record's name
// for it and under the name older files gave it.
TEST(ImageFileMetadata, LineScanRowsAreTimeUnderEitherNameOfTheLineTime)
{
    for (const char* key : {"LineSeconds", "LineTime_s"}) {
        SCOPED_TRACE(key);
        ImageMetadata m = Stack();
        // Rows of a line scan have no length, so the row spacing has to come from the annotations.
        m.PhysicalSizeY = 0;
        m.Annotations = {{"Mode", "xt"}, {"RowAxis", "t"}, {key, "0.002"}};
        ImageMetadata read;
        std::string ignored;
        ASSERT_TRUE(ParseOmeXml(OmeXmlDocument(m), 6, 4, 3, read, ignored));
        EXPECT_DOUBLE_EQ(read.RowIntervalSeconds, 0.002);
    }
}

// Uses EXPECT because the ASSERT macros of GoogleTest need a function that returns void. A failing
// command is recorded with its error text, and whatever it printed still goes back to the caller.
std::string InfoOf(const std::string& path)
{
    std::ostringstream out, err;
    EXPECT_EQ(RunInfoCommand(path, out, err), 0) << err.str();
    return out.str();
}

TEST(ImageFileMetadata, InfoPrintsTheDescribedMetadataWithUnits)
{
    TempFolder tmp;
    const std::vector<std::vector<uint16_t>> frames{Frame16(6, 4, 1), Frame16(6, 4, 2), Frame16(6, 4, 3)};
    const std::string ome = tmp.Path("stack.ome.tif");
    // 0.792e-4 cm is 0.792 um, in agreement with the description. The Y size 3.96 is given in the
    // XML alone, so finding it in the output shows that the description was used.
    WriteWithComponent(ome, 6, 4, 16, frames, 3, 0.792e-4, "cm", OmeXmlDocument(Stack()));
    const std::string info = InfoOf(ome);
    for (const char* line : {"Pixel size: 0.792 um (X) x 3.96 um (Y)\n", "Z step: 2.5 um\n", "Channels: PMT1\n",
                             "Planes: Z 40 to 45 um, times 0 to 2 s\n", "Acquired: 2026-12-15T10:00:00.000Z\n",
                             "Detectors: PMT1\n", "Mode: xyz\n", "Frames: 3\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line << " in\n" << info;

    const std::string lying = tmp.Path("lying.ome.tif");
    WriteWithComponent(lying, 6, 4, 16, frames, 3, 1.0, "",
                       Replaced(OmeXmlDocument(Stack()), "SizeZ=\"3\"", "SizeZ=\"9\""));
    EXPECT_NE(InfoOf(lying).find("Metadata ignored: SizeZ/C/T for 9 planes (the file has 3 pages)\n"),
              std::string::npos);

    const std::string imagej = tmp.Path("hyper.tif");
    // No unit is passed with the 0.5; the micrometres come from unit=micron in the description and
    // the Z step from spacing=2.5.
    WriteWithComponent(imagej, 6, 4, 16, frames, 3, 0.5, "",
                       "ImageJ=1.11a\nimages=3\nslices=3\nhyperstack=true\nunit=micron\nspacing=2.5\n");
    const std::string hyperInfo = InfoOf(imagej);
    EXPECT_NE(hyperInfo.find("Pixel size: 0.5 um (X) x 0.5 um (Y)\nZ step: 2.5 um\n"), std::string::npos) << hyperInfo;

    // Formats without a description say the sizes their own fields hold.
    for (const char* name : {"copy.tif", "copy.stk", "copy.pic"}) {
        SCOPED_TRACE(name);
        std::ostringstream out, err;
        ASSERT_EQ(RunConvertCommand(ome, tmp.Path(name), false, out, err), 0) << err.str();
        const std::string copyInfo = InfoOf(tmp.Path(name));
        // As the file holds them: TIFF rationals keep about five digits.
        EXPECT_NE(copyInfo.find("Pixel size: 0.792"), std::string::npos) << copyInfo;
        EXPECT_NE(copyInfo.find(" um (X) x 3.96"), std::string::npos) << copyInfo;
        // Checked both ways: the STK and PIC copies must print the step and the plain TIFF copy
        // must not.
        EXPECT_EQ(copyInfo.find("Z step: 2.5 um\n") != std::string::npos, std::string(name) != "copy.tif") << copyInfo;
    }
}

// The pixel sizes and Z step survive a trip through every written format;
// a ".ome.tif" target gets the source's OME-XML.
TEST(ImageFileMetadata, ConvertCarriesSizesAcrossFormats)
{
    TempFolder tmp;
    const std::vector<std::vector<uint16_t>> frames{Frame16(6, 4, 1), Frame16(6, 4, 2), Frame16(6, 4, 3)};
    const std::string source = tmp.Path("stack.ome.tif");
    WriteWithComponent(source, 6, 4, 16, frames, 3, 0.792e-4, "cm", OmeXmlDocument(Stack()));
    for (const char* name : {"copy.ome.tif", "copy.tif", "copy.stk", "copy.pic"}) {
        SCOPED_TRACE(name);
        const std::string target = tmp.Path(name);
        std::ostringstream out, err;
        ASSERT_EQ(RunConvertCommand(source, target, false, out, err), 0) << err.str();
        TImageFile file;
        ASSERT_TRUE(file.OpenFile(target)) << file.ErrorMessage();
        // The unit a file reports can differ by format; 1 cm is 1e4 um, so the checks below
        // compare micrometres.
        const double micronsPerUnit = file.ResolutionUnit() == "cm" ? 1e4 : 1.0;
        // A rational of a near-whole value is whole: up to 1e-4 relative.
        EXPECT_NEAR(file.XResolution() * micronsPerUnit, 0.792, 0.792 * 2e-4);
        const std::string extension = target.substr(target.rfind('.'));
        EXPECT_NEAR(file.YResolution() * micronsPerUnit, 3.96, 3.96 * 2e-4);
        if (extension == ".pic" || extension == ".stk") {
            EXPECT_NEAR(file.ZResolution(), 2.5, 1e-6);
        }
        EXPECT_EQ(file.HasMetadata(), std::string(name) == "copy.ome.tif");
        if (file.HasMetadata()) {
            EXPECT_EQ(file.Metadata().Channels.at(0).Name, "PMT1");
            EXPECT_DOUBLE_EQ(file.Metadata().PhysicalSizeZ, 2.5);
            EXPECT_DOUBLE_EQ(file.Metadata().Planes.at(2).PositionZMicrons, 45.0);
        }
    }
    // Onwards from a format without OME-XML, the Z step its own fields hold goes too.
    for (const char* name : {"copy.stk", "copy.pic"}) {
        SCOPED_TRACE(name);
        // Reads the STK and PIC copies that the loop above left in the folder, so this loop must
        // come after it. Targets are named like copy.stk.ome.tif.
        const std::string again = tmp.Path(std::string(name) + ".ome.tif");
        std::ostringstream out, err;
        ASSERT_EQ(RunConvertCommand(tmp.Path(name), again, false, out, err), 0) << err.str();
        TImageFile file;
        ASSERT_TRUE(file.OpenFile(again)) << file.ErrorMessage();
        ASSERT_TRUE(file.HasMetadata());
        EXPECT_NEAR(file.Metadata().PhysicalSizeZ, 2.5, 1e-6);
    }
}

} // namespace
} // namespace kestrava::test

// Every dimension with its unit: a line scan's rows are time, a downward
// stack's step keeps its sign, an uncalibrated length has no unit.
TEST(ImageFileMetadata, EachAxisHasItsUnitAndStep)
{
    // The table below holds references to these three, so they must outlive it. The test stands
    // outside the namespaces, hence the kestrava:: prefixes.
    kestrava::ImageMetadata lineScan, downward, plain;
    lineScan.SizeX = 500, lineScan.SizeY = 1000, lineScan.PhysicalSizeX = 4.0, lineScan.RowIntervalSeconds = 0.002;
    downward.SizeX = downward.SizeY = 8, downward.SizeZ = 5, downward.SizeT = 3;
    downward.PhysicalSizeX = downward.PhysicalSizeY = 0.5, downward.PhysicalSizeZ = -2.0;
    downward.TimeIncrementSeconds = 30.0;
    plain.SizeX = plain.SizeY = 8, plain.SizeZ = 2;
    struct AxesCase {
        const char* What;
        const kestrava::ImageMetadata& M;
        const char* Units; // t c z y x, "-" for none
        double ZStep, YStep;
    };
    const AxesCase cases[] = {{"line scan", lineScan, "- - - second micrometer", 0.0, 0.002},
                              {"downward stack series", downward, "second - micrometer micrometer micrometer", -2.0, 0.5},
                              {"uncalibrated", plain, "- - - - -", 0.0, 0.0}};
    for (const AxesCase& c : cases) {
        const std::vector<kestrava::DatasetAxis> axes = kestrava::AxesOf(c.M);
        std::string units, names;
        for (const kestrava::DatasetAxis& axis : axes) {
            units += (units.empty() ? "" : " ") + (axis.Unit.empty() ? std::string("-") : axis.Unit);
            names += axis.Name;
        }
        // This order is what lets the fixed indexes below pick z at 2 and y at 3.
        EXPECT_EQ(names, "tczyx") << c.What;
        EXPECT_EQ(units, c.Units) << c.What;
        EXPECT_DOUBLE_EQ(axes[2].Step, c.ZStep) << c.What;
        EXPECT_DOUBLE_EQ(axes[3].Step, c.YStep) << c.What;
    }
}
