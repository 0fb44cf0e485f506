// The raw section file on a real file system: exact layout, round trips, 64-bit
// offsets, and the refusals that keep a bad file from harming the caller.
#include "core/RawSectionStore.h"
#include "core/RawSectionRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own empty folder and a path for a raw file in it. Header and
// Images build inputs with predictable values, Save passes them to SaveRawImage, and FileBytes and
// WriteBytes let a test inspect or damage the stored bytes before LoadRawImage reads them back.
// SetUp creates only the folder, so the file does not exist until a test saves or writes it.
class ScanAlgorithmsRawStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name together keep test processes that run at the same time
        // out of each other's folders. Process ids are reused, so a folder left by an earlier run
        // is removed first; tests that expect no file at the start depend on that.
        dir_ = fs::temp_directory_path() / ("kestrava-raw-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = (dir_ / "kestrava.raw").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    static RawSectionHeader Header(int sections, int channels, int width, int height)
    {
        RawSectionHeader h;
        h.NumSections = sections;
        h.NumPMTChannels = channels;
        h.FrameWidth = width;
        h.FrameHeight = height;
        // Zoom level 1 selects ScanArea[1], which spans 400 to 796 and is therefore 396 wide. The
        // pixel sizes expected from files without usable records are worked out from this width.
        // Levels 0 and 99 are filled as well, so that both ends of the area table hold known
        // values.
        h.iScanZoom = 1;
        h.ScanArea[0] = {0, 2000, 0, 2000, 2000, 2000};
        h.ScanArea[1] = {400, 796, 100, 300, 396, 200};
        h.ScanArea[99] = {1, 2, 3, 4, 5, 6};
        h.ZStep = -2.5;
        return h;
    }

    // One image per channel whose values tell section, channel and pixel apart.
    static std::vector<std::vector<int16_t>> Images(int section, int channels, int pixels)
    {
        std::vector<std::vector<int16_t>> images(channels, std::vector<int16_t>(pixels));
        // Section 2, channel 1, pixel 19 gives 2000 + 100 + 19 = 2119. The pixel part repeats
        // every 97 values and stays below the channel step of 100, so it cannot be mistaken for
        // another channel. Sections above 32 no longer fit 16 bits and wrap.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < pixels; ++i) images[ch][i] = static_cast<int16_t>(section * 1000 + ch * 100 + i % 97);
        return images;
    }

    // Saves to file_ through the overload with a record when one is given, otherwise through the
    // one without. The pointers refer to the caller's images, which must outlive the call.
    bool Save(int section, const RawSectionHeader& h, const std::vector<std::vector<int16_t>>& images,
              const AcquisitionRecord* record = nullptr)
    {
        std::vector<const int16_t*> pointers;
        for (const auto& image : images) pointers.push_back(image.data());
        std::string error;
        const bool ok = record ? SaveRawImage(file_, section, h, pointers, *record, error)
                               : SaveRawImage(file_, section, h, pointers, error);
        // Checked on every save: an error text is set exactly when the save fails.
        EXPECT_EQ(ok, error.empty()) << error;
        return ok;
    }

    std::vector<char> FileBytes() const
    {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Replaces the whole file. Truncating matters because the damage cases write shorter contents
    // than the file held before.
    void WriteBytes(const std::vector<char>& bytes) const
    {
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir_;
    std::string file_;
};

// Copies the value out instead of casting the pointer, since fields in the file are not aligned
// for their type: the first area starts at byte 20, which is no multiple of 8. The caller must
// keep offset + sizeof(T) within the bytes.
template <typename T>
T At(const std::vector<char>& bytes, size_t offset)
{
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

TEST_F(ScanAlgorithmsRawStore, BlockOffsetsAreSixtyFourBit)
{
    // The header takes 5 * 4 bytes of integers, 100 areas of 48 bytes and an 8-byte Z step: 20 +
    // 4800 + 8 = 4828. Blocks follow by section, then channel, at two bytes a pixel. Section 2,
    // channel 1 of two is block 2 * 2 + 1 = 5, so it starts at 4828 + 5 * 100000 = 504828.
    EXPECT_EQ(RawSectionBlockOffset(0, 2, 0, 500, 100), 4828u);
    EXPECT_EQ(RawSectionBlockOffset(2, 2, 1, 500, 100), 504828u);
    // A 1000 x 1000 four-channel stack passes 4 GiB at section 537.
    EXPECT_EQ(RawSectionBlockOffset(600, 4, 3, 1000, 1000), 4828u + 2403ull * 2'000'000);
}

TEST_F(ScanAlgorithmsRawStore, FileLayoutIsExact)
{
    RawSectionHeader h = Header(3, 2, 5, 4);
    auto images = Images(2, 2, 20);
    // Two negative values, one of them the smallest a 16-bit sample can hold, to show that both
    // are stored as 0 while their neighbours keep their values.
    images[1][7] = -5;
    images[1][18] = -32768;
    // Only the third section is saved, yet its blocks must land at their final place, behind room
    // for the two sections before it.
    ASSERT_TRUE(Save(2, h, images));
    const std::vector<char> bytes = FileBytes();
    ASSERT_GT(bytes.size(), 4828u + 6 * 20 * 2);
    EXPECT_EQ(std::string(bytes.data() + 4828 + 6 * 20 * 2, 8), "KSRECIDX") << "the records' locator follows the blocks";
    EXPECT_EQ(At<int32_t>(bytes, 0), 3);
    EXPECT_EQ(At<int32_t>(bytes, 4), 2);
    EXPECT_EQ(At<int32_t>(bytes, 8), 5);
    EXPECT_EQ(At<int32_t>(bytes, 12), 4);
    EXPECT_EQ(At<int32_t>(bytes, 16), 1);
    // An area is six doubles: Left at 0, Right at 8, Bottom at 24, Width at 32 and Height at 40
    // bytes from its start. Level n starts at 20 + n * 48.
    EXPECT_EQ(At<double>(bytes, 20 + 48 + 0), 400.0);     // level 1 Left
    EXPECT_EQ(At<double>(bytes, 20 + 48 + 24), 300.0);    // level 1 Bottom
    EXPECT_EQ(At<double>(bytes, 20 + 99 * 48 + 40), 6.0); // level 99 Height
    EXPECT_EQ(At<double>(bytes, 4820), -2.5);
    // Section 2, channel 1 is the sixth block of 20 pixels: 4828 + 5 * 40 = 5028.
    const size_t block1 = 4828 + (2 * 2 + 1) * 20 * 2;
    EXPECT_EQ(At<int16_t>(bytes, block1), 2100);
    EXPECT_EQ(At<int16_t>(bytes, block1 + 7 * 2), 0) << "negative values are stored as 0";
    EXPECT_EQ(At<int16_t>(bytes, block1 + 18 * 2), 0);
    EXPECT_EQ(At<int16_t>(bytes, block1 + 19 * 2), 2100 + 19);
}

TEST_F(ScanAlgorithmsRawStore, StackSectionsRoundTripAndSurviveALaterImage)
{
    const int pixels = 500 * 100;
    // The section count in the header grows with each save, as it does while a stack is being
    // recorded.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(Save(k, Header(k + 1, 2, 500, 100), Images(k, 2, pixels)));
    const auto sizeAfterStack = fs::file_size(file_);
    // Values made for section 7 are stored as section 0, so the load below can tell the new image
    // from the old section 0.
    ASSERT_TRUE(Save(0, Header(1, 2, 500, 100), Images(7, 2, pixels)));
    EXPECT_EQ(fs::file_size(file_), sizeAfterStack) << "the file is never truncated";

    RawSection loaded;
    std::string error;
    ASSERT_TRUE(LoadRawImage(file_, 0, loaded, error)) << error;
    EXPECT_EQ(loaded.Header.NumSections, 1);
    EXPECT_EQ(loaded.Header.NumPMTChannels, 2);
    EXPECT_EQ(loaded.Header.FrameWidth, 500);
    EXPECT_EQ(loaded.Header.FrameHeight, 100);
    EXPECT_EQ(loaded.Header.iScanZoom, 1);
    EXPECT_EQ(loaded.Header.ScanArea[1].Right, 796.0);
    EXPECT_EQ(loaded.Header.ZStep, -2.5);
    EXPECT_EQ(loaded.Images, Images(7, 2, pixels));
    // The old sections are still there but the header no longer claims them.
    EXPECT_FALSE(LoadRawImage(file_, 2, loaded, error));
    EXPECT_NE(error.find("section 3"), std::string::npos) << error;
}

TEST_F(ScanAlgorithmsRawStore, SectionsBeyondFourGibibytesAreAddressed)
{
    // Sparse file: only the header and the last section occupy disk blocks.
    const int section = 600;
    RawSectionHeader h = Header(section + 1, 4, 1000, 1000);
    // The values are made for section 3, not 600, because 600 * 1000 would not fit a 16-bit pixel
    // and negative values are stored as 0. The section they are saved under is independent of
    // their contents.
    const auto images = Images(3, 4, 1000 * 1000);
    ASSERT_TRUE(Save(section, h, images));
    // Section 600 starts at 4828 + 2400 * 2,000,000 bytes, about 4.8 * 10^9, while 4 GiB is about
    // 4.29 * 10^9. An offset cut to 32 bits would give a much smaller file.
    ASSERT_GT(fs::file_size(file_), 4ull << 30);
    RawSection loaded;
    std::string error;
    ASSERT_TRUE(LoadRawImage(file_, section, loaded, error)) << error;
    EXPECT_EQ(loaded.Images, images);
}

TEST_F(ScanAlgorithmsRawStore, DamagedFilesAreRefusedAndTheCallerKeepsItsImages)
{
    // Only section 1 is saved, but the header counts two, so the file reaches to the end of both
    // and section 0 can be asked for as well.
    ASSERT_TRUE(Save(1, Header(2, 2, 8, 4), Images(1, 2, 32)));
    const std::vector<char> good = FileBytes();
    struct Case {
        const char* name;
        size_t offset; // header field to overwrite, or SIZE_MAX for none
        int32_t value;
        size_t keepBytes; // file length to keep
        int section;
        const char* reason;
    };
    const size_t all = good.size();
    // Two sections of two channels with 32 two-byte pixels take 256 bytes, so the blocks end at
    // 5084. Keeping one byte less must already make section 1 unreadable.
    const size_t blocksEnd = 4828 + 2 * 2 * 32 * 2; // the records follow
    // Offsets 4, 8, 12 and 16 are the channel count, width, height and zoom level in the header.
    // The huge frame has 2^30 * 4 = 2^32 pixels, a product that becomes 0 in 32 bits, so the size
    // must be worked out in wider arithmetic before it is compared with the file length.
    const Case cases[] = {
        {"no channels", 4, 0, all, 0, "channel count"},
        {"five channels", 4, 5, all, 0, "channel count"},
        {"zero width", 8, 0, all, 0, "frame size"},
        {"negative height", 12, -4, all, 0, "frame size"},
        {"zoom level outside the stack", 16, 100, all, 0, "zoom level"},
        {"section not stored", SIZE_MAX, 0, all, 2, "section 3"},
        {"negative section", SIZE_MAX, 0, all, -1, "section 0"},
        {"huge frame in a small file", 8, 1 << 30, all, 0, "too short"},
        {"last block cut short", SIZE_MAX, 0, blocksEnd - 1, 1, "too short"},
        {"header cut short", SIZE_MAX, 0, 100, 0, "header"},
        {"empty file", SIZE_MAX, 0, 0, 0, "header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(c.keepBytes));
        // Rows that shorten the file leave offset at SIZE_MAX, so this never writes past the end
        // of the kept bytes.
        if (c.offset != SIZE_MAX) std::memcpy(bytes.data() + c.offset, &c.value, sizeof c.value);
        WriteBytes(bytes);
        RawSection mine;
        // Recognisable contents, so that a load which fills in the header or images before it
        // finds the damage shows up below.
        mine.Header.FrameWidth = 77;
        mine.Images = {{1, 2, 3}};
        std::string error;
        EXPECT_FALSE(LoadRawImage(file_, c.section, mine, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(mine.Header.FrameWidth, 77);
        EXPECT_EQ(mine.Images, (std::vector<std::vector<int16_t>>{{1, 2, 3}}));
    }
}

TEST_F(ScanAlgorithmsRawStore, MissingFileIsReported)
{
    RawSection mine;
    std::string error;
    EXPECT_FALSE(LoadRawImage(file_, 0, mine, error));
    EXPECT_NE(error.find("Unable to open raw image file"), std::string::npos) << error;
    EXPECT_NE(error.find(file_), std::string::npos) << error;
}

TEST_F(ScanAlgorithmsRawStore, FailedSavesSayWhy)
{
    const auto images = Images(0, 2, 32);
    struct Case {
        const char* name;
        std::string file;
        RawSectionHeader header;
        int section;
        int imagesGiven;
        const char* reason;
    };
    const RawSectionHeader ok = Header(1, 2, 8, 4);
    RawSectionHeader noChannels = ok, oneSection = ok;
    noChannels.NumPMTChannels = 0;
    oneSection.NumSections = 1;
    // The first two rows fail on opening. /dev/full is a Linux device that opens normally and
    // fails each write for lack of space, which reaches the error path after opening. The last
    // three are refused because of their arguments and use file_, so the check after the loop can
    // show that no file was created.
    const Case cases[] = {
        {"folder missing", (dir_ / "absent" / "kestrava.raw").string(), ok, 0, 2, "Unable to open"},
        {"path is a folder", dir_.string(), ok, 0, 2, "Unable to open"},
        {"device full", "/dev/full", ok, 0, 2, "Unable to write"},
        {"no channels", file_, noChannels, 0, 2, "channel count"},
        {"count misses the section", file_, oneSection, 1, 2, "section 2"},
        {"image missing", file_, ok, 0, 1, "image is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const int16_t*> pointers{images[0].data(), images[1].data()};
        // Drops the second pointer in the "image is missing" row, whose header still promises two
        // channels.
        pointers.resize(c.imagesGiven);
        std::string error;
        EXPECT_FALSE(SaveRawImage(c.file, c.section, c.header, pointers, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(file_)) << "a refused save writes nothing";
}

} // namespace

namespace {

// Builds a record that differs from section to section, so a record returned for the wrong section
// is noticed. Section 2 gives a Z position of 95 and 2.5 seconds since the start. The section must
// be 0 to 9, because it becomes the last digit of the seconds in StartTime.
AcquisitionRecord MeasuredRecord(int section)
{
    AcquisitionRecord r;
    r.PixelSizeXMicrons = 0.792;
    r.PixelSizeYMicrons = 3.96; // a fast frame: rows five columns apart
    r.ZStepMicrons = -2.5;
    r.ZPositionMicrons = 100.0 - 2.5 * section;
    r.StartTime = "2026-12-15T10:00:0" + std::to_string(section) + ".000+01:00";
    r.SecondsSinceStart = 1.25 * section;
    r.Mode = "xyz";
    r.Channels = {{"PMT0", 10.0, 0, 0.5}, {"PMT2", 2.0, 2, 0.75}};
    r.Lasers = {{"Laser", 40.0}};
    r.ProgramVersion = "1.2.3";
    r.BoardProductType = "PCIe-6363";
    return r;
}

} // namespace

TEST_F(ScanAlgorithmsRawStore, EachSectionKeepsItsOwnRecordUntilTheNextScan)
{
    const int pixels = 500 * 100;
    for (int k = 0; k < 3; ++k) {
        const AcquisitionRecord record = MeasuredRecord(k);
        ASSERT_TRUE(Save(k, Header(k + 1, 2, 500, 100), Images(k, 2, pixels), &record));
    }
    RawSection loaded;
    std::string error;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(LoadRawImage(file_, k, loaded, error)) << error;
        EXPECT_TRUE(loaded.RecordStored);
        EXPECT_EQ(loaded.Record, MeasuredRecord(k)) << "section " << k;
        EXPECT_EQ(loaded.Images, Images(k, 2, pixels)) << "the records never overlap the blocks";
    }
    // Averaging rewrites the last section: the records before it stay.
    AcquisitionRecord averaged = MeasuredRecord(2);
    averaged.Averages = 4;
    // The header still counts three sections, so this is a rewrite within the same scan and not
    // the start of a new one.
    ASSERT_TRUE(Save(2, Header(3, 2, 500, 100), Images(2, 2, pixels), &averaged));
    ASSERT_TRUE(LoadRawImage(file_, 0, loaded, error)) << error;
    EXPECT_EQ(loaded.Record, MeasuredRecord(0));
    ASSERT_TRUE(LoadRawImage(file_, 2, loaded, error)) << error;
    EXPECT_EQ(loaded.Record.Averages, 4);

    // A new scan's first section owns its record; the old ones are gone with the old header.
    AcquisitionRecord next = MeasuredRecord(9);
    next.Mode = "xy";
    ASSERT_TRUE(Save(0, Header(1, 2, 500, 100), Images(5, 2, pixels), &next));
    // With the count back at two, a stale record of the old scan's section 1 would be in reach
    // again; the loads below must find the new ones.
    ASSERT_TRUE(Save(1, Header(2, 2, 500, 100), Images(6, 2, pixels), &next));
    ASSERT_TRUE(LoadRawImage(file_, 1, loaded, error)) << error;
    EXPECT_EQ(loaded.Record, next);
    ASSERT_TRUE(LoadRawImage(file_, 0, loaded, error)) << error;
    EXPECT_EQ(loaded.Record, next) << "not the old scan's section 0";
}

TEST_F(ScanAlgorithmsRawStore, FilesWithoutSoundRecordsLoadWithRecordsDerivedFromTheHeader)
{
    const RawSectionHeader h = Header(2, 1, 8, 4);
    const uint64_t blocksEnd = 4828 + 2 * 32 * 2;
    const AcquisitionRecord record = MeasuredRecord(1);
    // Both sections get the same record, so the expected result is the same whichever layout the
    // file has.
    ASSERT_TRUE(Save(0, Header(1, 1, 8, 4), Images(0, 1, 32), &record));
    ASSERT_TRUE(Save(1, h, Images(1, 1, 32), &record));
    const std::vector<char> sound = FileBytes();
    // The same sections as older files hold them: every record in one trailer after the blocks.
    std::vector<char> older(sound.begin(), sound.begin() + static_cast<ptrdiff_t>(blocksEnd));
    const std::vector<uint8_t> trailer =
        EncodeRawRecordTexts({EncodeAcquisitionRecord(record), EncodeAcquisitionRecord(record)});
    older.insert(older.end(), trailer.begin(), trailer.end());
    // The loop needs one pointer type for both entries; the cast adds the const that &older lacks.
    for (const std::vector<char>* file : {&sound, static_cast<const std::vector<char>*>(&older)}) {
        WriteBytes(*file);
        RawSection loaded;
        std::string error;
        ASSERT_TRUE(LoadRawImage(file_, 1, loaded, error)) << error;
        EXPECT_TRUE(loaded.RecordStored);
        EXPECT_EQ(loaded.Record, record);
    }

    // Where the last section's record text lies, in either layout.
    const auto lastRecord = [](const std::vector<char>& b) {
        // Searches backwards for the board type, a text that each record contains, and so lands in
        // the last one stored.
        return std::string(b.begin(), b.end()).rfind("PCIe-6363");
    };
    struct Damage {
        const char* name;
        std::function<void(std::vector<char>&)> apply;
    };
    // The first entry removes everything after the blocks and must stay first, because the loop
    // recognises it by position as the one without damage. Flipping 0x20 changes the case of a
    // letter, so the text stays readable and only a check of its contents can notice. The last
    // entry changes the byte at offset 8 after the blocks, which in the newer layout directly
    // follows the eight-character marker.
    const Damage damages[] = {
        {"written before records existed", [&](auto& b) { b.resize(blocksEnd); }},
        {"records cut short", [&](auto& b) { b.resize(lastRecord(b) + 4); }},
        {"a byte of a record changed", [&](auto& b) { b[lastRecord(b)] ^= 0x20; }},
        {"a byte after the blocks changed", [&](auto& b) { b[blocksEnd + 30] ^= 0x20; }},
        {"count disagrees with the header", [&](auto& b) { b[blocksEnd + 8] = 7; }},
    };
    for (const std::vector<char>* file : {&sound, static_cast<const std::vector<char>*>(&older)}) {
        for (const Damage& d : damages) {
            std::vector<char> bytes = *file;
            d.apply(bytes);
            WriteBytes(bytes);
            RawSection loaded;
            std::string error;
            const std::string name = std::string(d.name) + (file == &older ? " (older file)" : "");
            ASSERT_TRUE(LoadRawImage(file_, 1, loaded, error)) << name << ": " << error;
            EXPECT_FALSE(loaded.RecordStored) << name;
            // Damage is named; a file that never kept records is no damage.
            EXPECT_EQ(loaded.RecordDamage.empty(), &d == &damages[0]) << name << ": " << loaded.RecordDamage;
            EXPECT_EQ(loaded.Images, Images(1, 1, 32)) << name;
            // The area is 396 wide over 8 columns, so a pixel is 49.5 in both directions; the
            // height would give 200 / 4 = 50 instead. The stored record says 0.792, so a value
            // taken from damaged text would show. Z is section 1 times the step of -2.5.
            EXPECT_DOUBLE_EQ(loaded.Record.PixelSizeXMicrons, 396.0 / 8) << name;
            EXPECT_DOUBLE_EQ(loaded.Record.PixelSizeYMicrons, 396.0 / 8) << name;
            EXPECT_DOUBLE_EQ(loaded.Record.ZPositionMicrons, -2.5) << name;
            EXPECT_EQ(loaded.Record.Mode, "") << name << ": the mode is not known";
            EXPECT_EQ(loaded.Record.AreaRight, 796.0) << name;
        }
    }
}

namespace {

// Bytes this process has read and written through the system so far.
struct ProcessIo {
    uint64_t Read = 0, Written = 0;
};
// Linux lists these counters as name and value pairs. rchar and wchar count the bytes passed to
// read and write calls, whether or not they reach the disk, so caching does not change the
// results. Both stay 0 if the file cannot be opened.
ProcessIo CurrentIo()
{
    std::ifstream in("/proc/self/io");
    ProcessIo io;
    for (std::string key; in >> key;) {
        uint64_t value = 0;
        in >> value;
        if (key == "rchar:") io.Read = value;
        if (key == "wchar:") io.Written = value;
    }
    return io;
}

} // namespace

TEST_F(ScanAlgorithmsRawStore, ASectionOfALongStackIsSavedAndLoadedWithTheBytesOfTheFirst)
{
    const int sections = 1000, pixels = 8 * 4;
    // Saves the sections from up to, but not including, to and returns the bytes written
    // meanwhile. The total of 1000 is passed with each save, while the header counts only the
    // sections stored so far.
    const auto saveRange = [&](int from, int to) {
        const ProcessIo before = CurrentIo();
        for (int k = from; k < to; ++k) {
            // The digit keeps StartTime well formed. Any 100 consecutive sections use each of the
            // ten records ten times, so the two measured ranges store the same record texts and
            // their byte counts can be compared directly.
            const AcquisitionRecord record = MeasuredRecord(k % 10);
            std::vector<const int16_t*> pointers;
            const auto images = Images(k, 1, pixels);
            pointers.push_back(images[0].data());
            std::string error;
            EXPECT_TRUE(SaveRawImage(file_, k, Header(k + 1, 1, 8, 4), pointers, record, error, sections)) << error;
        }
        return CurrentIo().Written - before.Written;
    };
    // Compares records only: from section 33 on the generated pixels wrap to negative values,
    // which are stored as 0 and would not match.
    const auto loadRange = [&](int from, int to) {
        const ProcessIo before = CurrentIo();
        for (int k = from; k < to; ++k) {
            RawSection loaded;
            std::string error;
            EXPECT_TRUE(LoadRawImage(file_, k, loaded, error)) << error;
            EXPECT_EQ(loaded.Record, MeasuredRecord(k % 10)) << "section " << k;
        }
        return CurrentIo().Read - before.Read;
    };
    // Kept out of the measured ranges because of the extra bytes it writes. It also fails if the
    // counters cannot be read, since the difference would then be 0.
    ASSERT_TRUE(saveRange(0, 1)); // the first section lays out the table
    const uint64_t writtenFirst = saveRange(1, 101);
    saveRange(101, sections - 100);
    const uint64_t writtenLast = saveRange(sections - 100, sections);
    // Both ranges hold 100 sections. If each save rewrote the earlier records, the last hundred
    // would cost many times the first; a tenth is left as tolerance.
    EXPECT_LE(writtenLast, writtenFirst + writtenFirst / 10) << "saving rewrites what earlier sections stored";
    const uint64_t readFirst = loadRange(0, 100);
    const uint64_t readLast = loadRange(sections - 100, sections);
    EXPECT_LE(readLast, readFirst + readFirst / 10) << "loading reads what other sections stored";
}
