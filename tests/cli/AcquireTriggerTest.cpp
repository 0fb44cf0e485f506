// The acquire command with a start trigger, as a user runs it: it says it
// waits, starts on the edge, and ends with the time-out's reason, exit 1 and
// nothing written when the edge never comes; bad trigger options are refused.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "tests/app_mainwindow/ProgramProcess.h"

namespace {

TEST(AcquireTrigger, WaitsForTheEdgeAtItsSimulatedTimeAndSavesTheImage)
{
    QTemporaryDir folder;
    // The simulated edge has the terminal and direction that --trigger asks for, and its time of
    // 2.5 lies well within the time-out of 30, so the scan must start.
    ScopedEnvironment edge("KESTRAVA_SIM_TRIGGER", "PFI0:2.5:falling");
    const CommandResult result =
        AcquireSimulated(folder.path(), {"--out", "a.tif", "--trigger", "PFI0:falling", "--trigger-timeout", "30"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains("Waiting for a falling edge on PFI0 (time-out 30 s)")) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("saved: ")) << result.out.toStdString();
}

// No simulated edge is set up here, so the wait can only end by its time-out, kept at half a
// second so that the test stays short.
TEST(AcquireTrigger, EdgeThatNeverComesEndsWithTheTimeOutsReasonAndNothingWritten)
{
    QTemporaryDir folder;
    const CommandResult result =
        AcquireSimulated(folder.path(), {"--out", "a.tif", "--trigger", "PFI0", "--trigger-timeout", "0.5"});
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    // The option gave no direction, and the message speaks of a rising edge: that is the default.
    EXPECT_TRUE(result.err.contains("No start trigger: a rising edge on PFI0 did not come within 0.5 s"))
        << result.err.toStdString();
    EXPECT_FALSE(result.out.contains("saved:")) << result.out.toStdString();
    // The pattern takes in more than a.tif, since the saved files may carry a channel name between
    // the base name and the extension.
    EXPECT_TRUE(QDir(folder.path()).entryList({"a.*"}).isEmpty());
}

TEST(AcquireTrigger, ClocksOutRunWithTheScanAndTheImageIsSaved)
{
    QTemporaryDir folder;
    const CommandResult result =
        AcquireSimulated(folder.path(), {"--out", "a.tif", "--frame-clock", "port0/line1", "--line-clock", "2",
                                         "--aux-inputs", "5,port0/line6"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains("saved: ")) << result.out.toStdString();
}

TEST(AcquireTrigger, BadTriggerAndClockChoicesAreRefusedWithTheReason)
{
    const struct {
        QStringList arguments;
        // 2 stands for an option whose text cannot be accepted as written, such as AI0 or a list
        // of five lines. 1 stands for a well-formed choice that does not work on the board or
        // clashes with another: PFI40 reads as a terminal but Dev1 has none, and "3" and
        // "port0/line3" are the same line.
        int exitCode;
        // Only a part of the message, looked for anywhere in the error output, so text around it
        // may change without breaking the case.
        const char* message;
    } cases[] = {
        {{"--trigger", "PFI0:sideways"}, 2, "--trigger PFI0:sideways: a PFI terminal is needed"},
        {{"--trigger", "AI0"}, 2, "--trigger AI0: a PFI terminal is needed"},
        {{"--trigger", "PFI0", "--trigger-timeout", "-1"}, 2, "--trigger-timeout -1: a number of seconds from 0 to"},
        {{"--trigger", "PFI40"}, 1, "the start trigger's terminal PFI40 is not a PFI terminal of Dev1"},
        {{"--frame-clock", "port1/line2"}, 2, "--frame-clock port1/line2: a line of port 0 is needed"},
        {{"--frame-clock", "3", "--line-clock", "port0/line3"}, 1, "the frame clock's line 3 is chosen for the line clock too"},
        {{"--line-clock", "12"}, 1, "the line clock's line 12 is not a line of the board's port 0"},
        {{"--aux-inputs", "1,2,3,4,5"}, 2, "--aux-inputs 1,2,3,4,5: one to four lines of port 0 are needed"},
        {{"--aux-inputs", "4,"}, 2, "--aux-inputs 4,: one to four lines of port 0 are needed"},
        {{"--aux-inputs", "2", "--frame-clock", "2"}, 1, "the auxiliary input line 2 gives a clock out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Made anew for each case, so that a file from one case cannot change the outcome of the
        // next.
        QTemporaryDir folder;
        const CommandResult result = AcquireSimulated(folder.path(), QStringList{"--out", "a.tif"} + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        EXPECT_FALSE(result.out.contains("saved:"));
    }
}

} // namespace
