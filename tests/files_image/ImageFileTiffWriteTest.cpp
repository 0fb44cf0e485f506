// TIFF writing: the file layout byte by byte, libtiff as an independent reader,
// limits refused before anything is written, and write failures reported.

#include <filesystem>
#include <map>

#include "ImageFileTestSupport.h"
#include "files/TiffLayout.h"

namespace kestrava::test {
namespace {

// Checks TIFF output in two independent ways: by parsing the raw bytes against the expected
// offsets, and by letting libtiff decode the same file. The byte checks rest on one layout: a
// 16-byte header, then one fixed-size block per frame holding the directory, room for longer
// values and, 9208 bytes in, the pixels. A frame's position therefore follows from its number,
// which the tests on gaps, rewrites and frame limits build on. Tests write through TImageFile in
// the order create, save, close, and read back after the close. Parameterised suites take their
// cases from small structs, while refusals are checked through return values, messages and what is
// left on disk.
struct TEntry {
    uint16_t Type = 0;
    uint64_t Count = 0, Value = 0;
};
// Tags keeps the order and any repeats, which the map would hide: a tag listed twice overwrites
// its entry but still adds to the size of Tags.
struct TDirectory {
    std::vector<uint16_t> Tags; // in file order
    std::map<uint16_t, TEntry> Entries;
    uint64_t Next = 0;
};

// Walks one directory at byte offset "at". Classic TIFF has a 2-byte entry count, 12-byte entries
// and a 4-byte link to the next directory; BigTIFF has an 8-byte count, 20-byte entries and an
// 8-byte link. Value is the raw last field, so it is either the value itself or, when the data is
// too long for the field, its offset in the file.
TDirectory ParseDirectory(const std::vector<uint8_t>& bytes, uint64_t at, bool bigTiff)
{
    const unsigned w = bigTiff ? 8 : 4;
    TDirectory d;
    const uint64_t count = Get(bytes, at, bigTiff ? 8 : 2);
    uint64_t p = at + (bigTiff ? 8 : 2);
    // The step is tag (2) + type (2) + count (w) + value (w), so 12 bytes for w = 4 and 20 for w =
    // 8. After the last entry p stands on the link to the next directory.
    for (uint64_t i = 0; i < count; ++i, p += 4 + 2 * w) {
        const auto tag = uint16_t(Get(bytes, p, 2));
        d.Tags.push_back(tag);
        d.Entries[tag] = {uint16_t(Get(bytes, p + 2, 2)), Get(bytes, p + 4, w), Get(bytes, p + 4 + w, w)};
    }
    d.Next = Get(bytes, p, w);
    return d;
}

// Expected is the frame count announced at creation and Frames the number really written. The
// announced count decides whether the page number entry exists, hence 13 entries for one frame and
// 14 for several.
struct TLayoutCase {
    const char* Name;
    int32_t Expected;
    int32_t Frames;
    std::size_t NumEntries;
    uint64_t SubfileType;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.Name; }

class ImageFileTiffLayout : public ::testing::TestWithParam<TLayoutCase> {};

// Recomputes each position from the frame number alone. With F = 256 a block takes 9464 bytes, so
// frame 2 has its directory at 9480 and its pixels at 18688, and three frames end at 28408.
TEST_P(ImageFileTiffLayout, FrameBlocksLieWhereTheFrameNumberSays)
{
    const TLayoutCase& c = GetParam();
    TempFolder tmp;
    const std::string path = tmp.Path("layout.tif");
    const uint32_t w = 16, h = 8;
    const uint64_t F = w * h * 2;
    std::vector<std::vector<uint16_t>> frames;
    for (int32_t k = 0; k < c.Frames; ++k) frames.push_back(Frame16(w, h, uint32_t(k)));
    WriteWithComponent(path, w, h, 16, frames, c.Expected);

    const auto bytes = ReadBytes(path);
    // "II" marks little-endian order, 42 marks classic TIFF, and the 4 bytes at offset 4 point to
    // the first directory, right behind the 16-byte header.
    EXPECT_EQ(Get(bytes, 0, 2), 0x4949u);
    EXPECT_EQ(Get(bytes, 2, 2), 42u);
    EXPECT_EQ(Get(bytes, 4, 4), 16u);
    EXPECT_EQ(bytes.size(), 16 + c.Frames * (F + 9208));
    for (int32_t k = 1; k <= c.Frames; ++k) {
        const uint64_t block = 16 + (k - 1) * (F + 9208);
        const TDirectory d = ParseDirectory(bytes, block, false);
        EXPECT_EQ(d.Tags.size(), c.NumEntries);
        // TIFF requires the entries of a directory in ascending tag order.
        EXPECT_TRUE(std::is_sorted(d.Tags.begin(), d.Tags.end()));
        EXPECT_EQ(d.Entries.at(254).Value, c.SubfileType);
        EXPECT_EQ(d.Entries.count(297), c.Expected > 1 ? 1u : 0u);
        if (c.Expected > 1) {
            EXPECT_EQ(d.Entries.at(297).Count, 2u);
            // Tag 297 holds two 16-bit numbers, page and total, packed into one 4-byte field.
            // Comparing the whole field with k - 1 also proves the upper half, the total, to be 0:
            // frame 3 must give exactly 2.
            EXPECT_EQ(d.Entries.at(297).Value, uint64_t(k - 1)) << "from 0, of an unknown count";
        }
        EXPECT_EQ(d.Entries.at(273).Value, block + 9208) << "one strip: its offset inline";
        EXPECT_EQ(d.Entries.at(279).Value, F);
        EXPECT_EQ(d.Entries.at(278).Value, h);
        EXPECT_EQ(d.Entries.count(270), 0u) << "no empty description";
        // Directories are chained in frame order, and a link of 0 ends the chain. A wrong link
        // would make readers miss pages or run past the end.
        EXPECT_EQ(d.Next, k == c.Frames ? 0 : block + F + 9208);
        const auto expected = AsBytes(frames[std::size_t(k) - 1]);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + long(block + 9208)));
    }
}

INSTANTIATE_TEST_SUITE_P(, ImageFileTiffLayout,
                         ::testing::Values(TLayoutCase{"OneFrame", 1, 1, 13, 0},
                                           TLayoutCase{"ThreePages", 3, 3, 14, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A row takes 4096 bytes and a strip at most 4000000, so 976 rows fit (3997696 bytes) and 977 do
// not. Two full strips cover 1952 rows; the remaining 96 give 393216 bytes.
TEST(ImageFileTiffWrite, LargeFrameIsCutIntoStripsListedInTheValuesArea)
{
    TempFolder tmp;
    const std::string path = tmp.Path("big.tif");
    const auto frame = Frame16(2048, 2048, 7);
    WriteWithComponent(path, 2048, 2048, 16, {frame}, 1);
    const auto bytes = ReadBytes(path);
    const TDirectory d = ParseDirectory(bytes, 16, false);
    ASSERT_EQ(d.Entries.at(273).Count, 3u);
    EXPECT_EQ(d.Entries.at(278).Value, 976u);
    // Three 4-byte numbers do not fit into the entry's 4-byte field, so both entries hold offsets
    // to arrays. These must lie inside the first block, behind the directory and before the pixels
    // at 9224.
    const uint64_t offsets = d.Entries.at(273).Value, sizes = d.Entries.at(279).Value;
    EXPECT_GE(offsets, 16u + 2008);
    EXPECT_LE(sizes + 12, 16u + 9208);
    const uint64_t expectedSizes[] = {3997696, 3997696, 393216};
    // Strips follow each other without gaps from the start of the pixels, so each offset is the
    // previous one plus the previous size.
    uint64_t at = 9224;
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(Get(bytes, offsets + 4 * s, 4), at);
        EXPECT_EQ(Get(bytes, sizes + 4 * s, 4), expectedSizes[s]);
        at += expectedSizes[s];
    }
    const auto libtiff = ReadWithLibTiff(path);
    ASSERT_EQ(libtiff.Pages.size(), 1u);
    EXPECT_EQ(libtiff.Pages[0].Pixels, AsBytes(frame));
}

TEST(ImageFileTiffWrite, StripPlanAndRationalsFollowTheirRules)
{
    // The last plan is the edge case: a row of exactly 4000000 bytes still fits, as a strip of its
    // own.
    struct {
        uint64_t Frame, Row;
        uint32_t Strips, Rows;
    } plans[] = {{524288, 1024, 1, 512}, {8388608, 4096, 3, 976}, {4000000, 4000000, 1, 1}};
    for (const auto& p : plans) {
        tiff::TStripPlan plan;
        std::string reason;
        ASSERT_TRUE(tiff::PlanStrips(p.Frame, p.Row, plan, reason)) << reason;
        EXPECT_EQ(plan.NumStrips, p.Strips);
        EXPECT_EQ(plan.RowsPerStrip, p.Rows);
    }
    // Whole numbers keep denominator 1 and fractions are scaled by 100000, so 1 / 0.3 becomes
    // 333333/100000. Infinity and negative values become 0/1, and a value too large for 32 bits is
    // capped at 4294967295.
    struct {
        double X;
        uint32_t Num, Den;
    } rationals[] = {{2.0, 2, 1},  {1 / 0.3, 333333, 100000}, {1.0, 1, 1}, {70000.0, 70000, 1}, {1.0 / 0.0, 0, 1},
                     {-3.0, 0, 1}, {1e12, 4294967295u, 1}};
    for (const auto& r : rationals) {
        const tiff::TRational got = tiff::EncodeRational(r.X);
        EXPECT_EQ(got.Numerator, r.Num) << r.X;
        EXPECT_EQ(got.Denominator, r.Den) << r.X;
    }
    // A block here takes 2000000 + 9208 bytes. With the header, 2137 frames end at 4293677512,
    // just below 4 GiB (4294967296), while 2138 end at 4295686720 and need 64-bit offsets.
    EXPECT_TRUE(tiff::NeedsBigTiff(2000000, 2138));
    EXPECT_FALSE(tiff::NeedsBigTiff(2000000, 2137));
}

// Resolution is the size of a pixel, whereas TIFF stores pixels per unit, so the test expects the
// reciprocal. UnitCode is the TIFF ResolutionUnit: 1 for none, 2 for inch, 3 for centimetre.
// Micrometres have no code of their own and are expected as 1.
struct TReadBackCase {
    const char* Name;
    uint32_t Width, Height, Depth, Components;
    int32_t Expected, Frames;
    double Resolution;
    std::string Unit;
    bool BigTiff;
    uint16_t UnitCode;
};
void PrintTo(const TReadBackCase& c, std::ostream* os) { *os << c.Name; }

class ImageFileTiffLibTiffReadBack : public ::testing::TestWithParam<TReadBackCase> {};

TEST_P(ImageFileTiffLibTiffReadBack, LibTiffReadsPagesGeometryResolutionAndExactSamples)
{
    const TReadBackCase& c = GetParam();
    TempFolder tmp;
    const std::string path = tmp.Path("readback.tif");
    TImageFile file;
    ASSERT_TRUE(file.CreateFile(path, int32_t(c.Width), int32_t(c.Height), int32_t(c.Depth), int32_t(c.Components),
                                c.Expected));
    file.SetXResolution(c.Resolution);
    file.SetYResolution(c.Resolution);
    file.SetResolutionUnit(c.Unit);
    std::vector<std::vector<uint8_t>> frames;
    for (int32_t k = 1; k <= c.Frames; ++k) {
        // Frame8 takes no component count, so the width is multiplied to get interleaved samples:
        // 9 pixels of 3 components make 27 bytes per row.
        frames.push_back(c.Depth == 8 ? Frame8(c.Width * c.Components, c.Height, uint32_t(k))
                                      : AsBytes(Frame16(c.Width, c.Height, uint32_t(k), c.Components)));
        ASSERT_TRUE(file.SaveFrame(k, frames.back().data())) << file.ErrorMessage();
    }
    ASSERT_TRUE(file.CloseFile()) << file.ErrorMessage();

    const auto libtiff = ReadWithLibTiff(path);
    EXPECT_EQ(libtiff.BigTiff, c.BigTiff);
    ASSERT_EQ(libtiff.Pages.size(), std::size_t(c.Frames));
    for (int32_t k = 0; k < c.Frames; ++k) {
        const TLibTiffPage& p = libtiff.Pages[std::size_t(k)];
        EXPECT_EQ(p.Width, c.Width);
        EXPECT_EQ(p.Height, c.Height);
        EXPECT_EQ(p.Bits, c.Depth);
        EXPECT_EQ(p.Samples, c.Components);
        EXPECT_EQ(p.Unit, c.UnitCode);
        // The tolerance is relative, because the stored fraction is rounded and libtiff returns a
        // float: 0.3 comes back as about 3.33333.
        EXPECT_NEAR(p.XResolution, 1.0 / c.Resolution, 1e-4 / c.Resolution);
        EXPECT_NEAR(p.YResolution, 1.0 / c.Resolution, 1e-4 / c.Resolution);
        EXPECT_EQ(p.Pixels, frames[std::size_t(k)]) << "page " << k + 1;
    }
}

// In the BigTIFF case a block takes 400 + 9208 bytes, so a million announced frames would need
// about 9.6 GB. The announced count picks the format, not the three frames written.
INSTANTIATE_TEST_SUITE_P(
    , ImageFileTiffLibTiffReadBack,
    ::testing::Values(TReadBackCase{"ClassicOnePage", 33, 17, 16, 1, 1, 1, 0.5, "um", false, 1},
                      TReadBackCase{"ClassicMultiPage", 20, 10, 16, 1, 4, 4, 0.3, "", false, 1},
                      TReadBackCase{"ClassicInches", 20, 10, 16, 1, 1, 1, 0.25, "inches", false, 2},
                      TReadBackCase{"ClassicCm", 20, 10, 16, 1, 1, 1, 0.25, "cm", false, 3},
                      // Expecting a million frames makes the file a BigTIFF; only three are written.
                      TReadBackCase{"BigTiffMultiPage", 20, 10, 16, 1, 1000000, 3, 1e-5, "um", true, 1},
                      TReadBackCase{"EightBitRgb", 9, 5, 8, 3, 2, 2, 2.0, "", false, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Frames are saved in the order 3, 1, 1. Frame 2 is never saved, yet it must appear as a linked
// page of zeros, or the chain would break before frame 3. The second save of frame 1 must replace
// its pixels without adding a page.
TEST(ImageFileTiffWrite, SkippedFramesReadAsZeroAndRewritesStayInPlace)
{
    TempFolder tmp;
    const std::string path = tmp.Path("gaps.tif");
    const uint32_t w = 12, h = 6;
    TImageFile file;
    ASSERT_TRUE(file.CreateFile(path, w, h, 12, 1, 3)); // 12 bits round up to 16
    EXPECT_EQ(file.PixelDepth(), 16u);
    const auto first = Frame16(w, h, 1), third = Frame16(w, h, 3), again = Frame16(w, h, 9);
    ASSERT_TRUE(file.SaveFrame(3, third.data()));
    ASSERT_TRUE(file.SaveFrame(1, first.data()));
    ASSERT_TRUE(file.SaveFrame(1, again.data()));
    EXPECT_EQ(file.NumFrames(), 3);
    ASSERT_TRUE(file.CloseFile());

    const auto libtiff = ReadWithLibTiff(path);
    ASSERT_EQ(libtiff.Pages.size(), 3u);
    EXPECT_EQ(libtiff.Pages[0].Pixels, AsBytes(again));
    EXPECT_EQ(libtiff.Pages[1].Pixels, std::vector<uint8_t>(w * h * 2, 0));
    EXPECT_EQ(libtiff.Pages[2].Pixels, AsBytes(third));
}

// A refused create or open must leave the running write untouched. The message prefix follows the
// format of the refused call, not that of the open file. Saving frame 2 afterwards and finding two
// pages proves that the writer kept its state; after the close, a further close or save must fail.
TEST(ImageFileTiffWrite, WriterStateSurvivesOpenAndCreateWhileWriting)
{
    TempFolder tmp;
    const std::string path = tmp.Path("busy.tif");
    const auto frame = Frame16(4, 4, 2);
    TImageFile file;
    ASSERT_TRUE(file.CreateFile(path, 4, 4, 16, 1, 2));
    ASSERT_TRUE(file.SaveFrame(1, frame.data()));
    EXPECT_FALSE(file.CreateFile(tmp.Path("other.pic"), 4, 4, 8, 1, 1));
    EXPECT_EQ(file.ErrorMessage(), "BIORAD: A file is aready open ");
    EXPECT_FALSE(file.OpenFile(tmp.Path("other.tif")));
    EXPECT_EQ(file.ErrorMessage(), "TIFF: A file is aready open ");
    EXPECT_EQ(file.FileType(), TFileType::TIFFile);
    ASSERT_TRUE(file.SaveFrame(2, frame.data()));
    ASSERT_TRUE(file.CloseFile());
    EXPECT_EQ(ReadWithLibTiff(path).Pages.size(), 2u);
    EXPECT_FALSE(file.CloseFile());
    EXPECT_FALSE(file.SaveFrame(1, frame.data()));
}

struct TRefusedCreate {
    const char* Name;
    int32_t Width, Height, Depth, Components, Expected;
};
void PrintTo(const TRefusedCreate& c, std::ostream* os) { *os << c.Name; }

class ImageFileTiffRefusedCreate : public ::testing::TestWithParam<TRefusedCreate> {};

// The limits must be checked before the file is created, so a refusal leaves nothing on disk.
TEST_P(ImageFileTiffRefusedCreate, IsRefusedBeforeTheFileExists)
{
    const TRefusedCreate& c = GetParam();
    TempFolder tmp;
    const std::string path = tmp.Path("refused.tif");
    TImageFile file;
    EXPECT_FALSE(file.CreateFile(path, c.Width, c.Height, c.Depth, c.Components, c.Expected));
    EXPECT_NE(file.ErrorMessage().find("Unable to create"), std::string::npos) << file.ErrorMessage();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(file.IsOpen());
}

// The overflow cases aim at the 7200 bytes between offsets 2008 and 9208 of a block. 900 strips
// need 900 * (4 + 4) = 7200 bytes, which leaves nothing for other values; in BigTIFF 451 strips
// need 451 * 16 = 7216; 3600 components need 3600 * 2 = 7200 for their bit depths. The 65536 x
// 65536 frame has exactly 2^32 bytes.
INSTANTIATE_TEST_SUITE_P(
    , ImageFileTiffRefusedCreate,
    ::testing::Values(TRefusedCreate{"RowWiderThanAStrip", 2000001, 1, 16, 1, 1},
                      TRefusedCreate{"MoreThan1000Strips", 2000000, 1001, 16, 1, 1},
                      TRefusedCreate{"StripArraysOverflowValuesArea", 2000000, 900, 16, 1, 1},
                      TRefusedCreate{"BigTiffStripArraysOverflowValuesArea", 2000000, 451, 16, 1, 3000},
                      TRefusedCreate{"BitsPerSampleArrayOverflowsValuesArea", 1, 1, 8, 3600, 1},
                      TRefusedCreate{"FrameOf4GiB", 65536, 65536, 8, 1, 1},
                      TRefusedCreate{"ZeroWidth", 0, 10, 16, 1, 1}, TRefusedCreate{"NegativeHeight", 10, -1, 16, 1, 1},
                      TRefusedCreate{"NoComponents", 10, 10, 16, 0, 1},
                      TRefusedCreate{"TooManyBits", 10, 10, 72, 1, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ImageFileTiffWrite, FrameNumbersBeyondTheLayoutAreRefusedBeforeWriting)
{
    TempFolder tmp;
    const std::string path = tmp.Path("limits.tif");
    const auto frame = Frame16(2, 2, 1);
    TImageFile file;
    ASSERT_TRUE(file.CreateFile(path, 2, 2, 16, 1, 1));
    const auto sizeBefore = std::filesystem::file_size(path);
    // A classic file created for one frame cannot reach past 4 GiB.
    EXPECT_FALSE(file.SaveFrame(500000, frame.data()));
    EXPECT_NE(file.ErrorMessage().find("4 GiB"), std::string::npos) << file.ErrorMessage();
    EXPECT_FALSE(file.SaveFrame(1000002, frame.data()));
    EXPECT_NE(file.ErrorMessage().find("1000001"), std::string::npos) << file.ErrorMessage();
    EXPECT_FALSE(file.SaveFrame(0, frame.data()));
    EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
    EXPECT_FALSE(file.CloseFile()) << "a TIFF without frames is no image";
    EXPECT_NE(file.ErrorMessage().find("no frame"), std::string::npos);
}

TEST(ImageFileTiffWrite, UnwritablePlacesAndAFullDiskReportFailure)
{
    TempFolder tmp;
    // A regular file in place of a folder makes the system report "Not a directory" rather than a
    // missing path.
    WriteBytes(tmp.Path("plain-file"), {1});
    const std::pair<std::string, std::string> unwritable[] = {
        {tmp.Path("missing/folder/x.tif"), "No such file or directory"},
        {tmp.Path("plain-file/x.tif"), "Not a directory"}};
    for (const auto& [path, reason] : unwritable) {
        TImageFile file;
        EXPECT_FALSE(file.CreateFile(path, 4, 4, 16, 1, 1));
        EXPECT_EQ(file.ErrorMessage(), "TIMAGEFILE: Unable to create " + path + ": " + reason);
    }
    TImageFile tooMany;
    EXPECT_FALSE(tooMany.CreateFile(tmp.Path("many.tif"), 1, 1, 8, 1, 3000000));
    EXPECT_EQ(tooMany.ErrorMessage(), "TIMAGEFILE: Unable to create " + tmp.Path("many.tif") +
                                          ": a TIFF file holds at most 1000001 frames; 3000000 were asked for");
    // The device /dev/full accepts opening and fails every write.
    const std::string full = tmp.Path("full.tif");
    std::filesystem::create_symlink("/dev/full", full);
    TImageFile file;
    // Creation itself already writes, so a full disk shows up here and not at the first save. The
    // message says "write" instead of "create", and the object must not stay open.
    EXPECT_FALSE(file.CreateFile(full, 4, 4, 16, 1, 1));
    EXPECT_EQ(file.ErrorMessage(), "TIMAGEFILE: Unable to write " + full + ": No space left on device");
    EXPECT_FALSE(file.IsOpen());
}

// The description goes to the first directory alone, after the last frame,
// in classic TIFF and BigTIFF alike; a file without one has no empty one.
TEST(ImageFileTiffWrite, DescriptionLiesInTheFirstDirectoryOnly)
{
    TempFolder tmp;
    // More than 9000 bytes cannot fit into the 7200-byte values area of a block, which forces the
    // text behind the frames. The two-byte UTF-8 character and the trailing spaces must come back
    // unchanged.
    const std::string text = std::string("<?xml version=\"1.0\"?><OME>\xC2\xB5m</OME>") + std::string(9000, ' ');
    struct Case {
        const char* name;
        int32_t expected; // frames: enough for BigTIFF in the second case
        bool bigTiff;
    };
    // Blocks take 64 + 9208 bytes, so 600000 announced frames pass 4 GiB (about 5.6 GB) and give a
    // BigTIFF, while 3 stay classic.
    for (const Case& c : {Case{"classic.tif", 3, false}, Case{"big.tif", 600000, true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.Path(c.name);
        WriteWithComponent(path, 8, 4, 16, {Frame16(8, 4, 1), Frame16(8, 4, 2), Frame16(8, 4, 3)}, c.expected, 1.0, "",
                           text);
        const TLibTiffFile read = ReadWithLibTiff(path);
        EXPECT_EQ(read.BigTiff, c.bigTiff);
        ASSERT_EQ(read.Pages.size(), 3u);
        EXPECT_EQ(read.Pages[0].Description, text);
        EXPECT_FALSE(read.Pages[1].HasDescription);
        EXPECT_FALSE(read.Pages[2].HasDescription);
        // The last frame lies right before the description, so its pixels would show an overlap.
        EXPECT_EQ(read.Pages[2].Pixels, AsBytes(Frame16(8, 4, 3)));
        TImageFile file;
        ASSERT_TRUE(file.OpenFile(path)) << file.ErrorMessage();
        EXPECT_EQ(file.NumFrames(), 3);
    }
    const std::string plain = tmp.Path("plain.tif");
    WriteWithComponent(plain, 8, 4, 16, {Frame16(8, 4, 1)}, 1);
    EXPECT_FALSE(ReadWithLibTiff(plain).Pages.at(0).HasDescription);
}

} // namespace
} // namespace kestrava::test
