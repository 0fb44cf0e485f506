// The batch command on a board that falls silent in the middle of a stack: the
// sections kept before the fault are saved, and the command still says that it
// did not get what it was asked for.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "tests/app_mainwindow/ProgramProcess.h"
#include "tests/app_mainwindow/TiffPageCount.h"

namespace {

TEST(AcquireOnAFailingBoard, StackCutShortSavesItsWholeSectionsAsPartialAndExitsWithOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // 1.5 simulated seconds: two of the three sections, then no more samples.
    qputenv("KESTRAVA_SIM_STOP_AFTER", "1.5");
    const CommandResult result = RunKestrava(
        {"acquire", "--simulate", "--out", folder.filePath("stack.tif"), "--mode", "xyz", "--sections", "3"},
        folder.path());
    qunsetenv("KESTRAVA_SIM_STOP_AFTER");

    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("kestrava: the scan ended early: No samples from the board"))
        << result.err.toStdString();
    // Saved apart: a partial result never takes the asked name.
    const QString saved = folder.filePath("stack.partial.PMT0.ome.tif");
    EXPECT_TRUE(result.out.contains("saved: " + saved)) << result.out.toStdString();
    EXPECT_EQ(TiffPageCount(saved), 2);
}

} // namespace
