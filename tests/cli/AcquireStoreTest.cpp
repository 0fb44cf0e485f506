// acquire --out NAME.ome.zarr: the store takes its name only when the scan
// is whole, replaces only an earlier store and only when asked, and a stack
// cut short is kept under a partial name that never replaces anything.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/app_mainwindow/ProgramProcess.h"

namespace {

// The full-resolution array's shape, as its metadata says; empty when unreadable.
QJsonArray Shape(const QString& store)
{
    QFile file(store + "/0/.zarray");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("shape").toArray();
}

bool HiddenLeftovers(const QString& folder)
{
    return !QDir(folder).entryList({".~*"}, QDir::AllEntries | QDir::Hidden).isEmpty();
}

} // namespace

TEST(AcquireStore, AnExistingStoreIsReplacedOnlyWhenAskedAndNeverAFolderThatIsNotAStore)
{
    QTemporaryDir folder;
    const QStringList stack{"--out", "stack.ome.zarr", "--mode", "xyz", "--sections", "2"};
    const CommandResult first = AcquireSimulated(folder.path(), stack);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains("saved: stack.ome.zarr")) << first.out.toStdString();
    EXPECT_EQ(Shape(folder.filePath("stack.ome.zarr")), QJsonArray({2, 2, 100, 500}));

    const CommandResult refused = AcquireSimulated(folder.path(), {"--out", "stack.ome.zarr"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("File stack.ome.zarr already exists!")) << refused.err.toStdString();
    EXPECT_EQ(Shape(folder.filePath("stack.ome.zarr")), QJsonArray({2, 2, 100, 500}));

    const CommandResult replaced = AcquireSimulated(folder.path(), {"--out", "stack.ome.zarr", "--overwrite"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    EXPECT_EQ(Shape(folder.filePath("stack.ome.zarr")), QJsonArray({2, 1, 100, 500}));

    ASSERT_TRUE(QDir(folder.path()).mkpath("photos.ome.zarr"));
    QFile kept(folder.filePath("photos.ome.zarr/keep.jpg"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    const CommandResult notAStore = AcquireSimulated(folder.path(), {"--out", "photos.ome.zarr", "--overwrite"});
    EXPECT_EQ(notAStore.exitCode, 1);
    EXPECT_TRUE(notAStore.err.contains("Unable to replace photos.ome.zarr: it is not an OME-Zarr store"))
        << notAStore.err.toStdString();
    EXPECT_TRUE(QFile::exists(folder.filePath("photos.ome.zarr/keep.jpg")));
    EXPECT_FALSE(HiddenLeftovers(folder.path()));
}

TEST(AcquireStore, AStackCutShortKeepsItsWholeSectionsUnderAPartialNameThatNeverReplacesOne)
{
    QTemporaryDir folder;
    ScopedEnvironment stop("KESTRAVA_SIM_STOP_AFTER", "1.5"); // two of the three sections
    for (const char* partial : {"stack.partial.ome.zarr", "stack.partial-2.ome.zarr"}) {
        SCOPED_TRACE(partial);
        const CommandResult cut =
            AcquireSimulated(folder.path(), {"--out", "stack.ome.zarr", "--mode", "xyz", "--sections", "3"});
        EXPECT_EQ(cut.exitCode, 1) << cut.err.toStdString();
        EXPECT_TRUE(cut.err.contains("the 2 whole section(s) kept are saved as a partial result"))
            << cut.err.toStdString();
        EXPECT_TRUE(cut.out.contains(QString("saved: ") + partial)) << cut.out.toStdString();
        EXPECT_EQ(Shape(folder.filePath(partial)), QJsonArray({2, 2, 100, 500}));
    }
    EXPECT_FALSE(QFile::exists(folder.filePath("stack.ome.zarr")));
    EXPECT_FALSE(HiddenLeftovers(folder.path()));
}

TEST(AcquireStore, ANameThatIsNoStoreOrAFolderThatIsMissingIsRefusedBeforeAnyScan)
{
    QTemporaryDir folder;
    const CommandResult plainZarr = AcquireSimulated(folder.path(), {"--out", "a.zarr"});
    EXPECT_EQ(plainZarr.exitCode, 2);
    EXPECT_TRUE(plainZarr.err.contains("an OME-Zarr store's (NAME.ome.zarr)")) << plainZarr.err.toStdString();
    const CommandResult missing = AcquireSimulated(folder.path(), {"--out", "missing/a.ome.zarr"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("Unable to create files in missing/: No such file or directory"))
        << missing.err.toStdString();
    EXPECT_FALSE(missing.out.contains("saved:"));
}
