// info and convert on OME-Zarr stores, damaged and whole: a clear error that
// names the problem, nothing written on failure, missing chunks read as the
// fill value and reported, an existing output replaced only when asked, and
// a TIFF -> OME-Zarr -> OME-TIFF round trip that keeps pixels and sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "files/ImageFileCommands.h"
#include "files/OmeZarrStore.h"
#include "tests/files_image/ImageFileTestSupport.h"

using namespace kestrava;
using kestrava::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// A 2-channel, 3-section store of 40 x 30 16-bit planes, plane k holding k + 1 everywhere.
std::string WriteStore(const TempFolder& folder)
{
    const std::string store = folder.Path("s.ome.zarr");
    // The format is left at its default, which gives the Zarr 2 layout these tests damage:
    // .zattrs, 0/.zarray and chunks at 0/channel/section/y/x.
    OmeZarrDescription d;
    d.Image.SizeX = 40;
    d.Image.SizeY = 30;
    d.Image.Channels = {{"PMT0"}, {"PMT1"}};
    d.Image.PhysicalSizeX = d.Image.PhysicalSizeY = 1.5;
    d.Image.PhysicalSizeZ = 2.0;
    OmeZarrWriter writer;
    std::string error;
    EXPECT_TRUE(writer.Create(store, d, error)) << error;
    for (int section = 0; section < 3; ++section)
        for (int channel = 0; channel < 2; ++channel) {
            // Planes hold 1 to 6 and never 0, so a 0 read back marks a missing chunk.
            const std::vector<uint16_t> plane(40 * 30, uint16_t(channel * 3 + section + 1));
            EXPECT_TRUE(writer.WritePlane(channel, section, plane.data(), error)) << error;
        }
    EXPECT_TRUE(writer.SetSections(3, d, error) && writer.Finish(error)) << error;
    return store;
}

// Only the first match is replaced, and the new text may be of another length. The patterns
// include the writer's line breaks and indentation, so a change in how it lays out its JSON makes
// the ASSERT fail instead of leaving the store undamaged unnoticed.
void Replace(const std::string& path, const std::string& from, const std::string& to)
{
    std::vector<uint8_t> bytes = test::ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Half the file is kept, so the chunk exists but ends early, which is reported differently from a
// missing one.
void Truncate(const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }

bool OnlyTheStoreIsLeft(const TempFolder& folder)
{
    // Everything at the top of the folder is counted, so a partial output or a leftover temporary
    // file brings the count to 2.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Root())) ++entries;
    return entries == 1;
}

} // namespace

TEST(OmeZarrDamage, MetadataThatCannotBeReadIsNamedAndNothingIsWritten)
{
    // Each damage function gets the store's path, and its message must appear in the errors of
    // both info and convert.
    const struct {
        const char* name;
        std::function<void(const std::string&)> damage;
        const char* message;
    } cases[] = {
        {"attributes not JSON",
         [](const std::string& s) {
             // The text starts like an object but does not parse.
             test::WriteBytes(s + "/.zattrs", {'{', 'x'});
         },
         ".zattrs is not a JSON object"},
        {"no image in the attributes", [](const std::string& s) { Replace(s + "/.zattrs", "multiscales", "other"); },
         "holds no \"multiscales\" image"},
        {"array metadata missing", [](const std::string& s) { fs::remove(s + "/0/.zarray"); },
         "0/.zarray: No such file or directory"},
        {"a type this reader does not take", [](const std::string& s) { Replace(s + "/0/.zarray", "<u2", "<f4"); },
         "dtype \"<f4\" is not an unsigned integer"},
        {"a shape with another number of axes",
         [](const std::string& s) {
             // The first number is taken from the shape and from the chunks, so the two still
             // agree with each other at three axes. What remains wrong is the mismatch with the
             // four axes in the attributes.
             Replace(s + "/0/.zarray", "\"shape\": [\n    2,", "\"shape\": [");
             Replace(s + "/0/.zarray", "\"chunks\": [\n    1,", "\"chunks\": [");
         },
         "the shape has 3 axes where the image names 4"},
        {"a shape far beyond any plane",
         [](const std::string& s) { Replace(s + "/0/.zarray", "\n    40\n  ]", "\n    40000000\n  ]"); },
         "out of the range this reader takes"},
        {"a dataset path out of the store", [](const std::string& s) { Replace(s + "/.zattrs", "\"0\"", "\"../0\""); },
         "leads out of the store"},
        // Members of the wrong type are refused like wrong values, not thrown over.
        {"a type given as a number", [](const std::string& s) { Replace(s + "/0/.zarray", "\"<u2\"", "2"); },
         "dtype 2 is not an unsigned integer"},
        {"a compressor named by a number",
         [](const std::string& s) { Replace(s + "/0/.zarray", "\"id\": \"blosc\"", "\"id\": 7"); }, "is not Blosc"},
        {"an order given as a list",
         [](const std::string& s) { Replace(s + "/0/.zarray", "\"order\": \"C\"", "\"order\": []"); },
         "order is not C"},
        {"an axis named by a number",
         [](const std::string& s) { Replace(s + "/.zattrs", "\"name\": \"x\"", "\"name\": 5"); },
         "axis \"\" is not one of t, c, z, y, x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the damage apart and lets the count of entries below
        // start from the store alone.
        TempFolder folder;
        const std::string store = WriteStore(folder);
        c.damage(store);
        const test::CommandRun info = test::RunInfo(store);
        // Unreadable metadata makes info fail, unlike missing or damaged chunks, which it lists
        // with status 0.
        EXPECT_EQ(info.status, 1);
        EXPECT_NE(info.err.find(c.message), std::string::npos) << info.err;
        const test::CommandRun convert = test::RunConvert(store, folder.Path("out.tif"));
        EXPECT_EQ(convert.status, 1);
        EXPECT_NE(convert.err.find(c.message), std::string::npos) << convert.err;
        EXPECT_TRUE(OnlyTheStoreIsLeft(folder));
    }
}

TEST(OmeZarrDamage, AMissingChunkReadsAsTheFillValueAndIsReportedATruncatedOneFailsTheConversion)
{
    TempFolder folder;
    const std::string store = WriteStore(folder);
    // The path after the level is channel, section, y, x, all counted from 0, so 1/2/0/0 is the
    // chunk that held the value 6.
    fs::remove(store + "/0/1/2/0/0"); // channel 1, section 3
    Truncate(store + "/0/0/1/0/0");   // channel 0, section 2
    const test::CommandRun info = test::RunInfo(store);
    // Both kinds of damage are listed in one run, so the first one found does not end the check.
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Chunk 0/1/0/0: truncated"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Chunk 1/2/0/0: missing (reads as the fill value 0)"), std::string::npos) << info.out;
    EXPECT_NE(info.err.find("missing or damaged chunks"), std::string::npos);

    // A truncated chunk is not replaced by the fill value: the conversion stops, names the chunk
    // and leaves no output behind.
    const test::CommandRun cut = test::RunConvert(store, folder.Path("out.tif"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("chunk 0/1/0/0 of " + store + " is truncated"), std::string::npos) << cut.err;
    EXPECT_TRUE(OnlyTheStoreIsLeft(folder));

    // With the truncated chunk gone, the same conversion must succeed. It can use the same output
    // path without overwriting because the failed run left nothing there.
    fs::remove(store + "/0/0/1/0/0"); // now only missing chunks
    const test::CommandRun sparse = test::RunConvert(store, folder.Path("out.tif"));
    EXPECT_EQ(sparse.status, 0) << sparse.err;
    EXPECT_NE(sparse.err.find("chunk 1/2/0/0 is missing: read as the fill value 0"), std::string::npos) << sparse.err;
    const test::TLibTiffFile tiff = test::ReadWithLibTiff(folder.Path("out.tif"));
    ASSERT_EQ(tiff.Pages.size(), 6u);
    // A hyperstack's pages, channel fastest: page 2 is channel 0 section 2 (missing), page 5 channel 1
    // section 3 (missing).
    for (int page : {2, 5}) EXPECT_EQ(test::Get(tiff.Pages[page].Pixels, 0, 2), 0u) << page;
    // Page 3 is 2 * 1 + 1, section index 1 of channel 1, written as 1 * 3 + 1 + 1 = 5. It shows
    // that pages next to the missing ones keep their own data.
    EXPECT_EQ(test::Get(tiff.Pages[3].Pixels, 0, 2), 5u); // channel 1, section 2
}

TEST(OmeZarrDamage, AnExistingOutputIsReplacedOnlyWhenAskedAndNeverAFolderThatIsNotAStore)
{
    TempFolder folder;
    const std::string tif = folder.Path("in.tif");
    test::WriteWithComponent(tif, 8, 4, 16, {test::Frame16(8, 4, 1)}, 1);
    const std::string store = folder.Path("out.ome.zarr");
    // This first run creates the store that the next two calls find in their way: one without
    // permission to replace it, one with.
    ASSERT_EQ(test::RunConvert(tif, store).status, 0);
    const test::CommandRun refused = test::RunConvert(tif, store);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("already exists; add --overwrite"), std::string::npos) << refused.err;
    EXPECT_EQ(test::RunConvert(tif, store, true).status, 0);

    // The folder has a store's name but none of its contents, so the refusal has to come from
    // looking inside. Asking to overwrite must not be enough to delete a user's files.
    const std::string folderNotStore = folder.Path("photos.ome.zarr");
    fs::create_directory(folderNotStore);
    test::WriteBytes(folderNotStore + "/keep.jpg", {1, 2, 3});
    const test::CommandRun kept = test::RunConvert(tif, folderNotStore, true);
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.err.find("it is not an OME-Zarr store"), std::string::npos) << kept.err;
    EXPECT_TRUE(fs::exists(folderNotStore + "/keep.jpg"));
    // Names beginning with .~ are the temporary ones; neither the replacement nor the refusals may
    // leave any behind.
    for (const auto& entry : fs::directory_iterator(folder.Root()))
        EXPECT_NE(entry.path().filename().string().rfind(".~", 0), 0u) << entry.path();
}

TEST(OmeZarrConvert, TiffToStoreToOmeTiffKeepsPixelsAndPhysicalSizes)
{
    TempFolder folder;
    const std::string tif = folder.Path("in.tif");
    std::vector<std::vector<uint16_t>> frames;
    // Each frame is made with its own last argument, so the comparison at the end can notice pages
    // that changed places.
    for (uint32_t k = 0; k < 3; ++k) frames.push_back(test::Frame16(300, 200, k));
    // 0.5 um pixels, as the export writes them: centimetres per pixel in the resolution fields.
    test::WriteWithComponent(tif, 300, 200, 16, frames, 3, 0.5e-4, "cm");
    const std::string store = folder.Path("mid.ome.zarr");
    const test::CommandRun there = test::RunConvert(tif, store);
    ASSERT_EQ(there.status, 0) << there.err;
    // The size is checked in the store as well, so an error can be traced to one half of the round
    // trip. The 0.5e-4 cm given to the TIFF must have become 0.5 um here.
    const test::CommandRun info = test::RunInfo(store);
    EXPECT_NE(info.out.find("Pixel size: 0.5 um (X) x 0.5 um (Y)"), std::string::npos) << info.out;
    const std::string back = folder.Path("back.ome.tif");
    const test::CommandRun again = test::RunConvert(store, back);
    ASSERT_EQ(again.status, 0) << again.err;
    const test::TLibTiffFile tiff = test::ReadWithLibTiff(back);
    ASSERT_EQ(tiff.Pages.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(tiff.Pages[k].Pixels, test::AsBytes(frames[k])) << k;
    // 0.5 um is 0.00005 cm, and 1 / 0.00005 = 20000. The comparison allows a small difference
    // because TIFF stores a resolution as a fraction of two integers.
    EXPECT_NEAR(tiff.Pages[0].XResolution, 20000.0, 1e-2); // pixels per centimetre
    // The size must also stand in the OME description, in micrometres, since a reader may take it
    // from there instead of from the resolution fields.
    EXPECT_NE(tiff.Pages[0].Description.find("PhysicalSizeX=\"0.5\""), std::string::npos);
}
