// acquire --out NAME.ome.zarr: the store takes its name only when the scan
// is whole, replaces only an earlier store and only when asked, and a stack
// cut short is kept under a partial name that never replaces anything.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/app_mainwindow/ProgramProcess.h"
#include "tests/cli/SmallDisk.h"

namespace {

// The full-resolution array's shape, as its metadata says; empty when unreadable.
QJsonArray Shape(const QString& store)
{
    // The path leads to the array named 0 inside the store's folder, so a store that was never
    // made and one left without its array metadata both end in the empty result.
    QFile file(store + "/0/.zarray");
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Each step of this chain turns a failure into an empty value: text that is not JSON gives a
    // null document, that an empty object, and that an empty array. An unreadable store therefore
    // fails the comparison in the calling test instead of crashing it.
    return QJsonDocument::fromJson(file.readAll()).object().value("shape").toArray();
}

// True when an entry whose name starts with ".~" is left directly in the folder; subfolders are
// not searched. The tests call it last, so that one check covers the runs that failed as well as
// those that saved.
bool HiddenLeftovers(const QString& folder)
{
    // QDir::Hidden is needed because names that start with a dot are not listed without it, and
    // the check would then pass whatever was left behind.
    return !QDir(folder).entryList({".~*"}, QDir::AllEntries | QDir::Hidden).isEmpty();
}

// The section count the store states about itself, separate from the array's shape. It is -1 when
// the file cannot be opened or the value is absent or not a whole number, so it can never match a
// real count.
int StoreSections(const QString& store)
{
    QFile file(store + "/.zattrs");
    if (!file.open(QIODevice::ReadOnly)) return -1;
    return QJsonDocument::fromJson(file.readAll()).object().value("kestrava").toObject().value("sections").toInt(-1);
}


} // namespace

// The runs share one folder and build on each other: the first makes the store, the second must
// leave it alone, and the third replaces it.
TEST(AcquireStore, AnExistingStoreIsReplacedOnlyWhenAskedAndNeverAFolderThatIsNotAStore)
{
    QTemporaryDir folder;
    const QStringList stack{"--out", "stack.ome.zarr", "--mode", "xyz", "--sections", "2"};
    const CommandResult first = AcquireSimulated(folder.path(), stack);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains("saved: stack.ome.zarr")) << first.out.toStdString();
    // The second number follows the sections: --sections 2 gives 2 here, and the runs below
    // without a stack give 1. That difference shows which run wrote the store.
    EXPECT_EQ(Shape(folder.filePath("stack.ome.zarr")), QJsonArray({2, 2, 100, 500}));

    const CommandResult refused = AcquireSimulated(folder.path(), {"--out", "stack.ome.zarr"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("File stack.ome.zarr already exists; add --overwrite to replace it")) << refused.err.toStdString();
    // The refused run asked for a single image, so a 1 in second place would mean that it had
    // written over the stack in spite of its exit code.
    EXPECT_EQ(Shape(folder.filePath("stack.ome.zarr")), QJsonArray({2, 2, 100, 500}));

    const CommandResult replaced = AcquireSimulated(folder.path(), {"--out", "stack.ome.zarr", "--overwrite"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    EXPECT_EQ(Shape(folder.filePath("stack.ome.zarr")), QJsonArray({2, 1, 100, 500}));

    // A folder that has a store's name but holds only a picture: --overwrite must go by what is
    // inside, not by the name.
    ASSERT_TRUE(QDir(folder.path()).mkpath("photos.ome.zarr"));
    QFile kept(folder.filePath("photos.ome.zarr/keep.jpg"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    // Closing at once leaves an empty file, which is enough, as only its existence is checked
    // after the run.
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
    // Set outside the loop and kept until the test ends, so that both runs are cut short at the
    // same point.
    ScopedEnvironment stop("KESTRAVA_SIM_STOP_AFTER", "1.5"); // two of the three sections
    // The same command runs twice in one folder. The first run takes the plain partial name; the
    // second finds it in use and must move on to -2, so the order of this list matters.
    for (const char* partial : {"stack.partial.ome.zarr", "stack.partial-2.ome.zarr"}) {
        SCOPED_TRACE(partial);
        const CommandResult cut =
            AcquireSimulated(folder.path(), {"--out", "stack.ome.zarr", "--mode", "xyz", "--sections", "3"});
        // Saving a partial result does not count as success: a script that looks only at the exit
        // code still learns that the stack is not whole.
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
    // A name of the wrong form ends with exit code 2, while a well-formed name in a folder that
    // does not exist ends with 1.
    const CommandResult plainZarr = AcquireSimulated(folder.path(), {"--out", "a.zarr"});
    EXPECT_EQ(plainZarr.exitCode, 2);
    EXPECT_TRUE(plainZarr.err.contains("an OME-Zarr store's (NAME.ome.zarr)")) << plainZarr.err.toStdString();
    const CommandResult missing = AcquireSimulated(folder.path(), {"--out", "missing/a.ome.zarr"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("Unable to create files in missing/: No such file or directory"))
        << missing.err.toStdString();
    EXPECT_FALSE(missing.out.contains("saved:"));
}

TEST(AcquireStore, AFullDiskStopsTheStackAndKeepsTheSectionsWrittenWholeUnderAPartialName)
{
    // The stack asked for below has 40 x 2 x 100 x 500 = 4,000,000 values, while the disk holds
    // 1024 x 1024 = 1,048,576 bytes, so it is meant to fill partway.
    SmallDisk disk(1024); // room for a few sections of the stack
    if (!disk.Mounted()) GTEST_SKIP() << "a small file system cannot be mounted here";
    QTemporaryDir settings; // the raw section file stays on the large disk
    const CommandResult full =
        AcquireSimulated(settings.path(), {"--out", disk.Path("stack.ome.zarr"), "--mode", "xyz", "--sections", "40"});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_TRUE(full.err.contains("the scan ended early: Unable to write")) << full.err.toStdString();
    EXPECT_TRUE(full.err.contains("No space left on device")) << full.err.toStdString();
    // How many sections fit is not known beforehand, so the count is taken from the program's own
    // message and then compared with what the store says.
    const QRegularExpressionMatch kept =
        QRegularExpression("the (\\d+) whole section\\(s\\) kept are saved as a partial result").match(full.err);
    // Without a match the captured text would be empty and convert to 0, and the checks below
    // would fail for a misleading reason.
    ASSERT_TRUE(kept.hasMatch()) << full.err.toStdString();
    const int sections = kept.captured(1).toInt();
    EXPECT_GE(sections, 1);
    EXPECT_LT(sections, 40);

    const QString partial = disk.Path("stack.partial.ome.zarr");
    EXPECT_TRUE(full.out.contains("saved: " + partial)) << full.out.toStdString();
    EXPECT_FALSE(QFile::exists(disk.Path("stack.ome.zarr")));
    EXPECT_EQ(Shape(partial), QJsonArray({2, sections, 100, 500}));
    // The message, the array's shape and the store's own attribute must agree, or a reader would
    // look for sections that were never written whole.
    EXPECT_EQ(StoreSections(partial), sections);
    EXPECT_FALSE(HiddenLeftovers(disk.Root()));
    // The partial store must also open as an ordinary one through the info command, with the
    // reduced count in its shape.
    const CommandResult info = RunKestrava({"info", partial}, settings.path());
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QString("Shape: 2 x %1 x 100 x 500").arg(sections))) << info.out.toStdString();
}
