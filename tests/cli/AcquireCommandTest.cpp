#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <tiffio.h>

#include "tests/app_mainwindow/ProgramProcess.h"

namespace {

// No display of any kind, and a platform plugin that does not exist: a
// program that made a QGuiApplication (so any widget) here would abort.
class NoDisplay {
public:
    NoDisplay()
    {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            saved_.push_back({name, qgetenv(name)});
            qunsetenv(name);
        }
        qputenv("QT_QPA_PLATFORM", "kestrava-no-such-platform");
    }
    ~NoDisplay()
    {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

} // namespace

TEST(AcquireCommand, ScansAndSavesWithNoApplicationWindowOrPlatformPlugin)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    NoDisplay noDisplay;
    const CommandResult acquired =
        RunKestrava({"acquire", "--simulate", "--out", folder.filePath("x.tif"), "--mode", "xyz", "--sections", "2"},
                    folder.path());
    EXPECT_EQ(acquired.exitCode, 0) << acquired.err.toStdString();
    EXPECT_TRUE(acquired.out.contains("Section 2/2")) << acquired.out.toStdString();
    for (const char* name : {"x.PMT0.ome.tif", "x.PMT1.ome.tif"}) {
        EXPECT_TRUE(acquired.out.contains(QString("saved: ") + folder.filePath(name))) << name;
        EXPECT_TRUE(QFileInfo(folder.filePath(name)).isFile()) << name;
    }
    // The same surroundings stop the window at once: they would have caught
    // an application object in the batch run.
    const CommandResult window = RunKestrava({"--simulate"}, folder.path());
    EXPECT_TRUE(window.err.contains("kestrava-no-such-platform")) << window.err.toStdString();
}

TEST(AcquireCommand, ZoomScansTheFullFieldThenTheChosenRegion)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The first-start fast frame: 500 pixels of 4 um across the 2000 um field.
    // Columns 100 to 199 are the 396 um from 400 um (left edges of the first
    // and the last pixel).
    const CommandResult acquired = RunKestrava(
        {"acquire", "--simulate", "--out", folder.filePath("z.tif"), "--zoom", "100,20,199,39"}, folder.path());
    ASSERT_EQ(acquired.exitCode, 0) << acquired.err.toStdString();
    TIFF* tiff = TIFFOpen(folder.filePath("z.PMT0.ome.tif").toLocal8Bit().constData(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0;
    float pixelsPerCentimetre = 0;
    std::uint16_t unit = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &pixelsPerCentimetre);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFClose(tiff);
    EXPECT_EQ(width, 500u);
    EXPECT_EQ(unit, RESUNIT_CENTIMETER);
    EXPECT_NEAR(pixelsPerCentimetre / 1e4, 500.0 / 396.0, 1e-4);
}

// --auto-phase measures the delay on one frame of the area first; the
// acquisition uses it, and its files say it was measured.
TEST(AcquireCommand, AutoPhaseMeasuresTheDelayTheAcquisitionUses)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const CommandResult acquired = RunKestrava(
        {"acquire", "--simulate", "--out", folder.filePath("a.tif"), "--hires", "--auto-phase"}, folder.path());
    ASSERT_EQ(acquired.exitCode, 0) << acquired.err.toStdString();
    EXPECT_TRUE(acquired.out.contains("Align: phase delay")) << acquired.out.toStdString();
    TIFF* tiff = TIFFOpen(folder.filePath("a.PMT0.ome.tif").toLocal8Bit().constData(), "r");
    ASSERT_NE(tiff, nullptr);
    char* description = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description));
    EXPECT_NE(std::string(description).find("PhaseDelayMatch"), std::string::npos);
    TIFFClose(tiff);
}
