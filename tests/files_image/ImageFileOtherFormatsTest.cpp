// Bio-Rad PIC, STK and ICS: layouts and round trips, damaged input refused, and
// the 32-bit frame forms.

#include <filesystem>
#include <fstream>
#include <functional>

#include "ImageFileTestSupport.h"

namespace kestrava::test {
namespace {

// A note is 96 bytes: 16 bytes of fields, then up to 80 of text. Reading stops at the first zero
// or after 80 characters, so a full text field needs no terminator. The at() call throws if the
// note lies past the end of the file.
std::string NoteText(const std::vector<uint8_t>& bytes, uint64_t note)
{
    std::string text;
    for (uint64_t i = 0; i < 80 && bytes.at(note + 16 + i) != 0; ++i) text.push_back(char(bytes[note + 16 + i]));
    return text;
}

// Writes a 256 x 256 PIC file through the component and returns its path. Frames are numbered from
// 1, and frame k is filled from seed k so that swapped frames show. The file is closed before
// returning, because the callers read its bytes or open it again straight away.
std::string WritePic(const TempFolder& tmp, const std::string& name, uint32_t depth, int frames)
{
    const std::string path = tmp.Path(name);
    TImageFile file;
    EXPECT_TRUE(file.CreateFile(path, 256, 256, int32_t(depth), 1, frames)) << file.ErrorMessage();
    file.SetXResolution(0.5);
    file.SetYResolution(2.5); // rows coarser than columns, as in a fast image
    file.SetZResolution(2);
    file.SetTResolution(0.1);
    for (int k = 1; k <= frames; ++k) {
        // AsBytes gives the 16-bit frame the same type as the 8-bit one, which the conditional
        // expression needs.
        const auto frame = depth == 8 ? Frame8(256, 256, uint32_t(k)) : AsBytes(Frame16(256, 256, uint32_t(k)));
        EXPECT_TRUE(file.SaveFrame(k, frame.data()));
    }
    EXPECT_TRUE(file.CloseFile()) << file.ErrorMessage();
    return path;
}

// Checks the bytes on disk first and the component's own reading afterwards, so that a mistake
// made alike in writer and reader would still be caught.
TEST(ImageFilePic, WrittenLayoutAndReadBack)
{
    TempFolder tmp;
    const std::string path = WritePic(tmp, "stack.pic", 8, 3);
    const auto b = ReadBytes(path);
    EXPECT_EQ(Get(b, 0, 2), 256u);
    EXPECT_EQ(Get(b, 2, 2), 256u);
    EXPECT_EQ(Get(b, 4, 2), 3u);
    EXPECT_EQ(Get(b, 10, 4), 0xFFFFFFFFu) << "NotesAvailable -1";
    EXPECT_EQ(Get(b, 14, 2), 1u) << "ByteImage";
    EXPECT_EQ(Get(b, 54, 2), 12345u);
    EXPECT_EQ(Get(b, 64, 2), 1u);
    EXPECT_EQ(Get(b, 66, 4), 0x3F800000u) << "MagFactor 1.0";
    // Frames follow the 76-byte header without gaps, each 256 * 256 = 65536 bytes long: frame 3
    // starts at 76 + 2 * 65536 = 131148.
    for (int k = 1; k <= 3; ++k) {
        const auto frame = Frame8(256, 256, uint32_t(k));
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), b.begin() + 76 + (k - 1) * 65536)) << k;
    }
    // The notes start right after the pixels: 76 + 3 * 65536 = 196684. Four notes of 96 bytes then
    // end the file.
    const uint64_t notes = 196684;
    ASSERT_EQ(b.size(), notes + 4 * 96);
    EXPECT_EQ(NoteText(b, notes), "AXIS_2 001 0.000000e+001 5.000000E-001 Microns");
    EXPECT_EQ(NoteText(b, notes + 96), "AXIS_3 001 0.000000e+001 2.500000E+000 Microns");
    EXPECT_EQ(NoteText(b, notes + 192), "AXIS_4 001 0.000000e+001 2.000000E+000 Microns");
    // The frame interval is stored as its inverse: 0.1 s becomes a rate of 10 per second. Reading
    // inverts it again, hence the small tolerance on TResolution below.
    EXPECT_EQ(NoteText(b, notes + 288), "INFO_FRAME_RATE = 1.000000E+001");
    // The four bytes at offset 2 of a note say whether another follows: all ones in the first
    // note, zero in the last.
    EXPECT_EQ(Get(b, notes + 2, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Get(b, notes + 288 + 2, 4), 0u);
    EXPECT_EQ(Get(b, notes + 10, 2), 20u);

    TImageFile file;
    ASSERT_TRUE(file.OpenFile(path)) << file.ErrorMessage();
    EXPECT_EQ(file.NumFrames(), 3);
    EXPECT_EQ(file.PixelDepth(), 8u);
    EXPECT_DOUBLE_EQ(file.XResolution(), 0.5);
    EXPECT_DOUBLE_EQ(file.YResolution(), 2.5);
    EXPECT_DOUBLE_EQ(file.ZResolution(), 2.0);
    EXPECT_NEAR(file.TResolution(), 0.1, 1e-7);
    EXPECT_EQ(file.ResolutionUnit(), "um");
    EXPECT_EQ(file.Properties[0], "Format: BIORAD PIC File");
    EXPECT_EQ(file.Properties[1], "Image Size: 256 x 256 (8 bits per pixel)");
    EXPECT_EQ(file.Properties[2], "Pixel resolution: 0.5 um ");
    // Three general lines plus one for each of the four notes.
    EXPECT_EQ(file.Properties.size(), 7u) << "four note lines follow";
    std::vector<uint8_t> frame(file.NumBytesPerFrame());
    ASSERT_TRUE(file.LoadFrame(2, frame.data()));
    EXPECT_EQ(frame, Frame8(256, 256, 2));
    EXPECT_FALSE(file.LoadFrame(4, frame.data()));
    file.CloseFile();
    // The same object is used again on purpose: Properties is not cleared by closing or opening,
    // so seven more lines make 14.
    ASSERT_TRUE(file.OpenFile(WritePic(tmp, "words.pic", 16, 1)));
    EXPECT_EQ(file.Properties.size(), 14u) << "a second open adds its lines";
    std::vector<uint8_t> words(file.NumBytesPerFrame());
    ASSERT_TRUE(file.LoadFrame(1, words.data()));
    EXPECT_EQ(words, AsBytes(Frame16(256, 256, 1)));
}

// Each case overwrites one note of a valid one-frame file, and the file must still open. A decimal
// comma is accepted, and a size note without a number leaves X at its default of 1.0. Without an
// AXIS_4 note Z falls back to 1.0 and the unit is empty, although X keeps its 0.5.
TEST(ImageFilePic, NoteVariantsReadAsTheirValuesSay)
{
    TempFolder tmp;
    const auto valid = ReadBytes(WritePic(tmp, "notes.pic", 8, 1));
    const uint64_t notes = 76 + 65536;
    struct {
        const char* Name;
        uint64_t Note;
        std::string Text;
        // Goes into the field that announces a further note. With -1 in the last note (index 3)
        // the reader is promised one that the file does not hold, and has to stop at the end of
        // the data.
        int32_t Next;
        double X, Z;
        const char* Unit;
    } cases[] = {
        {"comma as decimal mark", 0, "AXIS_2 001 0.000000e+001 5,000000E-001 Microns", -1, 0.5, 2.0, "um"},
        {"no Z step note", 2, "AXIS_9 001 0.000000e+001 2.000000E+000 Microns", -1, 0.5, 1.0, ""},
        {"last note claims a successor", 3, "INFO_FRAME_RATE = 1.000000E+001", -1, 0.5, 2.0, "um"},
        {"text without a number", 0, "AXIS_2 001", -1, 1.0, 2.0, "um"},
    };
    for (const auto& c : cases) {
        auto b = valid;
        const uint64_t at = notes + c.Note * 96;
        // Clears all 80 text bytes first; otherwise the tail of a longer old text would remain
        // behind a short one such as "AXIS_2 001" and supply the number that should be missing.
        std::fill(b.begin() + long(at + 16), b.begin() + long(at + 96), 0);
        std::copy(c.Text.begin(), c.Text.end(), b.begin() + long(at + 16));
        Put(b, at + 2, uint32_t(c.Next), 4);
        const std::string path = tmp.Path("variant.pic");
        WriteBytes(path, b);
        TImageFile file;
        ASSERT_TRUE(file.OpenFile(path)) << c.Name << ": " << file.ErrorMessage();
        EXPECT_DOUBLE_EQ(file.XResolution(), c.X) << c.Name;
        EXPECT_DOUBLE_EQ(file.ZResolution(), c.Z) << c.Name;
        EXPECT_EQ(file.ResolutionUnit(), c.Unit) << c.Name;
    }
}

TEST(ImageFilePic, DamagedOrMissingFilesAreRefused)
{
    TempFolder tmp;
    const auto valid = ReadBytes(WritePic(tmp, "ok.pic", 8, 2));
    const std::string path = tmp.Path("bad.pic");
    // Each case writes Value in Width bytes at Offset and then, if Size is not zero, cuts the file
    // to Size bytes. The short header case writes the width that is already there, so the cut to
    // 50 of 76 bytes is its one change. 0xFFF0 is -16 as a signed 16-bit width, and 30000 frames
    // of 65536 bytes far exceed the two stored.
    struct {
        const char* Name;
        uint64_t Offset, Value;
        unsigned Width;
        uint64_t Size;
        std::string Message;
    } cases[] = {
        {"short header", 0, 256, 2, 50, "TIMAGEFILE: Unable to read BioRad PIC file " + path},
        {"wrong signature", 54, 1, 2, 0, "TIMAGEFILE: " + path + " not a PIC file!"},
        {"negative width", 0, 0xFFF0, 2, 0, "TIMAGEFILE: " + path + " has a damaged PIC header"},
        {"frames past the end", 4, 30000, 2, 0, "reach beyond the end"},
    };
    for (const auto& c : cases) {
        auto b = valid;
        Put(b, c.Offset, c.Value, c.Width);
        if (c.Size) b.resize(c.Size);
        WriteBytes(path, b);
        TImageFile file;
        EXPECT_FALSE(file.OpenFile(path)) << c.Name;
        EXPECT_NE(file.ErrorMessage().find(c.Message), std::string::npos) << c.Name << ": " << file.ErrorMessage();
        // A refused file must not leave the object half open.
        EXPECT_FALSE(file.IsOpen());
    }
    TImageFile file;
    EXPECT_FALSE(file.OpenFile(tmp.Path("absent.pic")));
    EXPECT_EQ(file.ErrorMessage(),
              "TIMAGEFILE: Unable to open " + tmp.Path("absent.pic") + ": No such file or directory");
}

TEST(ImageFilePic, CreateLimitsFullDiskAndTheUnknownExtensionRule)
{
    TempFolder tmp;
    TImageFile file;
    // The width is held in a signed 16-bit field, so 40000 exceeds the limit of 32767 that the
    // message names. The refusal comes before anything is created on disk, as the exists check
    // below confirms.
    EXPECT_FALSE(file.CreateFile(tmp.Path("wide.pic"), 40000, 2, 8, 1, 1));
    EXPECT_NE(file.ErrorMessage().find("32767"), std::string::npos);
    EXPECT_FALSE(file.CreateFile(tmp.Path("deep.pic"), 4, 4, 32, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(tmp.Path("wide.pic")));

    const std::string full = tmp.Path("full.pic");
    // On Linux /dev/full can be opened, but every write to it fails with "No space left on
    // device". Creation therefore succeeds and the error appears when the frame is saved; closing
    // must report failure too.
    std::filesystem::create_symlink("/dev/full", full);
    ASSERT_TRUE(file.CreateFile(full, 4, 4, 8, 1, 1));
    const auto frame = Frame8(4, 4, 1);
    EXPECT_FALSE(file.SaveFrame(1, frame.data()));
    EXPECT_EQ(file.ErrorMessage(), "BIORAD: Unable to write " + full + ": No space left on device");
    EXPECT_FALSE(file.CloseFile());

    // A name with an extension the component does not know keeps the last format.
    const std::string tiffName = tmp.Path("image.img");
    ASSERT_TRUE(file.CreateFile(tiffName, 4, 4, 8, 1, 1));
    ASSERT_TRUE(file.SaveFrame(1, frame.data()));
    ASSERT_TRUE(file.CloseFile());
    EXPECT_EQ(file.FileType(), TFileType::PICFile);
    // The signature at offset 54 shows that the bytes on disk are PIC as well, not just the
    // reported type.
    EXPECT_EQ(Get(ReadBytes(tiffName), 54, 2), 12345u);
}

TEST(ImageFileStk, PlanesBehindOneDirectoryRoundTrip)
{
    TempFolder tmp;
    const std::string path = tmp.Path("stack.stk");
    TImageFile file;
    ASSERT_TRUE(file.CreateFile(path, 100, 100, 16, 1, 10));
    file.SetZResolution(-2.5); // a stack stepping down: distances stay positive
    // Saves the planes from last to first, so their place in the file has to come from the frame
    // number and not from the order of the calls.
    for (int k = 10; k >= 1; --k) {
        const auto plane = Frame16(100, 100, uint32_t(k));
        ASSERT_TRUE(file.SaveFrame(k, plane.data()));
    }
    ASSERT_TRUE(file.CloseFile()) << file.ErrorMessage();

    const auto b = ReadBytes(path);
    EXPECT_EQ(Get(b, 4, 4), 16u);
    EXPECT_EQ(Get(b, 16, 2), 15u) << "one-frame directory plus tags 33628 and 33629";
    // A TIFF directory is a 2-byte count followed by 12-byte entries, each with its tag at 0, its
    // count at 4 and its value or offset at 8. The directory is at 16 and 13 entries come first,
    // so the two STK tags are at 174 and 186.
    const uint64_t uic1 = 16 + 2 + 13 * 12, uic2 = uic1 + 12;
    EXPECT_EQ(Get(b, uic1, 2), 33628u);
    EXPECT_EQ(Get(b, uic1 + 4, 4), 10u);
    const uint64_t pairs = Get(b, uic1 + 8, 4);
    for (int p = 0; p < 20; ++p) EXPECT_EQ(Get(b, pairs + 4 * p, 4), 1u);
    EXPECT_EQ(Get(b, uic2, 2), 33629u);
    EXPECT_EQ(Get(b, uic2 + 4, 4), 10u) << "one entry of six numbers per plane";
    const uint64_t table = Get(b, uic2 + 8, 4);
    // A plane takes 100 * 100 * 2 = 20000 bytes and the first one starts at 9224, so the table is
    // at 209224. Its ten entries of six 4-byte numbers, 24 bytes each, end the file.
    EXPECT_EQ(table, 9224u + 10 * 20000) << "after the last plane";
    ASSERT_EQ(b.size(), table + 10 * 24);
    for (int p = 0; p < 10; ++p) {
        // The distance is a fraction, 2500 * p over 1000: plane 3 has 7500 / 1000 = 7.5 um. The
        // step of -2.5 enters by its magnitude.
        EXPECT_EQ(Get(b, table + 24 * p, 4), uint64_t(2500 * p)) << "Z distance in nm per um, plane " << p;
        EXPECT_EQ(Get(b, table + 24 * p + 4, 4), 1000u);
        EXPECT_GT(Get(b, table + 24 * p + 8, 4), 2460000u) << "a Julian day of this century";
    }
    EXPECT_EQ(Get(b, 16 + 2 + 15 * 12, 4), 0u) << "the only directory";
    const auto seventh = AsBytes(Frame16(100, 100, 7));
    EXPECT_TRUE(std::equal(seventh.begin(), seventh.end(), b.begin() + 9224 + 6 * 20000));

    ASSERT_TRUE(file.OpenFile(path)) << file.ErrorMessage();
    EXPECT_EQ(file.NumFrames(), 10);
    EXPECT_EQ(file.Properties[0], "Format: Universal Imaging STK format.");
    std::vector<uint8_t> plane(file.NumBytesPerFrame());
    ASSERT_TRUE(file.LoadFrame(7, plane.data()));
    EXPECT_EQ(plane, seventh);
    EXPECT_FALSE(file.LoadFrame(11, plane.data()));
    file.CloseFile();
    // libtiff, knowing nothing of STK, still reads the first plane.
    const std::string asTif = tmp.Path("stack-copy.tif");
    std::filesystem::copy_file(path, asTif);
    EXPECT_EQ(ReadWithLibTiff(asTif).Pages.at(0).Pixels, AsBytes(Frame16(100, 100, 1)));
}

// The limit of 898 planes is tested from both sides, at creation and again when saving, because a
// file created for one frame can grow.
TEST(ImageFileStk, PlaneCountsBeyondTheValuesAreaOrTheFileAreRefused)
{
    TempFolder tmp;
    const auto plane = Frame16(2, 2, 1);
    TImageFile file;
    EXPECT_FALSE(file.CreateFile(tmp.Path("many.stk"), 2, 2, 16, 1, 899));
    EXPECT_NE(file.ErrorMessage().find("at most 898 planes"), std::string::npos) << file.ErrorMessage();
    EXPECT_FALSE(std::filesystem::exists(tmp.Path("many.stk")));
    const std::string path = tmp.Path("limit.stk");
    ASSERT_TRUE(file.CreateFile(path, 2, 2, 16, 1, 1));
    EXPECT_FALSE(file.SaveFrame(899, plane.data()));
    EXPECT_NE(file.ErrorMessage().find("at most 898 planes"), std::string::npos);
    // Saving plane 898 alone is enough to make the file 898 planes long: the highest number saved
    // sets the count.
    ASSERT_TRUE(file.SaveFrame(898, plane.data()));
    ASSERT_TRUE(file.CloseFile()) << file.ErrorMessage();
    ASSERT_TRUE(file.OpenFile(path)) << file.ErrorMessage();
    EXPECT_EQ(file.NumFrames(), 898);
    file.CloseFile();

    auto b = ReadBytes(path);
    const uint64_t uic1Count = 16 + 2 + 13 * 12 + 4, uic2Count = uic1Count + 12;
    // Both tags get the same false count, so a mismatch between them cannot be the cause of the
    // refusal. 899000 planes exceed the file, and 0x80000000 would turn negative in a signed
    // 32-bit integer.
    for (uint64_t claimed : {899ull * 1000, 0x80000000ull}) {
        Put(b, uic1Count, claimed, 4);
        Put(b, uic2Count, claimed, 4);
        WriteBytes(path, b);
        EXPECT_FALSE(file.OpenFile(path)) << claimed;
        EXPECT_FALSE(file.ErrorMessage().empty());
        EXPECT_FALSE(file.IsOpen());
    }
}

// ICS fixtures: the data file is generated by walking the dimensions in header
// order, first fastest, with each sample naming its own x, y, channel and frame.
struct TIcsCase {
    const char* Name;
    std::vector<std::string> Order;
    // Runs parallel to Order. The first entry must be "bits", since its size is read as the sample
    // width and the walk over the dimensions starts at index 1.
    std::vector<uint32_t> Sizes;
    const char* LineEnd;
    // The frame count a reader should report: channels times the sizes of the other dimensions
    // besides x and y.
    int32_t Frames;
};
// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const TIcsCase& c, std::ostream* os) { *os << c.Name; }

// The factors keep the parts apart while x and y stay below 8 and c below 4: x 3, y 2, channel 1,
// time 1 gives 3 + 16 + 64 + 256 = 339. An 8-bit file keeps the low byte, 83, and so loses the
// time part.
uint32_t SampleValue(uint32_t x, uint32_t y, uint32_t c, uint32_t rest) { return x + 8 * y + 64 * c + 256 * rest; }

// Writes base.ics with the header and base.ids with the samples. The text in extra goes after the
// sizes line as it is, so it must bring its own line ends.
void WriteIcs(const std::string& base, const TIcsCase& c, const std::string& extra = "")
{
    std::string header = std::string("ics_version\t1.0") + c.LineEnd + "layout\tparameters\t" +
                         std::to_string(c.Order.size()) + c.LineEnd + "layout\torder";
    for (const auto& o : c.Order) header += "\t" + o;
    header += std::string(c.LineEnd) + "layout\tsizes";
    for (uint32_t s : c.Sizes) header += "\t" + std::to_string(s);
    header += c.LineEnd + extra;
    // The temporary stream is closed at the end of this statement, so the header is complete
    // before anyone opens it. Binary mode keeps the chosen line end unchanged.
    std::ofstream(base + ".ics", std::ios::binary) << header;

    const uint32_t bits = c.Sizes[0];
    std::vector<uint32_t> index(c.Order.size(), 0);
    std::vector<uint8_t> data;
    for (bool more = true; more;) {
        uint32_t x = 0, y = 0, ch = 0, rest = 0, restScale = 1;
        for (std::size_t d = 1; d < c.Order.size(); ++d) {
            if (c.Order[d] == "x")
                x = index[d];
            else if (c.Order[d] == "y")
                y = index[d];
            else if (c.Order[d] == "ch")
                ch = index[d];
            else {
                // Dimensions other than x, y and ch fold into one running number, the first of
                // them fastest. With a single t or z it is just that index.
                rest += index[d] * restScale;
                restScale *= c.Sizes[d];
            }
        }
        const uint32_t v = SampleValue(x, y, ch, rest);
        // Samples are stored low byte first.
        data.push_back(uint8_t(v));
        if (bits == 16) data.push_back(uint8_t(v >> 8));
        more = false;
        // Counts up like an odometer: the first dimension with room advances, and full ones before
        // it return to 0. For sizes 2 and 2 the indexes run 00, 10, 01, 11. When every dimension
        // wraps, more stays false and the outer loop ends.
        for (std::size_t d = 1; d < c.Order.size() && !more; ++d) {
            if (++index[d] < c.Sizes[d])
                more = true;
            else
                index[d] = 0;
        }
    }
    WriteBytes(base + ".ids", data);
}

class ImageFileIcs : public ::testing::TestWithParam<TIcsCase> {};

TEST_P(ImageFileIcs, EachChannelOfEachTimePointIsAFrame)
{
    const TIcsCase& c = GetParam();
    TempFolder tmp;
    WriteIcs(tmp.Path("image"), c);
    TImageFile file;
    ASSERT_TRUE(file.OpenFile(tmp.Path("image.ics"))) << file.ErrorMessage();
    EXPECT_EQ(file.NumFrames(), c.Frames);
    uint32_t channels = 1;
    for (std::size_t d = 0; d < c.Order.size(); ++d)
        if (c.Order[d] == "ch") channels = c.Sizes[d];
    const uint32_t bits = c.Sizes[0];
    EXPECT_EQ(file.PixelDepth(), bits);
    EXPECT_EQ(file.ComponentsPerPixel(), 1u);
    EXPECT_EQ(file.Properties[0], "Format: Nikon ICS File");
    for (int32_t k = 1; k <= c.Frames; ++k) {
        std::vector<int32_t> frame(file.NumPixelsPerFrame());
        ASSERT_TRUE(file.LoadFrame32(k, frame.data())) << file.ErrorMessage();
        // Channels change fastest from frame to frame. With two channels, frame 3 is channel 0 of
        // the second time point.
        const uint32_t ch = uint32_t(k - 1) % channels, rest = uint32_t(k - 1) / channels;
        for (uint32_t y = 0; y < file.FrameHeight(); ++y)
            for (uint32_t x = 0; x < file.FrameWidth(); ++x) {
                const uint32_t mask = bits == 8 ? 0xFF : 0xFFFF;
                // The loaded frame is row by row with x fastest, whatever the order in the file,
                // so the cases that store y before x check that the reader transposes.
                ASSERT_EQ(uint32_t(frame[y * file.FrameWidth() + x]), SampleValue(x, y, ch, rest) & mask)
                    << "frame " << k << " at " << x << "," << y;
            }
    }
    EXPECT_FALSE(file.LoadFrame(c.Frames + 1, std::vector<uint8_t>(file.NumBytesPerFrame()).data()));
}

// The cases mix CR, LF and CRLF line ends with interleaved, planar and transposed layouts. The
// last argument names each test after its case, so names must be unique and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    , ImageFileIcs,
    ::testing::Values(TIcsCase{"OneChannel16BitTimeSeries", {"bits", "x", "y", "t"}, {16, 6, 4, 3}, "\r", 3},
                      TIcsCase{"OneChannel8Bit", {"bits", "x", "y"}, {8, 5, 3}, "\n", 1},
                      TIcsCase{"InterleavedChannels", {"bits", "ch", "x", "y", "t"}, {16, 2, 4, 3, 2}, "\r\n", 4},
                      TIcsCase{"PlanarChannels8Bit", {"bits", "x", "y", "ch"}, {8, 4, 2, 3}, "\r", 3},
                      TIcsCase{"ZStack", {"bits", "x", "y", "z"}, {16, 3, 3, 5}, "\r", 5},
                      TIcsCase{"XStoredLast", {"bits", "y", "x"}, {16, 4, 6}, "\r", 1},
                      TIcsCase{"XStoredLastWithChannels", {"bits", "ch", "y", "x", "t"}, {8, 2, 3, 5, 2}, "\r", 4}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ImageFileIcsHeader, ResolutionsAndFrameIntervalFromTheParameters)
{
    TempFolder tmp;
    const TIcsCase c{"", {"bits", "x", "y", "t"}, {16, 4, 4, 3}, "\r", 3};
    // Values line up with the labels by column: x has scale 0.25 and y has 0.5, written with a
    // decimal comma. The t values 0, 100, 200 are in ms, which makes an interval of 0.1 s.
    WriteIcs(tmp.Path("timed"), c,
             "parameter\tlabels\tintensity\tx\ty\tt\rparameter\tunits\trelative\tmicrometers\tmicrometers\tms\r"
             "parameter\tscale\t1.0\t0.25\t0,5\t100\rparameter\tt\t0\t100\t200\rlayout\tsignificant_bits\t12\r");
    TImageFile file;
    ASSERT_TRUE(file.OpenFile(tmp.Path("timed.ics"))) << file.ErrorMessage();
    EXPECT_DOUBLE_EQ(file.XResolution(), 0.25);
    EXPECT_DOUBLE_EQ(file.YResolution(), 0.5);
    EXPECT_EQ(file.ResolutionUnit(), "micrometers");
    EXPECT_NEAR(file.TResolution(), 0.1, 1e-12);
    // The significant bits set the reported depth, while storage still follows the 16-bit samples:
    // 4 * 4 * 2 = 32 bytes per frame.
    EXPECT_EQ(file.PixelDepth(), 12u);
    EXPECT_EQ(file.NumBytesPerFrame(), 32u);
    EXPECT_EQ(file.Properties[3], "Frame Interval: 0.1 s ");
    EXPECT_NE(std::find(file.Properties.begin(), file.Properties.end(), "layout\tparameters\t4"),
              file.Properties.end());
}

TEST(ImageFileIcsHeader, UnreadableHeadersAndDataAreRefused)
{
    TempFolder tmp;
    const std::string base = tmp.Path("bad");
    const TIcsCase good{"", {"bits", "x", "y"}, {16, 4, 4}, "\r", 1};
    struct {
        const char* Name;
        // Builds the files when its case runs, not when the table is made, since all cases share
        // one base name. Several first write a good pair and then replace the header, so that
        // valid data is present and the header alone is at fault.
        std::function<void()> Make;
        const char* MessagePart;
    } cases[] = {
        {"no layout keys", [&] { std::ofstream(base + ".ics") << "ics_version\t1.0\r"; }, "no layout parameters"},
        {"no x dimension",
         [&] {
             WriteIcs(base, {"", {"bits", "y", "t"}, {16, 4, 2}, "\r", 0});
         },
         "no x and y"},
        {"twelve dimensions",
         [&] {
             WriteIcs(base, {"",
                             {"bits", "x", "y", "a", "b", "c", "d", "e", "f", "g", "h", "i"},
                             {16, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                             "\r",
                             0});
         },
         "12 dimensions"},
        {"sizes overflow",
         [&] {
             WriteIcs(base, good);
             // Each size is 2 to the power 32, so already the product of two of them no longer
             // fits in 64 bits.
             std::ofstream(base + ".ics") << "layout\tparameters\t4\rlayout\torder\tbits\tx\ty\tt\r"
                                             "layout\tsizes\t16\t4294967296\t4294967296\t4294967296\r";
         },
         "overflow"},
        {"order shorter than parameters",
         [&] {
             WriteIcs(base, good);
             std::ofstream(base + ".ics") << "layout\tparameters\t3\rlayout\torder\tbits\tx\rlayout\tsizes\t16\t4\t4\r";
         },
         "do not list 3"},
        {"32-bit samples",
         [&] {
             WriteIcs(base, good);
             std::ofstream(base + ".ics") << "layout\tparameters\t3\r"
                                             "layout\torder\tbits\tx\ty\rlayout\tsizes\t32\t4\t4\r";
         },
         "32 bits"},
        {"data one byte short",
         [&] {
             WriteIcs(base, good);
             // The good case needs 4 * 4 * 2 = 32 bytes, so 31 is the nearest size that must fail.
             std::filesystem::resize_file(base + ".ids", 31);
         },
         "calls for 32"},
        {"no data file",
         [&] {
             WriteIcs(base, good);
             std::filesystem::remove(base + ".ids");
         },
         "Unable to open"},
    };
    for (const auto& c : cases) {
        // Removes the samples of the previous case, which would otherwise serve a case that writes
        // no data of its own. Removing a file that does not exist is no error here.
        std::filesystem::remove(base + ".ids");
        c.Make();
        TImageFile file;
        EXPECT_FALSE(file.OpenFile(base + ".ics")) << c.Name;
        EXPECT_NE(file.ErrorMessage().find(c.MessagePart), std::string::npos) << c.Name << ": " << file.ErrorMessage();
        EXPECT_FALSE(file.IsOpen()) << c.Name;
    }
    TImageFile file;
    // ICS can be read but not written: creating one is refused without leaving a file, and so is
    // saving into one that is open.
    EXPECT_FALSE(file.CreateFile(tmp.Path("new.ics"), 4, 4, 16, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(tmp.Path("new.ics")));
    WriteIcs(base, good);
    ASSERT_TRUE(file.OpenFile(base + ".ics"));
    EXPECT_FALSE(file.SaveFrame(1, std::vector<uint8_t>(32).data()));
}

TEST(ImageFileOtherFormats, ReadersSurviveTruncationAndRandomCorruption)
{
    TempFolder tmp;
    const auto pic = ReadBytes(WritePic(tmp, "valid.pic", 8, 1));
    // With one frame the notes start at 76 + 65536, so the offsets passed are the header and the
    // first two notes.
    ExerciseDamagedCopies(tmp.Path("mutant.pic"), pic, {0, 76 + 65536, 76 + 65536 + 96});

    const std::string stk = tmp.Path("valid.stk");
    TImageFile file;
    ASSERT_TRUE(file.CreateFile(stk, 4, 3, 16, 1, 3));
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(file.SaveFrame(k, Frame16(4, 3, uint32_t(k)).data()));
    ASSERT_TRUE(file.CloseFile());
    ExerciseDamagedCopies(tmp.Path("mutant.stk"), ReadBytes(stk), {0, 16, 16 + 2008});

    WriteIcs(tmp.Path("mutant"), {"", {"bits", "ch", "x", "y", "t"}, {16, 2, 4, 3, 2}, "\r", 4},
             "parameter\tlabels\tx\ty\tt\rparameter\tt\t0\t1\r");
    // The header bytes are read before the call begins, so damaged copies may go under the same
    // name. That name has to stay mutant.ics, because the reader looks for the samples in
    // mutant.ids beside it.
    ExerciseDamagedCopies(tmp.Path("mutant.ics"), ReadBytes(tmp.Path("mutant.ics")), {0, 40, 80});
}

TEST(ImageFileWidening, ThirtyTwoBitFramesKeepTheStoredLowBits)
{
    TempFolder tmp;
    struct {
        const char* Name;
        int32_t Depth;
        // Storing keeps the low bits and loading widens them without a sign: 256 becomes 0 and -1
        // becomes 255 in 8 bits, 70000 becomes 70000 - 65536 = 4464 in 16 bits, and 40000 comes
        // back positive.
        std::vector<int32_t> Written, ReadBack;
    } cases[] = {{"8-bit.tif", 8, {0, 255, 256, -1}, {0, 255, 0, 255}},
                 {"16-bit.tif", 16, {0, 65535, 70000, -1}, {0, 65535, 4464, 65535}},
                 {"16-bit.pic", 16, {1, 2, 3, 40000}, {1, 2, 3, 40000}}};
    for (const auto& c : cases) {
        const std::string path = tmp.Path(c.Name);
        TImageFile file;
        ASSERT_TRUE(file.CreateFile(path, 2, 2, c.Depth, 1, 1));
        ASSERT_TRUE(file.SaveFrame32(1, c.Written.data()));
        ASSERT_TRUE(file.CloseFile());
        ASSERT_TRUE(file.OpenFile(path)) << file.ErrorMessage();
        // Filled with -7, a value no case expects, so a load that reports success without writing
        // the buffer is noticed.
        std::vector<int32_t> back(4, -7);
        ASSERT_TRUE(file.LoadFrame32(1, back.data()));
        EXPECT_EQ(back, c.ReadBack) << c.Name;
        EXPECT_FALSE(file.LoadFrame32(2, back.data())) << "a failed load is not reported as success";
    }
}

} // namespace
} // namespace kestrava::test
