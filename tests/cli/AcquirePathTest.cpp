// acquire --path: a path line scan from a file of points, its pass time and
// every column's place in the files it writes, and paths it refuses.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <tiffio.h>

#include "tests/app_mainwindow/ProgramProcess.h"

namespace {

// The name is fixed, so a second call in the same folder replaces the earlier path. The file
// closes when it goes out of scope on return, which puts the bytes on disk before the caller
// starts a program that reads them. The open is checked with EXPECT because gtest's ASSERT macros
// need a function that returns void.
QString WritePath(const QTemporaryDir& folder, const QByteArray& json)
{
    const QString name = folder.filePath("path.json");
    QFile file(name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    return name;
}

// The value of a "Name: value" line of `info`.
QString InfoValue(const QString& info, const QString& name)
{
    const QRegularExpression line("^" + name + ": (.*)$", QRegularExpression::MultilineOption);
    return line.match(info).captured(1);
}

// Splits at ';' and then ',', so "700,950;1000,950" gives (700, 950) and (1000, 950). A piece
// without exactly two fields is dropped, so empty text gives no places rather than one at (0, 0).
std::vector<std::pair<double, double>> Places(const QString& text)
{
    std::vector<std::pair<double, double>> places;
    for (const QString& pair : text.split(';')) {
        const QStringList xy = pair.split(',');
        if (xy.size() == 2) places.push_back({xy[0].toDouble(), xy[1].toDouble()});
    }
    return places;
}

TEST(AcquirePath, ScansThePathAndEveryFileTellsThePassTimeAndEachColumnsPlace)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The path runs 300 um along x and then 200 um along y, so the steps checked below cover a leg
    // in each direction and the corner between them.
    const QString path = WritePath(folder, R"({"points": [[700, 950], [1000, 950], [1000, 1150]], "pixel_um": 0.5})");
    const CommandResult acquired =
        AcquireSimulated(folder.path(), {"--path", path, "--lines", "20", "--out", folder.filePath("p.tif")});
    ASSERT_EQ(acquired.exitCode, 0) << acquired.err.toStdString();
    const QString passRate = QRegularExpression("([0-9.]+) passes/s").match(acquired.out).captured(1);
    ASSERT_FALSE(passRate.isEmpty()) << acquired.out.toStdString();

    const CommandResult info = RunKestrava({"info", folder.filePath("p.PMT0.ome.tif")}, folder.path());
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_EQ(InfoValue(info.out, "Mode"), "path");
    EXPECT_EQ(InfoValue(info.out, "RowAxis"), "t");
    // A row is a pass: its time is the pass time the scan showed.
    EXPECT_NEAR(1.0 / InfoValue(info.out, "LineSeconds").toDouble(), passRate.toDouble(), 0.1);
    EXPECT_EQ(InfoValue(info.out, "PathPointsMicrons"), "700,950;1000,950;1000,1150");
    const auto columns = Places(InfoValue(info.out, "ColumnPlacesMicrons"));
    // The image has one column per place, half a micrometre apart along the path.
    TIFF* tiff = TIFFOpen(folder.filePath("p.PMT0.ome.tif").toLocal8Bit().constData(), "r");
    ASSERT_NE(tiff, nullptr);
    // TIFFGetField is variadic and writes 32-bit values through these pointers for both tags, so
    // the compiler would not catch a variable of another width.
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tiff);
    EXPECT_EQ(height, 20u);
    // Stops the test on a mismatch, because the checks below treat the k-th place as that of
    // column k.
    ASSERT_EQ(columns.size(), width);
    EXPECT_EQ(columns.front(), std::make_pair(700.0, 950.0));
    // The straight distance between neighbours is the same 0.5 um on both legs. It also shows a
    // cut corner: columns 0.25 um before and after it would be only about 0.35 um apart, outside
    // the tolerance.
    for (std::size_t k = 1; k < columns.size(); ++k) {
        const double step = std::hypot(columns[k].first - columns[k - 1].first, columns[k].second - columns[k - 1].second);
        EXPECT_NEAR(step, 0.5, 0.01) << k;
    }
    // The last leg is vertical, so the last column has x = 1000 wherever on that leg it falls.
    EXPECT_NEAR(columns.back().first, 1000, 1e-6);

    // An OME-Zarr store says the same in its attributes.
    const CommandResult stored =
        AcquireSimulated(folder.path(), {"--path", path, "--lines", "10", "--out", folder.filePath("p.ome.zarr")});
    ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    bool told = false;
    // The store is a folder tree, so each file in it is searched. Without QDir::Hidden the walk
    // would pass over names that start with a dot, such as .zattrs, where Zarr version 2 keeps
    // attributes.
    for (QDirIterator it(folder.filePath("p.ome.zarr"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QByteArray text = FileContents(it.next());
        // Both keys must be in the same file; one key in each of two files does not count.
        told = told || (text.contains("column_places_um") && text.contains("path_points_um"));
    }
    EXPECT_TRUE(told);
}

TEST(AcquirePath, PathsThatCannotBeScannedAreRefusedWithTheReasonAndNothingIsSaved)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Each case adds its own arguments in "more". The cases expect 2 for an unusable path file or
    // clashing options, and 1 for a well-formed path that leaves the field.
    const struct {
        const char* name;
        QByteArray json;
        QStringList more;
        int exitCode;
        const char* reason;
    } cases[] = {
        {"one point", "[[100, 100]]", {}, 2, "at least two points"},
        {"not JSON", "[[100, 100], ", {}, 2, "not JSON"},
        {"outside the field", "[[100, 100], [2500, 100]]", {}, 1, "outside the field"},
        {"another mode", "[[100, 100], [200, 100]]", {"--mode", "xt"}, 2, "--path is for --mode path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round overwrites path.json but shares the output name, so a file left by one case
        // would also fail the cases after it.
        const QString path = WritePath(folder, c.json);
        const CommandResult r =
            AcquireSimulated(folder.path(), QStringList{"--path", path, "--out", folder.filePath("r.tif")} + c.more);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
        // The channel goes into the name: "--out r.tif" would be saved as r.PMT0.ome.tif, so that
        // is the name to look for.
        EXPECT_FALSE(QFile::exists(folder.filePath("r.PMT0.ome.tif")));
    }
    const CommandResult noPath = AcquireSimulated(folder.path(), {"--mode", "path", "--out", folder.filePath("r.tif")});
    EXPECT_EQ(noPath.exitCode, 2);
    EXPECT_TRUE(noPath.err.contains("--mode path needs --path")) << noPath.err.toStdString();
}

} // namespace

namespace {

TEST(AcquirePoints, ScansEachPointForItsDwellAndTheFilesSayWhereEachColumnWas)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("points.json");
    QFile json(file);
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    // Each entry is x and y in micrometres and a dwell in microseconds, which the sample counts
    // below convert with 1e-6.
    json.write("[[900, 900, 20], [1100, 950, 50], [1000, 1200, 10]]");
    // Unlike in WritePath, the file object lives to the end of the test, so it must be closed here
    // or the program could read a file whose bytes are still buffered.
    json.close();
    const CommandResult acquired =
        AcquireSimulated(folder.path(), {"--points", file, "--lines", "10", "--out", folder.filePath("q.tif")});
    ASSERT_EQ(acquired.exitCode, 0) << acquired.err.toStdString();
    const CommandResult info = RunKestrava({"info", folder.filePath("q.PMT0.ome.tif")}, folder.path());
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_EQ(InfoValue(info.out, "Mode"), "points");
    EXPECT_EQ(InfoValue(info.out, "PathPointsMicrons"), "900,900;1100,950;1000,1200");
    const double dwell = InfoValue(info.out, "PixelDwellSeconds").toDouble();
    // A missing line reads as 0, and the dwell is a divisor below.
    ASSERT_GT(dwell, 0);
    // A column per dwell sample, each at its point's place, in the points' order.
    const auto columns = Places(InfoValue(info.out, "ColumnPlacesMicrons"));
    // Rounding to nearest keeps a quotient such as 19.9999 from losing a sample. A sample time of
    // 2 us, for example, would give 10, 25 and 5 samples, so 40 columns.
    const int samples[3] = {static_cast<int>(std::lround(20e-6 / dwell)), static_cast<int>(std::lround(50e-6 / dwell)),
                            static_cast<int>(std::lround(10e-6 / dwell))};
    ASSERT_EQ(columns.size(), static_cast<std::size_t>(samples[0] + samples[1] + samples[2]));
    // This and the next line check both sides of the change from the first point to the second:
    // with 10 samples at the first point, columns 9 and 10.
    EXPECT_EQ(columns[samples[0] - 1], std::make_pair(900.0, 900.0));
    EXPECT_EQ(columns[samples[0]], std::make_pair(1100.0, 950.0));
    EXPECT_EQ(columns.back(), std::make_pair(1000.0, 1200.0));

    // The same file was scanned above, so the refusal comes from the mode and not from the points.
    const CommandResult bad = AcquireSimulated(folder.path(), {"--points", file, "--mode", "path", "--out", folder.filePath("b.tif")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("--points is for --mode points")) << bad.err.toStdString();
}

} // namespace
