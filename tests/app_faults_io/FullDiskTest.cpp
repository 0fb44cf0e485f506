// A full disk under the export, from the window's File menu and from the
// acquire command, made with a file-size limit (writes past it fail with
// EFBIG), so the program's real write paths meet the failure. The raw section
// file on a full disk is tested on the scan engine.
#include "tests/app_faults_io/FileSizeLimit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "tests/app_mainwindow/ProgramProcess.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

#include "gui/MainUnit.h"
#include "gui/ValidatedEdit.h"

namespace {

// Hidden files of a folder: where a temporary file would be left behind.
QStringList HiddenFiles(const QString& folder)
{
    QStringList hidden;
    for (const QString& name : QDir(folder).entryList(QDir::Hidden | QDir::Files))
        if (name.startsWith('.')) hidden << name;
    return hidden;
}

TEST_F(MainWindowTest, ExportOnAFullDiskFailsAloudAndLeavesTheFileItWasToReplaceWhole)
{
    StartProgram(true);
    TMainFrm& main = Main();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    const QString folder = settingsFolder_.path();
    const QString base = folder + "/cells.tif";
    prompts_.QueueFileName(base);
    ASSERT_TRUE(main.SaveImage(false));
    ASSERT_EQ(main.ExportedFiles.size(), 2u);
    const QString first = QString::fromStdString(main.ExportedFiles[0]);
    const QByteArray previous = FileContents(first);
    ASSERT_GT(previous.size(), 10000);

    main.UnsavedRawImage = true; // as after a hi-res scan
    main.meStatus->clear();
    prompts_.ClearRecords();
    prompts_.QueueFileName(base);
    prompts_.QueueAnswer(true); // overwrite
    {
        FileSizeLimit full(10000);
        EXPECT_FALSE(main.SaveImage(false));
    }
    const QStringList messages = prompts_.Messages();
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages[0].contains("Unable to write " + first)) << messages[0].toStdString();
    EXPECT_TRUE(main.meStatus->toPlainText().contains("Unable to write " + first));
    EXPECT_FALSE(main.meStatus->toPlainText().contains("File saved"));
    EXPECT_TRUE(main.UnsavedRawImage);
    EXPECT_EQ(FileContents(first), previous) << "the agreed overwrite failed, so the old file stands";
    EXPECT_TRUE(HiddenFiles(folder).isEmpty()) << HiddenFiles(folder).join(' ').toStdString();

    // The raw section file now holds the only copy: a new scan, even of a fast
    // image, asks before it overwrites it, and No keeps it.
    main.UnsavedRawImage = false;
    const QByteArray raw = FileContents(folder + "/kestrava.raw");
    prompts_.ClearRecords();
    prompts_.QueueAnswer(false);
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(prompts_.Questions().size(), 1);
    EXPECT_TRUE(prompts_.Questions()[0].contains("holds the only copy of an acquisition whose export failed"))
        << prompts_.Questions()[0].toStdString();
    EXPECT_EQ(FileContents(folder + "/kestrava.raw"), raw);

    // With room again the same export goes through and replaces the files.
    prompts_.QueueFileName(base);
    prompts_.QueueAnswer(true);
    EXPECT_TRUE(main.SaveImage(false));
    EXPECT_FALSE(main.UnsavedRawImage);
    EXPECT_TRUE(HiddenFiles(folder).isEmpty());
    // Saved now: the next scan asks nothing.
    prompts_.ClearRecords();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(prompts_.Questions().isEmpty()) << prompts_.Questions().join('|').toStdString();
    EXPECT_NE(FileContents(folder + "/kestrava.raw"), raw);
}

TEST_F(MainWindowTest, AcquireExitsWithOneAndTheReasonWhenTheExportMeetsAFullDisk)
{
    // One channel, so the raw section file (header + one block) is smaller than the
    // TIFF file (header + directory block + the same pixels): a limit between the
    // two lets the scan keep its frame and stops the export.
    StartProgram(true);
    Main().ckEnablePMT[1]->click();
    ASSERT_EQ(Main().NumPMTChannels, 1);
    program_.reset(); // settings written for the command to read
    const QString folder = settingsFolder_.path();
    const QString out = folder + "/image.tif";

    const CommandResult roomy = RunKestrava({"acquire", "--simulate", "--out", out}, folder);
    ASSERT_EQ(roomy.exitCode, 0) << roomy.err.toStdString();
    const qint64 rawBytes = QFileInfo(folder + "/kestrava.raw").size();
    const QString written = folder + "/image.PMT0.ome.tif";
    const qint64 tiffBytes = QFileInfo(written).size();
    ASSERT_GT(tiffBytes, rawBytes + 1000);
    ASSERT_TRUE(QFile::remove(written));

    CommandResult full;
    {
        FileSizeLimit limit(static_cast<std::uint64_t>((rawBytes + tiffBytes) / 2));
        full = RunKestrava({"acquire", "--simulate", "--out", out}, folder);
    }
    EXPECT_EQ(full.exitCode, 1) << full.out.toStdString() << full.err.toStdString();
    EXPECT_TRUE(full.err.contains("Unable to write " + written + ": File too large")) << full.err.toStdString();
    EXPECT_FALSE(full.out.contains("saved:")) << full.out.toStdString();
    EXPECT_FALSE(QFile::exists(written));
    EXPECT_TRUE(HiddenFiles(folder).isEmpty()) << HiddenFiles(folder).join(' ').toStdString();

    // No partial result fits either: the raw section file holds the only copy,
    // and the next acquire does not overwrite it unless told to.
    const QString raw = folder + "/kestrava.raw";
    EXPECT_TRUE(full.err.contains("the sections are kept only in the raw section file " + raw))
        << full.err.toStdString();
    const QByteArray kept = FileContents(raw);
    const CommandResult refused = RunKestrava({"acquire", "--simulate", "--out", folder + "/next.tif"}, folder);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("The raw section file " + raw + " holds the only copy of an acquisition whose "
                                     "export failed (acquire --out " + out + ")"))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("add --overwrite")) << refused.err.toStdString();
    EXPECT_EQ(FileContents(raw), kept);
    const CommandResult replaced =
        RunKestrava({"acquire", "--simulate", "--out", folder + "/next.tif", "--overwrite"}, folder);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    EXPECT_FALSE(QFile::exists(raw + ".unexported"));
}

// An export into a folder that has gone away keeps the sections: they are
// saved as a partial result in the settings folder, the message names the
// files, and the next scan has nothing to ask.
TEST_F(MainWindowTest, AFailedExportSavesThePartialResultAndNamesIt)
{
    StartProgram(true);
    TMainFrm& main = Main();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    const QString folder = settingsFolder_.path();
    prompts_.ClearRecords();
    prompts_.QueueFileName(folder + "/gone/cells.tif");
    EXPECT_FALSE(main.SaveImage(false));
    const QString partial = folder + "/unexported.partial.PMT0.ome.tif";
    EXPECT_TRUE(QFileInfo(partial).isFile());
    const QStringList messages = prompts_.Messages();
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages[0].contains("The sections are saved as a partial result: " + partial))
        << messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(folder + "/kestrava.raw.unexported"));
    prompts_.ClearRecords();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(prompts_.Questions().isEmpty()) << prompts_.Questions().join('|').toStdString();
}

} // namespace
