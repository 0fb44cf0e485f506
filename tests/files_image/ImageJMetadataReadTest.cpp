// ImageJ's page labels and Info read back: channel names and plane places
// survive convert and show in info; a damaged block costs only itself.

#include <filesystem>

#include "ImageFileTestSupport.h"
#include "files/ImageFileCommands.h"
#include "files/ImageJDescription.h"
#include "files/TiffLayout.h"

namespace kestrava::test {
namespace {

// Writer, expected frames and read buffers share this size, so a page is 24 pixels or 48 bytes of
// 16-bit data.
constexpr uint32_t kHyperWidth = 6, kHyperHeight = 4;

// Two channels x two sections, channel fastest as ImageJ keeps them.
ImageMetadata TwoChannelStack()
{
    ImageMetadata m;
    m.SizeX = int(kHyperWidth);
    m.SizeY = int(kHyperHeight);
    m.SizeZ = 2;
    m.SizeC = 2;
    m.DimensionOrder = "XYCZT";
    m.PhysicalSizeX = m.PhysicalSizeY = 0.5;
    m.PhysicalSizeZ = 2.0;
    m.Channels = {{"PMT0"}, {"PMT1"}};
    // The push order is the page order: (z 0, c 0), (z 0, c 1), (z 1, c 0), (z 1, c 1). Both
    // channels of a section share one place and time, giving Z 10, 10, 12, 12 um and times 0, 0,
    // 0.4, 0.4 s, which are the ranges the info test looks for.
    for (int z = 0; z < 2; ++z)
        for (int c = 0; c < 2; ++c)
            m.Planes.push_back({.TheZ = z, .TheC = c, .PositionZMicrons = 10 + 2.0 * z, .DeltaTSeconds = 0.4 * z});
    return m;
}

std::vector<std::vector<uint16_t>> HyperstackFrames()
{
    // Pages are made with the last argument 1 to 4. The damage test calls this again to get the
    // expected pixels, so the result must be the same on each call.
    std::vector<std::vector<uint16_t>> frames;
    for (uint32_t k = 0; k < 4; ++k) frames.push_back(test::Frame16(kHyperWidth, kHyperHeight, k + 1));
    return frames;
}

void WriteHyperstack(const std::string& path)
{
    // The function returns void because the ASSERT macros need it. A failed ASSERT here leaves
    // only this helper, so the calling test goes on and fails again when it opens the file.
    TImageFile file;
    ASSERT_TRUE(file.CreateFile(path, int32_t(kHyperWidth), int32_t(kHyperHeight), 16, 1, 4)) << file.ErrorMessage();
    file.SetXResolution(0.5);
    file.SetYResolution(0.5);
    ImageJHyperstack stack;
    // Channels times slices must equal the four frames saved below, and both must agree with SizeC
    // and SizeZ in TwoChannelStack.
    stack.Channels = 2;
    stack.Slices = 2;
    stack.SpacingMicrons = 2.0;
    file.SetImageDescription(ImageJDescription(stack));
    file.SetImageJMetadata(ImageJMetadataOf(TwoChannelStack()));
    const auto frames = HyperstackFrames();
    // Frames are numbered from 1 in the file but from 0 in the vector.
    for (std::size_t k = 0; k < frames.size(); ++k)
        ASSERT_TRUE(file.SaveFrame(int32_t(k + 1), frames[k].data())) << file.ErrorMessage();
    ASSERT_TRUE(file.CloseFile()) << file.ErrorMessage();
}

// Where the value of a tag of the first directory of a classic TIFF lies.
uint64_t FirstDirectoryTagValue(const std::vector<uint8_t>& bytes, uint16_t tag)
{
    // Bytes 4 to 7 of the header hold the offset of the first directory, which starts with a
    // 2-byte entry count.
    const uint64_t directory = Get(bytes, 4, 4);
    const uint64_t count = Get(bytes, directory, 2);
    for (uint64_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each after the count, so entry 1 starts at directory + 14.
        const uint64_t entry = directory + 2 + 12 * i;
        // The last four bytes of an entry hold the value itself only if it fits there. Both tags
        // asked for here have longer values, so what comes back is the offset of their data in the
        // file.
        if (Get(bytes, entry, 2) == tag) return Get(bytes, entry + 8, 4);
    }
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded and
    // 0 returned.
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

TEST(ImageJMetadataRead, ChannelNamesAndPlacesSurviveConvertAndShowInInfo)
{
    TempFolder tmp;
    const std::string source = tmp.Path("hyper.tif");
    WriteHyperstack(source);

    const CommandRun info = RunInfo(source);
    ASSERT_EQ(info.status, 0) << info.err;
    for (const char* line : {"Channels: PMT0, PMT1\n", "Planes: Z 10 to 12 um, times 0 to 0.4 s\n"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out;
    // An undamaged block must raise no complaint; this is the counterpart of the single line the
    // damage test demands.
    EXPECT_EQ(info.out.find("Metadata ignored"), std::string::npos) << info.out;

    const CommandRun ome = RunConvert(source, tmp.Path("copy.ome.tif"));
    ASSERT_EQ(ome.status, 0) << ome.err;
    TImageFile copy;
    ASSERT_TRUE(copy.OpenFile(tmp.Path("copy.ome.tif"))) << copy.ErrorMessage();
    ASSERT_TRUE(copy.HasMetadata());
    ASSERT_EQ(copy.Metadata().Channels.size(), 2u);
    EXPECT_EQ(copy.Metadata().Channels[0].Name, "PMT0");
    EXPECT_EQ(copy.Metadata().Channels[1].Name, "PMT1");
    // The expected place is worked out from the plane's own TheZ, so the check holds in whatever
    // order the copy lists its planes: section 1 gives 12 um.
    for (const ImagePlane& p : copy.Metadata().Planes) {
        EXPECT_TRUE(p.PlaceAndTimeKnown);
        EXPECT_DOUBLE_EQ(p.PositionZMicrons, 10 + 2.0 * p.TheZ);
    }

    // The STK output is one file per channel with the channel's name in the file name, so the
    // names must have been read from the source for these two files to appear.
    const CommandRun stk = RunConvert(source, tmp.Path("copy.stk"));
    ASSERT_EQ(stk.status, 0) << stk.err;
    for (const char* name : {"copy.PMT0.stk", "copy.PMT1.stk"})
        EXPECT_TRUE(std::filesystem::exists(tmp.Path(name))) << name;
}

TEST(ImageJMetadataRead, DamagedBlockIsNamedInOneLineAndThePagesStillRead)
{
    TempFolder tmp;
    const std::string good = tmp.Path("good.tif");
    WriteHyperstack(good);
    const std::vector<uint8_t> valid = ReadBytes(good);
    const uint64_t block = FirstDirectoryTagValue(valid, tiff::kIJMetadata);
    const uint64_t counts = FirstDirectoryTagValue(valid, tiff::kIJMetadataByteCounts);
    // A width above 0 means that many bytes of value are written at offset. Width 0 selects the
    // text search below, and offset and value are then unused.
    struct Case {
        const char* name;
        uint64_t offset, value;
        unsigned width;
        const char* ignoredPart;
        const char* firstChannel;
    };
    // Only the first case loses the whole block, so its channel falls back to a numbered name
    // while the other two keep PMT0. In the second, counts + 20 is the sixth 4-byte count, and
    // 0xffff claims 65535 bytes for a label.
    const Case cases[] = {
        {"not ImageJ's magic", block, 0x58585858, 4, "a damaged IJMetadata block", "channel 1"},
        // Entries: the header, the Info, then four labels; the last label runs past the block.
        {"the last label cut short", counts + 4 * 5, 0xffff, 4, "after the point", "PMT0"},
        {"an Info plane line naming no plane", 0, 0, 0, "1 Info plane line", "PMT0"},
    };
    const auto frames = HyperstackFrames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the undamaged bytes, so damage does not add up from one case to
        // the next.
        std::vector<uint8_t> bytes = valid;
        if (c.width > 0) {
            Put(bytes, c.offset, c.value, c.width);
        } else {
            // "Plane C1 Z1" in the Info's UTF-16 becomes "Plane C7 Z1".
            const std::u16string from = u"Plane C1 Z1";
            bool found = false;
            // The search starts at the block and moves one byte at a time, so it does not rely on
            // how the text is aligned. The bound keeps all 22 bytes of the pattern inside the
            // file.
            for (uint64_t at = block; !found && at + 2 * from.size() <= bytes.size(); ++at) {
                found = true;
                for (std::size_t i = 0; i < from.size() && found; ++i)
                    found = Get(bytes, at + 2 * i, 2) == uint64_t(from[i]);
                // Character 7 is the digit after "Plane C", 14 bytes in. Replacing one digit keeps
                // the length, so the byte counts stay right and only the channel number, 7 of 2,
                // is wrong.
                if (found) Put(bytes, at + 2 * 7, u'7', 2);
            }
            ASSERT_TRUE(found);
        }
        const std::string path = tmp.Path("damaged.tif");
        WriteBytes(path, bytes);
        TImageFile file;
        ASSERT_TRUE(file.OpenFile(path)) << file.ErrorMessage();
        // Page and channel counts must hold even when the whole block is refused.
        ASSERT_EQ(file.NumFrames(), 4);
        ASSERT_EQ(file.Metadata().SizeC, 2);
        EXPECT_EQ(file.Metadata().Channels.at(0).Name, c.firstChannel);
        int ignoredLines = 0;
        for (const std::string& line : file.Properties)
            if (line.rfind("Metadata ignored: ", 0) == 0) {
                ++ignoredLines;
                EXPECT_NE(line.find(c.ignoredPart), std::string::npos) << line;
            }
        // Exactly one line is wanted: none would hide the damage, and several would mean one fault
        // is reported more than once.
        EXPECT_EQ(ignoredLines, 1);
        for (int k = 0; k < 4; ++k) {
            std::vector<uint16_t> page(kHyperWidth * kHyperHeight);
            ASSERT_TRUE(file.LoadFrame(k + 1, page.data(), page.size() * 2)) << file.ErrorMessage();
            EXPECT_EQ(page, frames[std::size_t(k)]) << "page " << k + 1;
        }
    }
}

} // namespace
} // namespace kestrava::test
