// TIFF reading: files written by libtiff and by the component are read back
// exactly, and damaged files are refused with a message instead of crashing.

#include <filesystem>
#include <fstream>
#include <functional>

#include "ImageFileTestSupport.h"
#include "files/NumberText.h"

namespace kestrava::test {
namespace {

// Pairs one libtiff setup with the number of pages to write. Name serves twice: as the test's
// suffix in the suite below and as the text printed for a failing case.
struct TLibTiffCase {
    const char* Name;
    TLibTiffWrite Setup;
    int Pages;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it, a failing parameter would be printed as a dump of its raw bytes.
void PrintTo(const TLibTiffCase& c, std::ostream* os) { *os << c.Name; }

class ImageFileTiffReadsLibTiff : public ::testing::TestWithParam<TLibTiffCase> {};

TEST_P(ImageFileTiffReadsLibTiff, FramesGeometryAndResolutionMatch)
{
    const TLibTiffCase& c = GetParam();
    TempFolder tmp;
    const std::string path = tmp.Path("libtiff.tif");
    const TLibTiffWrite& s = c.Setup;
    std::vector<std::vector<uint8_t>> pages;
    // Frame8 knows nothing of samples, so an interleaved row is asked for as Width * Samples
    // bytes: the 9 pixel RGB case gets rows of 27. Frame16 takes the sample count itself and its
    // values are then turned into bytes, so that both depths compare as byte vectors.
    for (int k = 0; k < c.Pages; ++k)
        pages.push_back(s.Bits == 8 ? Frame8(s.Width * s.Samples, s.Height, uint32_t(k))
                                    : AsBytes(Frame16(s.Width, s.Height, uint32_t(k), s.Samples)));
    WriteWithLibTiff(path, s, pages);

    TImageFile file;
    ASSERT_TRUE(file.OpenFile(path)) << file.ErrorMessage();
    EXPECT_EQ(file.NumFrames(), c.Pages);
    EXPECT_EQ(file.FrameWidth(), s.Width);
    EXPECT_EQ(file.FrameHeight(), s.Height);
    EXPECT_EQ(file.PixelDepth(), s.Bits);
    EXPECT_EQ(file.ComponentsPerPixel(), s.Samples);
    EXPECT_EQ(file.NumBytesPerPixel(), s.Samples * s.Bits / 8);
    // The file stores pixels per unit while the component reports units per pixel, hence the
    // inverse: 4.0 written by libtiff must come back as 0.25. Four is a power of two, so no
    // rounding enters and the strict comparison holds.
    EXPECT_DOUBLE_EQ(file.XResolution(), 1.0 / s.XResolution);
    // 42 and 43 are the version numbers that the TIFF header uses for classic TIFF and BigTIFF.
    EXPECT_EQ(file.TiffHeader().Version, s.BigTiff ? 43 : 42);
    // This has to be an ASSERT, since the next lines index the vector and would read past its end
    // if the test went on with too few properties.
    ASSERT_GE(file.Properties.size(), 3u);
    EXPECT_EQ(file.Properties[0], "Format: Tagged Image File Format (TIFF).");
    EXPECT_EQ(file.Properties[1], "Image Size: " + std::to_string(s.Width) + " x " + std::to_string(s.Height) + " (" +
                                      std::to_string(s.Bits) + " bits per pixel)");
    for (int k = 0; k < c.Pages; ++k) {
        // A new zeroed buffer for each page keeps the pixels of an earlier page from passing for
        // the current one. LoadFrame counts frames from 1, while pages is indexed from 0.
        std::vector<uint8_t> buffer(file.NumBytesPerFrame());
        ASSERT_TRUE(file.LoadFrame(k + 1, buffer.data())) << file.ErrorMessage();
        EXPECT_EQ(buffer, pages[std::size_t(k)]) << "page " << k + 1;
    }
    EXPECT_TRUE(file.CloseFile());
}

// Fills the fields that the cases vary and fixes XResolution at 4.0, whose inverse is exact in
// binary. Fields not set here, such as the texts, keep the defaults of TLibTiffWrite, so a test
// can add them afterwards.
TLibTiffWrite LibTiffSetup(bool bigTiff, uint32_t w, uint32_t h, uint16_t bits, uint16_t samples, uint32_t rows)
{
    TLibTiffWrite s;
    s.BigTiff = bigTiff;
    s.Width = w;
    s.Height = h;
    s.Bits = bits;
    s.Samples = samples;
    s.RowsPerStrip = rows;
    s.XResolution = 4.0f;
    return s;
}

// The heights are no multiple of the strip heights, so the last strip is a short one: 30 rows in
// strips of 7 give four full strips and one of 2 rows, 30 in strips of 4 end with 2 rows, and 7 in
// strips of 2 end with 1 row.
INSTANTIATE_TEST_SUITE_P(, ImageFileTiffReadsLibTiff,
                         ::testing::Values(TLibTiffCase{"Classic16Bit", LibTiffSetup(false, 40, 30, 16, 1, 0), 1},
                                           TLibTiffCase{"ClassicPagesOfShortStrips",
                                                        LibTiffSetup(false, 40, 30, 16, 1, 7), 3},
                                           TLibTiffCase{"BigTiffPages", LibTiffSetup(true, 40, 30, 16, 1, 4), 2},
                                           TLibTiffCase{"Rgb8Bit", LibTiffSetup(false, 9, 7, 8, 3, 2), 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Expected is the frame count announced when the file is created, not the number written, which is
// two in each case. UnitReadBack differs from Unit where TIFF has no code for the unit: "um" is
// stored as code 1 and comes back as an empty string.
struct TRoundTripCase {
    const char* Name;
    int32_t Expected;
    double Resolution;
    std::string Unit, UnitReadBack;
};
void PrintTo(const TRoundTripCase& c, std::ostream* os) { *os << c.Name; }

class ImageFileTiffRoundTrip : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(ImageFileTiffRoundTrip, ComponentReadsItsOwnFiles)
{
    const TRoundTripCase& c = GetParam();
    TempFolder tmp;
    const std::string path = tmp.Path("own.tif");
    std::vector<std::vector<uint16_t>> frames = {Frame16(10, 6, 1), Frame16(10, 6, 2)};
    WriteWithComponent(path, 10, 6, 16, frames, c.Expected, c.Resolution, c.Unit);

    TImageFile file;
    ASSERT_TRUE(file.OpenFile(path)) << file.ErrorMessage();
    EXPECT_EQ(file.NumFrames(), 2);
    EXPECT_EQ(file.FrameWidth(), 10u);
    EXPECT_EQ(file.PixelDepth(), 16u);
    // The resolution passes through a fraction of two integers, so it is compared with a relative
    // tolerance. For 0.3 the inverse 3.3333... is stored as 333333/100000, which reads back as
    // about 0.3000003.
    EXPECT_NEAR(file.XResolution(), c.Resolution, c.Resolution * 1e-4);
    EXPECT_NEAR(file.YResolution(), c.Resolution, c.Resolution * 1e-4);
    EXPECT_EQ(file.ResolutionUnit(), c.UnitReadBack);
    EXPECT_EQ(file.Description(), "");
    // The blank after the number and the one at the end are both written even without a unit, so
    // an empty UnitReadBack leaves two blanks in a row. The number is formatted from the value
    // read back, not from c.Resolution.
    EXPECT_EQ(file.Properties[2],
              "Pixel resolution: " + std::string(Format("%.4g", file.XResolution())) + " " + c.UnitReadBack + " ");
    for (int k = 0; k < 2; ++k) {
        // 60 is 10 x 6 pixels. LoadFrame32 widens the 16-bit samples to 32 bits, so the comparison
        // goes by value and not by bytes.
        std::vector<int32_t> wide(60);
        ASSERT_TRUE(file.LoadFrame32(k + 1, wide.data()));
        EXPECT_TRUE(std::equal(wide.begin(), wide.end(), frames[std::size_t(k)].begin()));
    }
}

// An announced count of 1000000 is what turns the last case into a BigTIFF: a million blocks of
// 120 pixel bytes plus 9208 bytes of directory and values come to about 9.3 GB, beyond 32-bit
// offsets, although two frames are written.
INSTANTIATE_TEST_SUITE_P(, ImageFileTiffRoundTrip,
                         ::testing::Values(TRoundTripCase{"MicrometresAsCode1", 2, 0.3, "um", ""},
                                           TRoundTripCase{"Inches", 2, 0.5, "inches", "inches"},
                                           TRoundTripCase{"Centimetres", 2, 0.25, "cm", "cm"},
                                           // numerator 100000 > 65535, packed into the BigTIFF entry
                                           TRoundTripCase{"BigTiffFineResolution", 1000000, 1e-5, "um", ""}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Offset of the first entry with this tag in the classic directory at dir.
uint64_t EntryAt(const std::vector<uint8_t>& bytes, uint64_t dir, uint16_t tag)
{
    // A classic directory is a 2-byte entry count followed by 12-byte entries: tag at +0, type at
    // +2, count at +4, value or offset at +8. Callers add these offsets to the result. BigTIFF
    // directories have other widths and cannot be searched with this.
    const uint64_t n = Get(bytes, dir, 2);
    for (uint64_t i = 0; i < n; ++i)
        if (Get(bytes, dir + 2 + 12 * i, 2) == tag) return dir + 2 + 12 * i;
    // A missing tag fails the test but does not stop it; the 0 returned then makes the caller
    // patch bytes in the file header.
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

TEST(ImageFileTiffRead, UnitCodesTextsAndMissingUnitFromTheDirectory)
{
    TempFolder tmp;
    const std::string path = tmp.Path("texts.tif");
    TLibTiffWrite s = LibTiffSetup(false, 8, 4, 16, 1, 0);
    s.DateTime = "2016:01:19 10:00:00";
    s.Artist = "Lab";
    s.Copyright = "Kestrava";
    s.Description = "abc"; // four bytes with its zero: held in the entry itself
    WriteWithLibTiff(path, s, {AsBytes(Frame16(8, 4, 1))});
    TImageFile file;
    ASSERT_TRUE(file.OpenFile(path)) << file.ErrorMessage();
    EXPECT_EQ(file.Description(), "abc");
    EXPECT_EQ(file.ResolutionUnit(), "") << "no ResolutionUnit entry reads as code 1";
    // Taken from the end, because the number of properties in front of these three is no concern
    // of this test.
    const std::vector<std::string> tail(file.Properties.end() - 3, file.Properties.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Created: 2016:01:19 10:00:00", "Artist: Lab", "Copyright: Kestrava"}));
    file.CloseFile();

    const std::string own = tmp.Path("unit.tif");
    WriteWithComponent(own, 4, 4, 16, {Frame16(4, 4, 1)}, 1, 1.0, "cm");
    auto bytes = ReadBytes(own);
    for (auto [code, text] : {std::pair<int, const char*>{1, ""}, {2, "inches"}, {3, "cm"}, {7, "??"}}) {
        // The component puts its first directory at offset 16, and tag 296 is ResolutionUnit.
        // Writing all four bytes of the value field also clears the upper half, so the code reads
        // the same whether the entry is taken as 16 or 32 bits wide. The same bytes are patched
        // again on each pass.
        Put(bytes, EntryAt(bytes, 16, 296) + 8, uint64_t(code), 4);
        WriteBytes(own, bytes);
        TImageFile reader;
        ASSERT_TRUE(reader.OpenFile(own));
        EXPECT_EQ(reader.ResolutionUnit(), text) << code;
    }
}

TEST(ImageFileTiffRead, OtherByteOrderAndShortHeadersAreRefused)
{
    TempFolder tmp;
    // "MM" marks big-endian files, and this header is complete, so its refusal is due to the byte
    // order alone. The other two inputs, 3 bytes and none, are shorter than the 8-byte classic
    // header.
    struct {
        std::vector<uint8_t> Bytes;
        std::string Message;
    } cases[] = {{{'M', 'M', 0, 42, 0, 0, 0, 8}, "TIFF: Macintosh byte ordering not supported!"},
                 {{'I', 'I', 42}, "TIFF: Unable to read file header of" + tmp.Path("bad.tif")},
                 {{}, "TIFF: Unable to read file header of" + tmp.Path("bad.tif")}};
    for (const auto& c : cases) {
        WriteBytes(tmp.Path("bad.tif"), c.Bytes);
        TImageFile file;
        EXPECT_FALSE(file.OpenFile(tmp.Path("bad.tif")));
        EXPECT_EQ(file.ErrorMessage(), c.Message);
        EXPECT_FALSE(file.IsOpen());
    }
    // An absent file gets a message of its own, which ends with the system's error text, unlike a
    // file that opens but is too short.
    TImageFile file;
    EXPECT_FALSE(file.OpenFile(tmp.Path("absent.tif")));
    EXPECT_EQ(file.ErrorMessage(), "TIFF: Unable to open " + tmp.Path("absent.tif") + ": No such file or directory");
}

// A valid three-frame file of 8 x 4 16-bit pixels, one strip each; the
// first directory (15 entries) carries a description, the others (14) none.
constexpr uint64_t kFrameBytes = 64;
// Start of the directory of frame k, counted from 1. A block is 9208 bytes for directory and
// values, then the pixels: Block(1) is 16, Block(2) is 16 + 9272 = 9288 and Block(3) is 18560.
constexpr uint64_t Block(int k) { return 16 + uint64_t(k - 1) * (kFrameBytes + 9208); }

// Returns the bytes and not the path, so that tests can damage copies in memory and write them
// under another name.
std::vector<uint8_t> ValidFile(const TempFolder& tmp)
{
    const std::string path = tmp.Path("valid.tif");
    WriteWithComponent(path, 8, 4, 16, {Frame16(8, 4, 1), Frame16(8, 4, 2), Frame16(8, 4, 3)}, 3, 1.0, "",
                       "three frames");
    return ReadBytes(path);
}

// Apply changes the file's bytes in place, and MessagePart is a piece of text that the refusal
// must contain. A piece is enough to tell that the intended check fired, while the rest of the
// message may vary.
struct TDamage {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Apply;
    const char* MessagePart;
};

TEST(ImageFileTiffRead, DamagedFilesAreRefusedWithAMessage)
{
    TempFolder tmp;
    const auto valid = ValidFile(tmp);
    // Builds a function that finds the value field of a tag in frame k's directory when the damage
    // is applied. From that position, the entry's count lies 4 bytes back and its type 6 bytes
    // back, which explains the "- 4" and "- 6" below.
    auto entryValue = [](uint16_t tag, int k) {
        return [tag, k](std::vector<uint8_t>& b) { return EntryAt(b, Block(k), tag) + 8; };
    };
    // Next-directory pointers lie behind the last entry, so their place depends on the entry
    // count: frame 3 has 14 entries and its pointer at Block(3) + 2 + 14 * 12, frame 1 has 15.
    // Writing 16 there leads back to Block(1).
    const TDamage damages[] = {
        {"truncated inside frame 2's directory", [](auto& b) { b.resize(Block(2) + 20); }, "beyond the end"},
        {"truncated inside the last frame's pixels", [](auto& b) { b.resize(b.size() - 10); }, "beyond the end"},
        {"first directory past the end", [](auto& b) { Put(b, 4, 1u << 30, 4); }, "beyond the end"},
        {"no first directory", [](auto& b) { Put(b, 4, 0, 4); }, "no image directory"},
        {"chain loops back to frame 1", [](auto& b) { Put(b, Block(3) + 2 + 14 * 12, 16, 4); }, "loops back"},
        {"directory points at itself", [](auto& b) { Put(b, Block(1) + 2 + 15 * 12, 16, 4); }, "loops back"},
        {"500 entries", [](auto& b) { Put(b, Block(2), 500, 2); }, "at most 100"},
        {"5000 strips",
         [&](auto& b) {
             // Both strip tables get the same count, so that the limit on strips is what refuses
             // the file and not the check for tables of different lengths, which has a case of its
             // own below.
             Put(b, entryValue(273, 1)(b) - 4, 5000, 4);
             Put(b, entryValue(279, 1)(b) - 4, 5000, 4);
         },
         "at most 1000"},
        {"strip offset past the end", [&](auto& b) { Put(b, entryValue(273, 2)(b), 0xFFFFFF00u, 4); }, "beyond"},
        {"strip size past the end", [&](auto& b) { Put(b, entryValue(279, 3)(b), 0xFFFFFFFFu, 4); }, "beyond"},
        {"strip tables of different lengths", [&](auto& b) { Put(b, entryValue(279, 1)(b) - 4, 2, 4); }, "strip"},
        {"1000 bits-per-sample values", [&](auto& b) { Put(b, entryValue(258, 1)(b) - 4, 1000, 4); }, "at most 100"},
        {"description of 2 GiB", [&](auto& b) { Put(b, entryValue(270, 1)(b) - 4, 0x80000000u, 4); }, "16 MiB"},
        {"description past the end",
         [&](auto& b) {
             // The count of 4000 stays under the 16 MiB limit, so the offset is what gets refused.
             // The sum 0xFFFFF000 + 4000 still fits in 32 bits, so the case does not depend on
             // wrap-around.
             Put(b, entryValue(270, 1)(b) - 4, 4000, 4);
             Put(b, entryValue(270, 1)(b), 0xFFFFF000u, 4);
         },
         "beyond"},
        {"frame of 16 GiB", [&](auto& b) { Put(b, entryValue(256, 1)(b), 0xFFFFFFFFu, 4); }, "4 GiB"},
        {"no samples per pixel", [&](auto& b) { Put(b, entryValue(277, 1)(b), 0, 4); }, "samples per pixel"},
        {"unknown field type", [&](auto& b) { Put(b, entryValue(256, 1)(b) - 6, 99, 2); }, "field type"},
        {"BigTIFF with 200-byte offsets",
         [](auto& b) {
             // Version 43 makes the reader take the header as BigTIFF, where bytes 4 and 5 give
             // the size of an offset. That size has to be 8.
             Put(b, 2, 43, 2);
             Put(b, 4, 200, 2);
         },
         "offsets of 200"},
    };
    for (const TDamage& d : damages) {
        // Each damage starts from the intact bytes, so cases do not add up and their order does
        // not matter.
        auto bytes = valid;
        d.Apply(bytes);
        const std::string path = tmp.Path("damaged.tif");
        WriteBytes(path, bytes);
        TImageFile file;
        EXPECT_FALSE(file.OpenFile(path)) << d.Name;
        EXPECT_NE(file.ErrorMessage().find(d.MessagePart), std::string::npos) << d.Name << ": " << file.ErrorMessage();
        EXPECT_FALSE(file.IsOpen()) << d.Name;
    }
}

TEST(ImageFileTiffRead, MoreThanAMillionDirectoriesAreRefused)
{
    TempFolder tmp;
    const std::string path = tmp.Path("many.tif");
    // One full directory, then 1,000,001 empty ones that inherit its geometry.
    std::vector<uint8_t> b(8 + 2 + 3 * 12 + 4);
    Put(b, 0, 0x4949, 2);
    Put(b, 2, 42, 2);
    Put(b, 4, 8, 4);
    Put(b, 8, 3, 2);
    const uint16_t tags[] = {256, 257, 258};
    // Entries start at 10, 22 and 34. Each has type 3 (a 16-bit value), count 1 and value 8, which
    // makes an image of 8 x 8 pixels with 8 bits.
    for (int i = 0; i < 3; ++i) {
        Put(b, 10 + 12 * i, tags[i], 2);
        Put(b, 12 + 12 * i, 3, 2);
        Put(b, 14 + 12 * i, 1, 4);
        Put(b, 18 + 12 * i, 8, 4);
    }
    // Together with the full directory at offset 8 this makes 1000002 in the chain, one more than
    // the limit of 1000001 named in the message.
    const uint64_t empties = 1000001;
    // The next pointer of the first directory lies at 10 + 3 * 12 = 46 and leads to offset 50, the
    // present end of the bytes, where the first empty directory is added.
    Put(b, 46, b.size(), 4);
    b.reserve(b.size() + empties * 6);
    for (uint64_t i = 0; i < empties; ++i) {
        // An empty directory takes 6 bytes: a count of 0, left by the zero fill of resize, and a
        // 4-byte next pointer. The pointers lead forward without exception and the last is 0, so
        // the chain has no loop that could be refused in place of its length.
        const uint64_t at = b.size();
        b.resize(at + 6);
        Put(b, at + 2, i + 1 < empties ? at + 6 : 0, 4);
    }
    WriteBytes(path, b);
    TImageFile file;
    EXPECT_FALSE(file.OpenFile(path));
    EXPECT_NE(file.ErrorMessage().find("more than 1000001 directories"), std::string::npos) << file.ErrorMessage();
}

TEST(ImageFileTiffRead, LoadRefusesFramesItCannotDeliver)
{
    TempFolder tmp;
    auto bytes = ValidFile(tmp);
    // Frame 2 loses its StripOffsets entry: it opens, but has no image data to load.
    Put(bytes, EntryAt(bytes, Block(2), 273), 65000, 2);
    const std::string path = tmp.Path("partial.tif");
    WriteBytes(path, bytes);
    TImageFile file;
    ASSERT_TRUE(file.OpenFile(path)) << file.ErrorMessage();
    std::vector<uint8_t> buffer(kFrameBytes, 0xAB);
    EXPECT_FALSE(file.LoadFrame(2, buffer.data()));
    EXPECT_NE(file.ErrorMessage().find("no image data"), std::string::npos);
    // Frames are numbered from 1 to 3 here, so 0 and 4 lie just outside on either side.
    EXPECT_FALSE(file.LoadFrame(0, buffer.data()));
    EXPECT_FALSE(file.LoadFrame(4, buffer.data()));
    EXPECT_FALSE(file.LoadFrame(1, buffer.data(), kFrameBytes - 1)) << "buffer too small";
    EXPECT_NE(file.ErrorMessage().find("needs a buffer"), std::string::npos);
    // The refusals above must leave the file usable: frame 3 still loads, and its pixels replace
    // the 0xAB filling of the buffer.
    EXPECT_TRUE(file.LoadFrame(3, buffer.data()));
    EXPECT_EQ(buffer, AsBytes(Frame16(8, 4, 3)));
    EXPECT_FALSE(file.SaveFrame(1, buffer.data())) << "a file opened for reading is not written";
}

TEST(ImageFileTiffRead, SurvivesTruncationAndRandomCorruption)
{
    TempFolder tmp;
    // The offsets handed over are the header at 0 and the three directories at 16, 9288 and 18560,
    // the places whose bytes steer the reader.
    ExerciseDamagedCopies(tmp.Path("mutant.tif"), ValidFile(tmp), {0, Block(1), Block(2), Block(3)});
}

} // namespace
} // namespace kestrava::test
