// The batch command's export: `kestrava acquire --out NAME.tif` scans the
// simulated microscope and writes the sections through the menu's export.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/app_export/ExportTestSupport.h"
#include "tests/app_mainwindow/ProgramProcess.h"

namespace {

// Runs the acquire command three times on one temporary folder and checks its exit code, its
// printed lines and the files it leaves. The order matters: the first run creates the two channel
// files, the second must find them and refuse, and the third replaces them with --overwrite. After
// the first run the pages are compared with the raw section file in that folder, then the
// program's info command describes one of them.
TEST(AcquireExport, StackIsSavedPerChannelAndReadsBackAsTheRawSections)
{
    QTemporaryDir folder;
    const QStringList stack{"--mode", "xyz", "--sections", "3", "--out", "x.tif"};
    const CommandResult result = AcquireSimulated(folder.path(), stack);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains("File saved\n")) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("saved: x.PMT0.ome.tif\nsaved: x.PMT1.ome.tif\n")) << result.out.toStdString();

    const std::string raw = folder.path().toStdString() + "/kestrava.raw";
    // Set anew for each channel, so after the loop it holds the line for PMT1, the file that info
    // is asked about below.
    QString imageSize;
    for (int channel = 0; channel < 2; ++channel) {
        const std::string path = folder.path().toStdString() + "/x.PMT" + std::to_string(channel) + ".ome.tif";
        std::string error;
        const std::vector<TiffPage> pages = ReadTiffWithLibtiff(path, error);
        // An assertion, because pages[0] and pages[section] are indexed next and the vector is
        // empty when libtiff cannot read the file.
        ASSERT_EQ(pages.size(), 3u) << path << ": " << error;
        imageSize = QString("Image Size: %1 x %2 (16 bits per pixel)\n").arg(pages[0].width).arg(pages[0].height);
        for (int section = 0; section < 3; ++section)
            EXPECT_TRUE(SamePixels(pages[section], RawSectionPicture(raw, section, channel)))
                << path << " page " << section;
    }

    // The program's own reader agrees.
    QProcess info;
    info.start(KESTRAVA_PROGRAM, {"info", folder.path() + "/x.PMT1.ome.tif"});
    // False after 30 seconds or when the program could not start, so a hanging reader fails the
    // test instead of blocking it.
    ASSERT_TRUE(info.waitForFinished(30'000));
    const QString described = QString::fromLocal8Bit(info.readAllStandardOutput());
    EXPECT_EQ(info.exitCode(), 0);
    EXPECT_TRUE(described.contains(imageSize)) << described.toStdString();
    EXPECT_TRUE(described.endsWith("Frames: 3\n")) << described.toStdString();

    // The files are there now: replaced only when the user allowed it.
    const CommandResult refused = AcquireSimulated(folder.path(), stack);
    EXPECT_EQ(refused.exitCode, 1);
    // Told what to do, not the window's question with its answer.
    EXPECT_TRUE(refused.err.contains("File x.PMT0.ome.tif already exists; add --overwrite to replace it"))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains("Do you want")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("kestrava: the images were not saved")) << refused.err.toStdString();
    // Without the colon the check would be wider: the first run prints both "File saved" and the
    // "saved: name" lines, and these name the files written.
    EXPECT_FALSE(refused.out.contains("saved:"));

    const CommandResult replaced = AcquireSimulated(folder.path(), stack + QStringList{"--overwrite"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    EXPECT_TRUE(replaced.out.contains("saved: x.PMT1.ome.tif\n"));
}

} // namespace
