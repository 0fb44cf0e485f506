// The shortest and fastest scans the settings allow run on the board's own
// clock as reliably as long ones: a frame shorter than the time between two
// refills of the mirror stream must not leave the board without scans to play.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "tests/app_mainwindow/ProgramProcess.h"

namespace {

struct ShortScan {
    const char* name;
    QByteArray settings; // elements of the settings file; empty: the defaults
    QStringList arguments;
};

QByteArray SettingsFile(const QByteArray& elements)
{
    return "<?xml version=\"1.0\"?>\n<KESTRAVASETTINGS>" + elements + "</KESTRAVASETTINGS>\n";
}

} // namespace

TEST(AcquireShortScan, TheSmallestFramesAndTheFastestLineRateScanOnTheRealClock)
{
    std::vector<ShortScan> scans = {
        {"line scan of the fewest lines", {}, {"--mode", "xt", "--lines", "10"}},
        {"frame of one line", "<FASTFRAMEHEIGHT>1</FASTFRAMEHEIGHT>", {}},
        {"frame at the fastest line rate", "<MAXSCANRATE>500</MAXSCANRATE>", {}},
        {"one line at the fastest line rate", "<MAXSCANRATE>500</MAXSCANRATE><FASTFRAMEHEIGHT>1</FASTFRAMEHEIGHT>", {}},
    };
    for (int sections = 1; sections <= 8; ++sections)
        scans.push_back({"XZ image", {}, {"--mode", "xz", "--sections", QString::number(sections)}});
    for (const ShortScan& scan : scans) {
        SCOPED_TRACE(std::string(scan.name) + " " + scan.arguments.join(' ').toStdString());
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QStringList arguments{"acquire", "--simulate", "--out", folder.filePath("short.tif")};
        if (scan.settings.isEmpty()) {
            arguments << "--defaults";
        } else {
            QFile file(folder.filePath("kestrava settings.xml"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(SettingsFile(scan.settings));
        }
        const CommandResult acquired = RunKestrava(arguments + scan.arguments, folder.path(), {}, "real");
        EXPECT_EQ(acquired.exitCode, 0) << acquired.err.toStdString();
        EXPECT_FALSE(acquired.err.contains("underflow")) << acquired.err.toStdString();
        EXPECT_TRUE(acquired.out.contains("saved: " + folder.filePath("short.PMT0.ome.tif")))
            << acquired.out.toStdString();
    }
}
