// The raw section file on a real file system: exact layout, round trips, 64-bit
// offsets, and the refusals that keep a bad file from harming the caller.
#include "core/RawSectionStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ScanAlgorithmsRawStore : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < pixels; ++i) images[ch][i] = static_cast<int16_t>(section * 1000 + ch * 100 + i % 97);
        return images;
    }

    bool Save(int section, const RawSectionHeader& h, const std::vector<std::vector<int16_t>>& images)
    {
        std::vector<const int16_t*> pointers;
        for (const auto& image : images) pointers.push_back(image.data());
        std::string error;
        const bool ok = SaveRawImage(file_, section, h, pointers, error);
        EXPECT_EQ(ok, error.empty()) << error;
        return ok;
    }

    std::vector<char> FileBytes() const
    {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void WriteBytes(const std::vector<char>& bytes) const
    {
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir_;
    std::string file_;
};

template <typename T>
T At(const std::vector<char>& bytes, size_t offset)
{
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

TEST_F(ScanAlgorithmsRawStore, BlockOffsetsAreSixtyFourBit)
{
    EXPECT_EQ(RawSectionBlockOffset(0, 2, 0, 500, 100), 4828u);
    EXPECT_EQ(RawSectionBlockOffset(2, 2, 1, 500, 100), 504828u);
    // A 1000 x 1000 four-channel stack passes 4 GiB at section 537.
    EXPECT_EQ(RawSectionBlockOffset(600, 4, 3, 1000, 1000), 4828u + 2403ull * 2'000'000);
}

TEST_F(ScanAlgorithmsRawStore, FileLayoutIsExact)
{
    RawSectionHeader h = Header(3, 2, 5, 4);
    auto images = Images(2, 2, 20);
    images[1][7] = -5;
    images[1][18] = -32768;
    ASSERT_TRUE(Save(2, h, images));
    const std::vector<char> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 4828u + 6 * 20 * 2);
    EXPECT_EQ(At<int32_t>(bytes, 0), 3);
    EXPECT_EQ(At<int32_t>(bytes, 4), 2);
    EXPECT_EQ(At<int32_t>(bytes, 8), 5);
    EXPECT_EQ(At<int32_t>(bytes, 12), 4);
    EXPECT_EQ(At<int32_t>(bytes, 16), 1);
    EXPECT_EQ(At<double>(bytes, 20 + 48 + 0), 400.0);     // level 1 Left
    EXPECT_EQ(At<double>(bytes, 20 + 48 + 24), 300.0);    // level 1 Bottom
    EXPECT_EQ(At<double>(bytes, 20 + 99 * 48 + 40), 6.0); // level 99 Height
    EXPECT_EQ(At<double>(bytes, 4820), -2.5);
    const size_t block1 = 4828 + (2 * 2 + 1) * 20 * 2;
    EXPECT_EQ(At<int16_t>(bytes, block1), 2100);
    EXPECT_EQ(At<int16_t>(bytes, block1 + 7 * 2), 0) << "negative values are stored as 0";
    EXPECT_EQ(At<int16_t>(bytes, block1 + 18 * 2), 0);
    EXPECT_EQ(At<int16_t>(bytes, block1 + 19 * 2), 2100 + 19);
}

TEST_F(ScanAlgorithmsRawStore, StackSectionsRoundTripAndSurviveALaterImage)
{
    const int pixels = 500 * 100;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(Save(k, Header(k + 1, 2, 500, 100), Images(k, 2, pixels)));
    const auto sizeAfterStack = fs::file_size(file_);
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
    const auto images = Images(3, 4, 1000 * 1000);
    ASSERT_TRUE(Save(section, h, images));
    ASSERT_GT(fs::file_size(file_), 4ull << 30);
    RawSection loaded;
    std::string error;
    ASSERT_TRUE(LoadRawImage(file_, section, loaded, error)) << error;
    EXPECT_EQ(loaded.Images, images);
}

TEST_F(ScanAlgorithmsRawStore, DamagedFilesAreRefusedAndTheCallerKeepsItsImages)
{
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
    const Case cases[] = {
        {"no channels", 4, 0, all, 0, "channel count"},
        {"five channels", 4, 5, all, 0, "channel count"},
        {"zero width", 8, 0, all, 0, "frame size"},
        {"negative height", 12, -4, all, 0, "frame size"},
        {"zoom level outside the stack", 16, 100, all, 0, "zoom level"},
        {"section not stored", SIZE_MAX, 0, all, 2, "section 3"},
        {"negative section", SIZE_MAX, 0, all, -1, "section 0"},
        {"huge frame in a small file", 8, 1 << 30, all, 0, "too short"},
        {"last block cut short", SIZE_MAX, 0, all - 1, 1, "too short"},
        {"header cut short", SIZE_MAX, 0, 100, 0, "header"},
        {"empty file", SIZE_MAX, 0, 0, 0, "header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(c.keepBytes));
        if (c.offset != SIZE_MAX) std::memcpy(bytes.data() + c.offset, &c.value, sizeof c.value);
        WriteBytes(bytes);
        RawSection mine;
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
        pointers.resize(c.imagesGiven);
        std::string error;
        EXPECT_FALSE(SaveRawImage(c.file, c.section, c.header, pointers, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(file_)) << "a refused save writes nothing";
}

} // namespace
