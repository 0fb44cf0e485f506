// One registry of file types: what a name's ending chooses, and that info and
// convert go where it says for every format it lists.
#include <gtest/gtest.h>

#include <sstream>

#include "files/FileFormats.h"
#include "files/ImageFileCommands.h"
#include "files/OmeXml.h"
#include "tests/files_image/ImageFileTestSupport.h"

using namespace kestrava;
using kestrava::test::TempFolder;

// Checks the list of formats from two sides: first the lookup from a file name and the texts of
// the save dialog, then the commands run against each listed format. The second test loops over
// FileFormats() itself, so a newly listed format is tested without an edit here, and what is
// expected of it follows from its own Writes, HoldsChannels and Endings.
TEST(FileFormats, ANamesEndingChoosesItsFormat)
{
    struct Case {
        const char* Name;
        const char* Format; // nullptr: none
        bool SavesAcquisition;
    };
    // The edges are here: case is ignored, ".ome.tif" wins over ".tif", a folder's ending does not
    // count, only the last ending decides, and "tif" without a dot is no ending. "a.zarr" has a
    // format but cannot be chosen for saving an acquisition.
    const Case cases[] = {
        {"a.tif", "TIFF files", true},          {"A.TIFF", "TIFF files", true},
        {"a.ome.tif", "OME-TIFF files", true},  {"a.OME.tiff", "OME-TIFF files", true},
        {"x.tif/a.pic", "Bio-Rad PIC files", false}, {"a.stk", "MetaMorph STK files", false},
        {"a.ics", "ICS files", false},          {"a.ome.zarr", "OME-Zarr stores", true},
        {"a.zarr", "OME-Zarr stores", false},   {"a.png", nullptr, false},
        {"a.tif.png", nullptr, false},          {"tif", nullptr, false},
    };
    for (const Case& c : cases) {
        const FileFormat* format = FormatOfName(c.Name);
        // The null pointers on both sides become "none", so a missing format is compared as text
        // and never dereferenced.
        EXPECT_EQ(format ? std::string(format->Name()) : "none", c.Format ? c.Format : "none") << c.Name;
        EXPECT_EQ(SavesAcquisition(c.Name), c.SavesAcquisition) << c.Name;
    }
    EXPECT_EQ(SaveDialogFilter(), "TIFF files (*.tif *.tiff);;OME-Zarr stores, Zarr 2 / NGFF 0.4 (*.ome.zarr);;"
                                  "OME-Zarr stores, Zarr 3 / NGFF 0.5 with shards (*.ome.zarr);;All files (*)");
    // Both store types share the ending *.ome.zarr, so the version can be told only from the
    // chosen type's text. A type that is no store gives 0.
    EXPECT_EQ(StoreVersionOfSaveType("OME-Zarr stores, Zarr 3 / NGFF 0.5 with shards (*.ome.zarr)"), 3);
    EXPECT_EQ(StoreVersionOfSaveType("TIFF files (*.tif *.tiff)"), 0);
}

// A two-channel stack converted into every format the registry lists, and
// each copy described by info: the commands take the registry's word.
TEST(FileFormats, InfoAndConvertServeEveryFormatTheRegistryLists)
{
    TempFolder tmp;
    ImageMetadata m;
    m.SizeX = 6;
    m.SizeY = 4;
    m.SizeZ = 2;
    m.SizeC = 2;
    m.Channels = {{.Name = "PMT0"}, {.Name = "PMT1"}};
    // Two sections in two channels give four planes, one for each frame written below.
    m.Planes = PlanesInOrder(m, "XYZCT");
    std::vector<std::vector<uint16_t>> frames;
    for (uint32_t k = 0; k < 4; ++k) frames.push_back(kestrava::test::Frame16(6, 4, k));
    const std::string source = tmp.Path("source.ome.tif");
    kestrava::test::WriteWithComponent(source, 6, 4, 16, frames, 4, 1.0, "", OmeXmlDocument(m));
    for (const FileFormat* format : FileFormats()) {
        const std::string output = tmp.Path("copy" + format->Endings().back());
        std::ostringstream out, err;
        const int status = RunConvertCommand(source, output, false, out, err);
        // A format that is only read must refuse and name the endings that can be written.
        if (!format->Writes()) {
            EXPECT_EQ(status, 1) << format->Name();
            EXPECT_NE(err.str().find("written: " + FormatEndingsList(true)), std::string::npos) << err.str();
            continue;
        }
        ASSERT_EQ(status, 0) << format->Name() << ": " << err.str();
        // A format of one channel gets a file per channel, named by it.
        const std::string read = format->HoldsChannels() ? output : tmp.Path("copy.PMT1" + format->Endings().back());
        std::ostringstream described, problems;
        EXPECT_EQ(RunInfoCommand(read, described, problems), 0) << format->Name() << ": " << problems.str();
        // One file with both channels has 4 frames; a file for one channel has its 2 sections.
        EXPECT_NE(described.str().find(format->HoldsChannels() ? "Frames: 4" : "Frames: 2"), std::string::npos)
            << format->Name() << ": " << described.str();
    }
}
