// A stack of hundreds of sections, exported: every section must be the same
// sample for sample in the image the window showed, in the raw section file,
// when scrolled back into view, and on its TIFF page as libtiff reads it; and
// memory must not grow with the section count.
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>

#include "gui/MainUnit.h"
#include "devices/ZStageUnit.h"
#include "tests/app_export/ExportTestSupport.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "tests/app_soak/ProcessMemory.h"
#include "tests/app_soak/SoakSupport.h"
#include "gui/ValidatedEdit.h"

namespace {

constexpr int kSections = 200;
constexpr int kLines = 50;
constexpr int kMeasureAfter = 20; // sections: every buffer of the stack exists by then
// The stack needs no memory per section by design (the sections live in the
// raw file), so between section 20 and 200 only the heap's and Qt's own
// settling may add a little. One kept copy of each section (two channels of
// 100 x 50 values, 20 kB) would add 3.6 MB over those 180 sections.
constexpr long kSlackKiB = 2 * 1024;

class StackSoakTest : public MainWindowTest {
protected:
    std::size_t Pixels() { return static_cast<std::size_t>(Main().FrameWidth) * Main().FrameHeight; }

    // The image the window holds for a section, all channels one after another.
    std::vector<std::int16_t> HeldImage(int channels)
    {
        std::vector<std::int16_t> held;
        for (int ch = 0; ch < channels; ++ch)
            held.insert(held.end(), Main().pImageBuf[ch].begin(), Main().pImageBuf[ch].begin() + Pixels());
        return held;
    }

    std::vector<std::int16_t> RawSection(int section, int channels)
    {
        std::vector<std::int16_t> stored;
        for (int ch = 0; ch < channels; ++ch) {
            const auto block = ReadRawFileBlock(Main().Session().RawFileName(), section, ch);
            stored.insert(stored.end(), block.begin(), block.end());
        }
        return stored;
    }
};

} // namespace

TEST_F(StackSoakTest, EverySectionIsTheSameWhereverItIsSeen)
{
    StartProgram(true);
    TMainFrm& main = Main();
    UseSmallFastFrames(main, kLines);
    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(kSections);
    main.edNumPixelsPerZStep->SetValue(1); // one hi-res pixel, 2 um, per section
    program_->ZStage().ZStepTime = 0.1;    // the next section starts at the next tick
    const double start = program_->ZStage().ZPosition;
    Click("bScanImage");
    ASSERT_EQ(main.FrameHeight, kLines);
    const int channels = main.NumPMTChannels;
    ASSERT_EQ(channels, 2);

    // What the window held when each section ended: the next tick draws it.
    // Reserved and touched before the first measurement, so it does not count
    // as the stack's growth.
    std::vector<std::vector<std::int16_t>> shown(kSections, std::vector<std::int16_t>(channels * Pixels(), 1));
    int captured = 0;
    ProcessMemory early;
    for (int tick = 0; tick < 100 * kSections && (main.Session().Scanning() || main.Session().FramesWaiting() > 0);
         ++tick) {
        main.TimerTimer();
        // The last section's end also stops the scan, which shows section 0
        // instead; that section is seen through the scroll bar below.
        if (main.NumZSectionsAvailable > captured && main.bStopScan->isEnabled()) {
            ASSERT_EQ(main.NumZSectionsAvailable - 1, captured) << "a section was skipped or stored twice";
            ASSERT_EQ(main.ZSection, captured + 1);
            const std::vector<std::int16_t> held = HeldImage(channels);
            shown[captured++].assign(held.begin(), held.end()); // into the reserved memory
            if (captured == kMeasureAfter) early = ReadProcessMemory();
        }
    }
    ASSERT_FALSE(main.Session().Scanning());
    const ProcessMemory scanned = ReadProcessMemory();
    EXPECT_EQ(captured, kSections - 1);
    EXPECT_EQ(main.NumZSectionsAvailable, kSections);
    EXPECT_DOUBLE_EQ(program_->ZStage().ZPosition, start + kSections * main.ZStep); // one step beyond the last section
    RawFileHeader header;
    ASSERT_TRUE(ReadRawFileHeader(main.Session().RawFileName(), header));
    EXPECT_EQ(header.numSections, kSections);
    EXPECT_EQ(header.numChannels, channels);
    EXPECT_EQ(header.frameWidth, 100);
    EXPECT_EQ(header.frameHeight, kLines);

    std::vector<std::vector<std::int16_t>> stored;
    for (int k = 0; k < kSections; ++k) stored.push_back(RawSection(k, channels));
    EXPECT_EQ(main.scZSection->value(), 0);
    EXPECT_EQ(FirstDifference(HeldImage(channels), stored[0]), -1) << "the stop shows section 0";
    for (int k = 0; k < kSections; ++k) {
        ASSERT_EQ(stored[k].size(), channels * Pixels()) << "section " << k << " missing from the raw file";
        if (k + 1 < kSections) {
            EXPECT_NE(stored[k], stored[k + 1]) << "sections " << k << " and " << k + 1;
        }
        if (k < captured) {
            EXPECT_EQ(FirstDifference(shown[k], stored[k]), -1) << "section " << k << " as shown";
        }
    }
    // Back through the stack with the scroll bar, last section first (every
    // step is a change, so every section is loaded).
    for (int k = kSections - 1; k >= 0; --k) {
        main.scZSection->setValue(k);
        EXPECT_EQ(FirstDifference(HeldImage(channels), stored[k]), -1) << "section " << k << " scrolled back";
    }
    const ProcessMemory browsed = ReadProcessMemory();

    QTemporaryDir exportFolder;
    ASSERT_TRUE(exportFolder.isValid());
    const std::string folder = exportFolder.path().toStdString() + "/";
    prompts_.QueueFileName(QString::fromStdString(folder + "stack.tif"));
    ASSERT_TRUE(main.SaveImage(false));
    const ProcessMemory exported = ReadProcessMemory();
    ASSERT_EQ(main.ExportedFiles.size(), static_cast<std::size_t>(channels));
    for (int ch = 0; ch < channels; ++ch) {
        std::string error;
        const auto pages = ReadTiffWithLibtiff(main.ExportedFiles[ch], error);
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(kSections)) << main.ExportedFiles[ch] << " " << error;
        for (int k = 0; k < kSections; ++k) {
            const std::vector<std::int16_t> picture(stored[k].begin() + ch * Pixels(),
                                                    stored[k].begin() + (ch + 1) * Pixels());
            EXPECT_TRUE(SamePixels(pages[k], picture)) << "channel " << ch << " page " << k;
        }
    }

    main.Settings.SaveAsMultipageTIFF = false;
    prompts_.QueueFileName(QString::fromStdString(folder + "section.tif"));
    ASSERT_TRUE(main.SaveImage(false));
    ASSERT_EQ(main.ExportedFiles.size(), static_cast<std::size_t>(channels * kSections));
    for (int ch = 0; ch < channels; ++ch) {
        for (int k = 0; k < kSections; ++k) {
            const std::string& file = main.ExportedFiles[ch * kSections + k];
            EXPECT_EQ(file, folder + "section." + main.ImageNames[ch] + "." + std::to_string(k + 1) + ".ome.tif");
            std::string error;
            const auto pages = ReadTiffWithLibtiff(file, error);
            ASSERT_EQ(pages.size(), 1u) << file << " " << error;
            const std::vector<std::int16_t> picture(stored[k].begin() + ch * Pixels(),
                                                    stored[k].begin() + (ch + 1) * Pixels());
            EXPECT_TRUE(SamePixels(pages[0], picture)) << file;
        }
    }

    RecordProperty("VmHWM_kB_section20", std::to_string(early.peakKiB));
    RecordProperty("VmHWM_kB_section200", std::to_string(scanned.peakKiB));
    RecordProperty("VmHWM_kB_exported", std::to_string(exported.peakKiB));
    std::printf("stack soak: after section %d: %s; after section %d: %s; scrolled back: %s; exported: %s\n",
                kMeasureAfter, Describe(early).c_str(), kSections, Describe(scanned).c_str(), Describe(browsed).c_str(),
                Describe(exported).c_str());
    if (kMemoryFiguresMeaningful) {
        ASSERT_GT(early.peakKiB, 0);
        EXPECT_LE(scanned.peakKiB, early.peakKiB + kSlackKiB) << "memory grew with the sections acquired";
        EXPECT_LE(scanned.residentKiB, early.residentKiB + kSlackKiB) << "memory grew with the sections acquired";
        EXPECT_LE(exported.peakKiB, browsed.peakKiB + kSlackKiB) << "the export held sections in memory";
    }
}
