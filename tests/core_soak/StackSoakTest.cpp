// A stack of hundreds of sections, exported: every section must be the same
// sample for sample in the image the engine held when it ended, in the raw
// section file, when loaded back into the engine, and on its TIFF page as
// libtiff reads it; and memory must not grow with the section count.
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "core/SectionExport.h"
#include "tests/core_session/ScanSessionFixture.h"
#include "tests/core_soak/ProcessMemory.h"
#include "tests/core_soak/SoakSupport.h"
#include "tests/files_image/ImageFileTestSupport.h"

namespace {

constexpr int kSections = 200;
constexpr int kStackLines = 50;
constexpr int kMeasureAfter = 20; // sections: every buffer of the stack exists by then
// The stack needs no memory per section by design (the sections live in the
// raw file), so between section 20 and 200 only the heap's own settling may
// add a little. One kept copy of each section (two channels of 100 x 50
// values, 20 kB) would add 3.6 MB over those 180 sections.
constexpr long kStackSlackKiB = 2 * 1024;

class StackSoakTest : public ScanSessionTest {
protected:
    std::size_t Pixels() const { return static_cast<std::size_t>(session_->FrameWidth()) * session_->FrameHeight(); }

    // The images the engine holds, all channels one after another.
    std::vector<std::int16_t> HeldImage(int channels) const
    {
        std::vector<std::int16_t> held;
        for (int ch = 0; ch < channels; ++ch)
            held.insert(held.end(), session_->Image(ch).begin(), session_->Image(ch).begin() + Pixels());
        return held;
    }

    std::vector<std::int16_t> RawSection(int section, int channels) const
    {
        std::vector<std::int16_t> stored;
        for (int ch = 0; ch < channels; ++ch) {
            const auto block = ReadRawFileBlock(RawFile(), section, ch);
            stored.insert(stored.end(), block.begin(), block.end());
        }
        return stored;
    }

    std::vector<std::int16_t> ChannelOf(const std::vector<std::int16_t>& section, int ch) const
    {
        return {section.begin() + ch * Pixels(), section.begin() + (ch + 1) * Pixels()};
    }

    // The export of the last acquisition under `baseName`, as the File menu and
    // the acquire command write it.
    std::vector<std::string> Export(const std::string& baseName, bool multiPage)
    {
        SectionExportJob job;
        job.RawFileName = RawFile();
        job.BaseName = baseName;
        for (int ch = 0; ch < session_->NumChannels(); ++ch)
            job.Layout.ChannelNames.push_back(session_->ChannelName(ch));
        job.Layout.NumSections = session_->SectionsAvailable();
        job.Layout.MultiPage = multiPage;
        std::string error;
        EXPECT_TRUE(ExportSections(job, error)) << error;
        return ExportFiles(baseName, job.Layout);
    }
};

// Pixel-for-pixel equality of a page libtiff read with a picture.
testing::AssertionResult SamePixels(const kestrava::test::TLibTiffPage& page, const std::vector<std::int16_t>& picture,
                                    std::size_t width, std::size_t height)
{
    if (page.Bits != 16 || page.Samples != 1 || page.Width != width || page.Height != height)
        return testing::AssertionFailure() << page.Width << " x " << page.Height << " pixels of " << page.Bits
                                           << " bits x " << page.Samples << " in the page";
    if (page.Pixels.size() != picture.size() * 2 ||
        std::memcmp(page.Pixels.data(), picture.data(), page.Pixels.size()) != 0)
        return testing::AssertionFailure() << "the page's pixels differ from the picture";
    return testing::AssertionSuccess();
}

} // namespace

TEST_F(StackSoakTest, EverySectionIsTheSameWhereverItIsSeen)
{
    UseSmallFastFrames(settings_, kStackLines);
    settings_.NumZSections = kSections;
    settings_.NumPixelsPerZStep = 1;     // one hi-res pixel, 2 um, per section
    instrument_->ZStage.ZStepTime = 0.1; // a tick's time for the focus between sections
    const double start = instrument_->ZStage.ZPosition;
    ASSERT_TRUE(Start(Request(imXYZStack)));
    ASSERT_EQ(session_->FrameHeight(), kStackLines);
    const int channels = session_->NumChannels();
    ASSERT_EQ(channels, 2);

    // What the engine held when each section ended. Reserved and touched
    // before the first measurement, so it does not count as the stack's growth.
    std::vector<std::vector<std::int16_t>> held(kSections, std::vector<std::int16_t>(channels * Pixels(), 1));
    int captured = 0;
    ProcessMemory early;
    observer_.whenStored = [&](int section, int available) {
        ASSERT_EQ(section, captured) << "a section was skipped or stored twice";
        ASSERT_EQ(available, captured + 1);
        ASSERT_LT(captured, kSections);
        const std::vector<std::int16_t> image = HeldImage(channels);
        held[captured++].assign(image.begin(), image.end()); // into the reserved memory
        if (captured == kMeasureAfter) early = ReadProcessMemory();
    };
    for (int tick = 0; tick < 100 * kSections && session_->Active(); ++tick) session_->Tick();
    ASSERT_FALSE(session_->Active());
    const ProcessMemory scanned = ReadProcessMemory();
    EXPECT_EQ(captured, kSections);
    ASSERT_EQ(observer_.ended.size(), 1u);
    EXPECT_EQ(observer_.ended[0].End, ScanEnd::Completed);
    EXPECT_EQ(observer_.ended[0].SectionsKept, kSections);
    EXPECT_DOUBLE_EQ(instrument_->ZStage.ZPosition, start); // back where the stack started
    RawFileHeader header;
    ASSERT_TRUE(ReadRawFileHeader(RawFile(), header));
    EXPECT_EQ(header.numSections, kSections);
    EXPECT_EQ(header.numChannels, channels);
    EXPECT_EQ(header.frameWidth, 100);
    EXPECT_EQ(header.frameHeight, kStackLines);

    std::vector<std::vector<std::int16_t>> stored;
    for (int k = 0; k < kSections; ++k) stored.push_back(RawSection(k, channels));
    for (int k = 0; k < kSections; ++k) {
        ASSERT_EQ(stored[k].size(), channels * Pixels()) << "section " << k << " missing from the raw file";
        if (k + 1 < kSections) {
            EXPECT_NE(stored[k], stored[k + 1]) << "sections " << k << " and " << k + 1;
        }
        EXPECT_EQ(FirstDifference(held[k], stored[k]), -1) << "section " << k << " as held";
    }
    // Back through the stack, last section first, loaded into the engine's images.
    for (int k = kSections - 1; k >= 0; --k) {
        std::string error;
        ASSERT_TRUE(session_->LoadSection(k, error)) << error;
        EXPECT_EQ(FirstDifference(HeldImage(channels), stored[k]), -1) << "section " << k << " loaded back";
    }
    const ProcessMemory browsed = ReadProcessMemory();

    QTemporaryDir exportFolder;
    ASSERT_TRUE(exportFolder.isValid());
    const std::string folder = exportFolder.path().toStdString() + "/";
    const std::vector<std::string> stacks = Export(folder + "stack.tif", true);
    const ProcessMemory exported = ReadProcessMemory();
    ASSERT_EQ(stacks.size(), static_cast<std::size_t>(channels));
    for (int ch = 0; ch < channels; ++ch) {
        const auto tiff = kestrava::test::ReadWithLibTiff(stacks[ch]);
        ASSERT_EQ(tiff.Pages.size(), static_cast<std::size_t>(kSections)) << stacks[ch];
        for (int k = 0; k < kSections; ++k)
            EXPECT_TRUE(SamePixels(tiff.Pages[k], ChannelOf(stored[k], ch), 100, kStackLines))
                << "channel " << ch << " page " << k;
    }

    const std::vector<std::string> files = Export(folder + "section.tif", false);
    ASSERT_EQ(files.size(), static_cast<std::size_t>(channels * kSections));
    for (int ch = 0; ch < channels; ++ch) {
        for (int k = 0; k < kSections; ++k) {
            const std::string& file = files[ch * kSections + k];
            EXPECT_EQ(file, folder + "section." + session_->ChannelName(ch) + "." + std::to_string(k + 1) + ".ome.tif");
            const auto tiff = kestrava::test::ReadWithLibTiff(file);
            ASSERT_EQ(tiff.Pages.size(), 1u) << file;
            EXPECT_TRUE(SamePixels(tiff.Pages[0], ChannelOf(stored[k], ch), 100, kStackLines)) << file;
        }
    }

    RecordProperty("VmHWM_kB_section20", std::to_string(early.peakKiB));
    RecordProperty("VmHWM_kB_section200", std::to_string(scanned.peakKiB));
    RecordProperty("VmHWM_kB_exported", std::to_string(exported.peakKiB));
    std::printf("stack soak: after section %d: %s; after section %d: %s; loaded back: %s; exported: %s\n",
                kMeasureAfter, Describe(early).c_str(), kSections, Describe(scanned).c_str(), Describe(browsed).c_str(),
                Describe(exported).c_str());
    if (kMemoryFiguresMeaningful) {
        ASSERT_GT(early.peakKiB, 0);
        EXPECT_LE(scanned.peakKiB, early.peakKiB + kStackSlackKiB) << "memory grew with the sections acquired";
        EXPECT_LE(scanned.residentKiB, early.residentKiB + kStackSlackKiB) << "memory grew with the sections acquired";
        EXPECT_LE(exported.peakKiB, browsed.peakKiB + kStackSlackKiB) << "the export held sections in memory";
    }
}
