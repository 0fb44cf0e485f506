// What acquire's export needs is checked before the scan, so a scan is not
// thrown away at its end; and when an export still fails after the scan, the
// sections are kept where the message says.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/app_mainwindow/ProgramProcess.h"
#include "tests/app_mainwindow/TiffPageCount.h"
#include "tests/cli/SmallDisk.h"

namespace {

// Refused with the reason before the scan: no frame reached the raw section
// file (a fresh settings folder has none).
void ExpectRefusedBeforeTheScan(const QString& settings, const QStringList& arguments, const QString& reason)
{
    const CommandResult result = AcquireSimulated(settings, arguments);
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(reason)) << result.err.toStdString();
    EXPECT_FALSE(result.out.contains("saved:")) << result.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(settings + "/kestrava.raw")) << "a scan ran";
}

} // namespace

TEST(AcquireExportChecks, NamesAndPlacesThatTakeNoFileAreRefusedBeforeTheScan)
{
    // A name the user may give, which the export's channel ending makes too long.
    const QString longStem(245, 'x');
    const struct {
        const char* name;
        QString out;
        QString reason;
    } cases[] = {
        {"name too long once the channel is added", longStem + ".tif",
         "Unable to create " + longStem + ".PMT0.ome.tif: File name too long"},
        {"a file system that takes no files", "/proc/a.tif", "Unable to create /proc/a.PMT0.ome.tif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir settings;
        ExpectRefusedBeforeTheScan(settings.path(), {"--out", c.out}, c.reason);
    }
}

TEST(AcquireExportChecks, ADiskWithoutRoomForTheSectionsIsRefusedBeforeTheScan)
{
    SmallDisk disk(256);
    if (!disk.Mounted()) GTEST_SKIP() << "a small file system cannot be mounted here";
    QTemporaryDir settings;
    // Five sections of two 500 x 100 channels: about 1 MB of pixels.
    ExpectRefusedBeforeTheScan(settings.path(),
                               {"--out", disk.Path("stack.tif"), "--mode", "xyz", "--sections", "5"},
                               "Not enough room for the scan's images in " + disk.Root() + "/");
    EXPECT_TRUE(QDir(disk.Root()).isEmpty());
}

// The folder of the export goes away while the stack is scanned: the sections
// are saved as a partial result in the settings folder, under the name the
// message gives, and the raw section file is not left marked.
TEST(AcquireExportChecks, AnExportThatFailsAfterTheScanKeepsTheSectionsInTheSettingsFolder)
{
    QTemporaryDir settings, work;
    const QString out = work.filePath("gone");
    ASSERT_TRUE(QDir().mkpath(out));
    QProcess acquire;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTRAVA_SETTINGS_DIR", settings.path());
    environment.insert("KESTRAVA_SIM_CLOCK", "virtual:0.1");
    acquire.setProcessEnvironment(environment);
    acquire.start(KESTRAVA_PROGRAM,
                  {"acquire", "--simulate", "--out", out + "/stack.tif", "--mode", "xyz", "--sections", "6"});
    QByteArray printed;
    while (!printed.contains("Section 1/6") && acquire.waitForReadyRead(60'000)) printed += acquire.readAllStandardOutput();
    ASSERT_TRUE(printed.contains("Section 1/6")) << printed.toStdString();
    ASSERT_TRUE(QDir(out).removeRecursively()); // checked, and now gone
    ASSERT_TRUE(acquire.waitForFinished(120'000));
    printed += acquire.readAllStandardOutput();
    const QString err = QString::fromLocal8Bit(acquire.readAllStandardError());

    EXPECT_EQ(acquire.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("kestrava: the images were not saved")) << err.toStdString();
    const QString partial = settings.filePath("unexported.partial.PMT0.ome.tif");
    EXPECT_TRUE(err.contains("kestrava: the partial result is saved as " + partial)) << err.toStdString();
    EXPECT_TRUE(printed.contains(("saved: " + partial).toLocal8Bit())) << printed.toStdString();
    EXPECT_EQ(TiffPageCount(partial), 6);
    EXPECT_EQ(TiffPageCount(settings.filePath("unexported.partial.PMT1.ome.tif")), 6);
    EXPECT_FALSE(QFileInfo::exists(settings.filePath("kestrava.raw.unexported")));
    // Nothing stands in the next scan's way.
    EXPECT_EQ(AcquireSimulated(settings.path(), {"--out", work.filePath("next.tif")}).exitCode, 0);
}
