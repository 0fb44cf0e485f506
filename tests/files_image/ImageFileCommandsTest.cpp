// The "info" and "convert" commands: output, exit status and failures.

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "ImageFileTestSupport.h"
#include "files/ImageFileCommands.h"
#include "files/OmeZarrReader.h"
#include "files/OmeXml.h"

namespace kestrava::test {
namespace {

// Runs the two commands through RunInfo and RunConvert on small files made in a TempFolder, and
// checks the exit status and both output texts. What convert wrote is then opened again with
// TImageFile, OmeZarrReader or ReadWithLibTiff and compared with the source frames. Frame16 is
// given a different seed for each frame of a file, so a frame in the wrong place can be told from
// the right one. Within some tests the output of one conversion is the input of the next, so the
// order of steps matters there.
TEST(ImageFileCommands, InfoPrintsDescriptionAndFrameCountOrTheError)
{
    TempFolder tmp;
    const std::string path = tmp.Path("two.tif");
    WriteWithComponent(path, 6, 4, 16, {Frame16(6, 4, 1), Frame16(6, 4, 2)}, 2, 0.5, "um");
    const CommandRun ok = RunInfo(path);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "Format: Tagged Image File Format (TIFF).\nImage Size: 6 x 4 (16 bits per pixel)\n"
                      "Pixel resolution: 0.5  \nDimensions: 2 Z, 1 channel(s), 1 T\nFrames: 2\n");
    // The description goes to the output stream alone; the failures below must do the opposite and
    // leave it empty.
    EXPECT_EQ(ok.err, "");

    auto bytes = ReadBytes(path);
    // Keeps the start of a valid TIFF and drops the rest, so the file exists and has a known
    // ending but cannot be read whole.
    bytes.resize(100);
    WriteBytes(tmp.Path("cut.tif"), bytes);
    WriteBytes(tmp.Path("image.png"), {1, 2, 3});
    // Three different causes: no such file, a truncated one, and an ending without a reader.
    for (const std::string& bad : {tmp.Path("absent.tif"), tmp.Path("cut.tif"), tmp.Path("image.png")}) {
        const CommandRun failed = RunInfo(bad);
        EXPECT_EQ(failed.status, 1) << bad;
        EXPECT_EQ(failed.out, "") << bad;
        EXPECT_FALSE(failed.err.empty()) << bad;
    }
}

// One direction of conversion. From and To are endings with their dot, added to "in" and "out".
// Name becomes part of the test's name, so it may hold only letters, digits and underscores and
// must not occur twice.
struct TConvertCase {
    const char* Name;
    const char* From;
    const char* To;
};
// Found by gtest through its name and the argument's namespace. Without it a failing case would be
// printed as raw bytes.
void PrintTo(const TConvertCase& c, std::ostream* os) { *os << c.Name; }

class ImageFileConvert : public ::testing::TestWithParam<TConvertCase> {};

TEST_P(ImageFileConvert, EveryFrameGeometryAndResolutionArrive)
{
    const TConvertCase& c = GetParam();
    TempFolder tmp;
    const std::string in = tmp.Path(std::string("in") + c.From), out = tmp.Path(std::string("out") + c.To);
    // Three frames, so that the middle one shows a wrong order as well as a lost end.
    std::vector<std::vector<uint16_t>> frames = {Frame16(12, 5, 1), Frame16(12, 5, 2), Frame16(12, 5, 3)};
    WriteWithComponent(in, 12, 5, 16, frames, 3, 0.5, "um");
    const CommandRun run = RunConvert(in, out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "converted 3 frames of 12 x 5 (16 bits) from " + in + " to " + out + "\n");

    TImageFile file;
    ASSERT_TRUE(file.OpenFile(out)) << file.ErrorMessage();
    EXPECT_EQ(file.NumFrames(), 3);
    EXPECT_EQ(file.FrameWidth(), 12u);
    EXPECT_EQ(file.FrameHeight(), 5u);
    // A size known in micrometres (PIC's) goes to TIFF tags in centimetres.
    EXPECT_NEAR(file.XResolution() * (file.ResolutionUnit() == "cm" ? 1e4 : 1.0), 0.5, 1e-6);
    // LoadFrame counts from 1 and the vector from 0, hence the k - 1 below. The buffer of 60
    // pixels is one frame of 12 x 5.
    for (int k = 1; k <= 3; ++k) {
        std::vector<uint16_t> frame(60);
        ASSERT_TRUE(file.LoadFrame(k, frame.data()));
        EXPECT_EQ(frame, frames[std::size_t(k) - 1]) << k;
    }
}

// The first argument, the prefix, is left empty; the lambda at the end names each case by its Name
// instead of a number.
INSTANTIATE_TEST_SUITE_P(, ImageFileConvert,
                         ::testing::Values(TConvertCase{"TifToPic", ".tif", ".pic"},
                                           TConvertCase{"TifToStk", ".tif", ".stk"},
                                           TConvertCase{"PicToTif", ".pic", ".tif"},
                                           TConvertCase{"StkToTif", ".stk", ".tif"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Two channels of two sections, pages channel fastest: a format of one channel
// gets a file per channel, named by the channel (a name from the file never
// leads out of the folder), each holding that channel's sections in order.
TEST(ImageFileCommands, ConvertGivesEachChannelItsOwnFileWhereTheFormatHoldsOne)
{
    TempFolder tmp;
    ImageMetadata m;
    m.SizeX = 6;
    m.SizeY = 4;
    m.SizeZ = 2;
    m.SizeC = 2;
    // With channels fastest the pages are z0 c0, z0 c1, z1 c0, z1 c1, so each output file has to
    // pick every second page rather than a run of neighbours.
    m.DimensionOrder = "XYCZT";
    m.Channels = {{"../up"}, {"PMT1"}};
    m.Planes = PlanesInOrder(m, m.DimensionOrder);
    std::vector<std::vector<uint16_t>> frames;
    for (uint32_t k = 0; k < 4; ++k) frames.push_back(Frame16(6, 4, k));
    const std::string in = tmp.Path("two.ome.tif");
    WriteWithComponent(in, 6, 4, 16, frames, 4, 1.0, "", OmeXmlDocument(m));
    for (const char* extension : {".stk", ".pic"}) {
        SCOPED_TRACE(extension);
        const CommandRun run = RunConvert(in, tmp.Path(std::string("out") + extension));
        ASSERT_EQ(run.status, 0) << run.err;
        // Each of the three characters "../" in the channel's name becomes an underscore, which
        // gives "___up".
        const std::string files[] = {tmp.Path(std::string("out.___up") + extension),
                                     tmp.Path(std::string("out.PMT1") + extension)};
        for (int channel = 0; channel < 2; ++channel) {
            TImageFile file;
            ASSERT_TRUE(file.OpenFile(files[channel])) << file.ErrorMessage();
            ASSERT_EQ(file.NumFrames(), 2);
            for (int section = 0; section < 2; ++section) {
                std::vector<uint16_t> frame(24);
                ASSERT_TRUE(file.LoadFrame(section + 1, frame.data()));
                // Page 2 * section + channel of the source: section 1 of channel 0 must equal page
                // 2, and section 0 of channel 1 page 1.
                EXPECT_EQ(frame, frames[std::size_t(2 * section + channel)]) << channel << " " << section;
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.Path("up.stk")));
}

// Channels a description counts but does not name stay channels; sections and
// time points that a store cannot hold side by side are refused, not folded.
TEST(ImageFileCommands, ConvertNeverFoldsOneAxisIntoAnother)
{
    TempFolder tmp;
    std::vector<std::vector<uint16_t>> frames;
    for (uint32_t k = 0; k < 4; ++k) frames.push_back(Frame16(6, 4, k));
    ImageMetadata m;
    m.SizeX = 6;
    m.SizeY = 4;
    m.SizeZ = 2;
    // The count says two channels while the list below names one; the count has to win.
    m.SizeC = 2;
    m.Channels = {{"PMT0"}}; // the second channel unnamed
    m.Planes = PlanesInOrder(m, "XYZCT");
    WriteWithComponent(tmp.Path("one-name.ome.tif"), 6, 4, 16, frames, 4, 1.0, "", OmeXmlDocument(m));
    ASSERT_EQ(RunConvert(tmp.Path("one-name.ome.tif"), tmp.Path("split.stk")).status, 0);
    TImageFile second;
    // The channel without a name gets one from its number, counted from 1.
    ASSERT_TRUE(second.OpenFile(tmp.Path("split.channel_2.stk"))) << second.ErrorMessage();
    EXPECT_EQ(second.NumFrames(), 2);

    // An ImageJ description of 2 slices by 2 frames, which accounts for the 4 pages without naming
    // a channel.
    WriteWithComponent(tmp.Path("zt.tif"), 6, 4, 16, frames, 4, 1.0, "",
                       "ImageJ=1.11a\nimages=4\nslices=2\nframes=2\nhyperstack=true\n");
    // Time points of stacks keep both axes in a store: page (z, t) at t, z.
    ASSERT_EQ(RunConvert(tmp.Path("zt.tif"), tmp.Path("zt.ome.zarr")).status, 0);
    OmeZarrReader store;
    std::string error;
    ASSERT_TRUE(store.Open(tmp.Path("zt.ome.zarr"), error)) << error;
    // The axes are t, c, z, y, x: 2 time points, 1 channel, 2 sections, 4 rows, 6 columns.
    EXPECT_EQ(store.Array().Shape, (std::vector<uint64_t>{2, 1, 2, 4, 6}));
    std::vector<uint16_t> plane(24);
    for (int page = 0; page < 4; ++page) {
        const ImagePlane& p = store.Metadata().Planes[std::size_t(page)];
        ASSERT_TRUE(store.ReadFrame(page, plane.data(), error)) << error;
        // The source pages run through z first, so t 1, z 0 is frame 2. Taking t and z from the
        // store's own plane list checks its indices along with its pixels.
        EXPECT_EQ(plane, frames[std::size_t(p.TheT * 2 + p.TheZ)]) << page;
    }
    ASSERT_EQ(RunConvert(tmp.Path("zt.tif"), tmp.Path("zt-copy.tif")).status, 0);
    TImageFile copy;
    ASSERT_TRUE(copy.OpenFile(tmp.Path("zt-copy.tif"))) << copy.ErrorMessage();
    // 22 stands for 2 sections and 2 time points; four pages folded into one axis would give 41 or
    // 14.
    EXPECT_EQ(copy.Metadata().SizeZ * 10 + copy.Metadata().SizeT, 22);
}

TEST(ImageFileCommands, ConvertReadsIcsAndReportsEveryFailure)
{
    TempFolder tmp;
    std::ofstream(tmp.Path("scan.ics"), std::ios::binary)
        << "layout\tparameters\t4\rlayout\torder\tbits\tch\tx\ty\rlayout\tsizes\t8\t2\t3\t2\r";
    // The header gives 8 bits, 2 channels, 3 columns and 2 rows, with the channel first, so the 12
    // bytes alternate between the channels: odd values belong to the first, even ones to the
    // second.
    WriteBytes(tmp.Path("scan.ids"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_EQ(RunConvert(tmp.Path("scan.ics"), tmp.Path("scan.tif")).status, 0);
    const auto pages = ReadWithLibTiff(tmp.Path("scan.tif")).Pages;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].Pixels, (std::vector<uint8_t>{1, 3, 5, 7, 9, 11}));
    EXPECT_EQ(pages[1].Pixels, (std::vector<uint8_t>{2, 4, 6, 8, 10, 12}));
    // Its two channels stay two where a format holds one channel.
    ASSERT_EQ(RunConvert(tmp.Path("scan.ics"), tmp.Path("scan.stk")).status, 0);
    EXPECT_EQ(ReadWithLibTiff(tmp.Path("scan.channel_2.stk")).Pages.at(0).Pixels,
              (std::vector<uint8_t>{2, 4, 6, 8, 10, 12}));

    const std::string source = tmp.Path("scan.tif");
    // Linux's /dev/full can be opened, but writing to it fails as if the disk had no space left.
    // The link gives it an ending that convert accepts.
    std::filesystem::create_symlink("/dev/full", tmp.Path("full.tif"));
    // A little-endian TIFF header that puts the directory at byte 8, followed by a single byte,
    // where the directory's entry count alone needs two.
    WriteBytes(tmp.Path("cut.tif"), {'I', 'I', 42, 0, 8, 0, 0, 0, 1});
    const struct {
        const char* Name;
        std::string In, Out;
    } failures[] = {{"full disk", source, tmp.Path("full.tif")},
                    {"missing folder", source, tmp.Path("no/such/out.tif")},
                    {"output is the input", source, source},
                    {"damaged input", tmp.Path("cut.tif"), tmp.Path("never.tif")},
                    {"unknown output format", source, tmp.Path("out.png")}};
    // The same source serves four of these runs, including the one that names it as its own
    // output, so a run that harmed it would disturb the later ones and the last check below.
    for (const auto& f : failures) {
        const CommandRun run = RunConvert(f.In, f.Out);
        EXPECT_EQ(run.status, 1) << f.Name;
        EXPECT_FALSE(run.err.empty()) << f.Name;
        EXPECT_EQ(run.out, "") << f.Name;
    }
    // A failed write through the link must not remove the device it points to.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    EXPECT_FALSE(std::filesystem::exists(tmp.Path("never.tif")));
    EXPECT_EQ(ReadWithLibTiff(source).Pages.size(), 2u) << "the input survives";
}

// The data file an ICS header names is checked by no one before it is read:
// a pipe there would block the open for ever. The test holds both ends of the
// pipe itself, so a program that opens it anyway fails on its size instead of
// hanging the test.
TEST(ImageFileCommands, IcsDataThatIsNoRegularFileIsRefusedByInfoAndConvert)
{
    TempFolder tmp;
    std::ofstream(tmp.Path("scan.ics"), std::ios::binary)
        << "layout\tparameters\t4\rlayout\torder\tbits\tch\tx\ty\rlayout\tsizes\t8\t2\t3\t2\r";
    const std::string data = tmp.Path("scan.ids");
    ASSERT_EQ(mkfifo(data.c_str(), 0600), 0);
    // Opened for reading and writing without blocking, so on Linux the call returns at once
    // instead of waiting for another process.
    const int bothEnds = open(data.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(bothEnds, 0);
    // Both commands have finished before the first check runs, since the list is built first.
    for (const CommandRun& run : {RunInfo(tmp.Path("scan.ics")), RunConvert(tmp.Path("scan.ics"), tmp.Path("o.tif"))}) {
        EXPECT_EQ(run.status, 1);
        // The message must name the data file, not the header the command was given.
        EXPECT_NE(run.err.find("Unable to open " + data + ": it is not a regular file"), std::string::npos) << run.err;
    }
    close(bothEnds);
    // A refused input must not leave an output file either.
    EXPECT_FALSE(std::filesystem::exists(tmp.Path("o.tif")));
}

} // namespace
} // namespace kestrava::test
