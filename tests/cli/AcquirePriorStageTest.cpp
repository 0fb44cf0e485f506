// acquire with a Prior controller: the simulated controller on a real
// pseudo-terminal, reached by the program's own process through KESTRAVA_COM3.
// A stack or XZ image starts where the controller says it stands and steps one
// step at a time; a controller that gives no position, or does not move when
// told, ends the command with the reason and nothing under the asked name.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <string>
#include <vector>

#include "sim/stage/SimulatedStageController.h"
#include "tests/app_mainwindow/ProgramProcess.h"
#include "tests/app_mainwindow/TiffPageCount.h"

namespace {

using namespace std::chrono_literals;

// A Prior Optiscan II on COM3, one step per um, with the step time given.
void WritePriorSettings(const QString& folder, double stepTime)
{
    QFile file(folder + "/kestrava settings.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString("<KESTRAVASETTINGS><ZSTAGE><STAGETYPE>1</STAGETYPE><ENABLED>TRUE</ENABLED>"
                       "<CONTROLPORT>2</CONTROLPORT><ZSCALEFACTOR>1</ZSCALEFACTOR><ZSTEPTIME>%1</ZSTEPTIME>"
                       "</ZSTAGE></KESTRAVASETTINGS>")
                   .arg(stepTime)
                   .toUtf8());
}

struct PriorAcquire {
    explicit PriorAcquire(SimulatedStageOptions options)
        : controller((options.StepsPerSecond = 1e6, options)), port("KESTRAVA_COM3", controller.SlavePath().c_str())
    {
    }
    CommandResult Acquire(const QString& folder, const QStringList& arguments) const
    {
        return AcquireSimulated(folder, QStringList{"--out", "z.tif", "--step-um", "2"} + arguments);
    }
    std::vector<std::string> Moves() const
    {
        std::vector<std::string> moves;
        for (const std::string& command : controller.ReceivedCommands())
            if (command.rfind("U ", 0) == 0) moves.push_back(command);
        return moves;
    }
    SimulatedStageController controller;
    ScopedEnvironment port;
};

std::string Text(const CommandResult& result) { return (result.out + "\n" + result.err).toStdString(); }

} // namespace

TEST(AcquireOnAPriorStage, StacksAndXZImagesStepOneStepFromWhereTheControllerStands)
{
    struct Case {
        const char* mode;
        int nonNumericReplies;
        double stepTime;
    };
    for (const Case& c : {Case{"xyz", 3, 0.1}, Case{"xz", 0, 0.5}}) {
        SCOPED_TRACE(c.mode);
        QTemporaryDir folder;
        WritePriorSettings(folder.path(), c.stepTime);
        SimulatedStageOptions options;
        options.InitialSteps = 100;
        options.NonNumericPositionReplies = c.nonNumericReplies;
        const PriorAcquire stage(options);
        const CommandResult result = stage.Acquire(folder.path(), {"--mode", c.mode, "--sections", "3"});
        EXPECT_EQ(result.exitCode, 0) << Text(result);
        const std::vector<std::string> moves = stage.Moves();
        ASSERT_GE(moves.size(), 2u) << Text(result);
        EXPECT_EQ(std::vector<std::string>(moves.begin(), moves.begin() + 2), (std::vector<std::string>{"U 2", "U 2"}));
        EXPECT_TRUE(QFileInfo(folder.filePath("z.PMT0.ome.tif")).isFile()) << Text(result);
    }
}

TEST(AcquireOnAPriorStage, AControllerThatGivesNoPositionOrDoesNotMoveEndsTheCommandWithTheReason)
{
    struct Case {
        const char* name;
        bool silent;
        int nonNumericReplies;
        bool ignoreMoves;
        std::chrono::milliseconds replyDelay; // the stage waits 1 s
        const char* reason;
        int partialSections;
    };
    const Case cases[] = {
        {"never answers", true, 0, false, 0ms,
         "kestrava: the scan ended early: Z stage not answering: the stack did not start", 0},
        {"answers late", false, 0, false, 1500ms,
         "kestrava: the scan ended early: Z stage not answering: the stack did not start", 0},
        {"answers garbage", false, -1, false, 0ms,
         "kestrava: the scan ended early: The stack did not start: Z stage on COM3 reports no position", 0},
        {"answers moves without moving", false, 0, true, 0ms,
         "kestrava: the scan ended early: The stack was stopped after 1 of 3 sections: Z stage on COM3 did not "
         "confirm the move to 102.00 um: after \"U 2\" it reports 100.00 um.",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        WritePriorSettings(folder.path(), 0.1);
        SimulatedStageOptions options;
        options.InitialSteps = 100;
        options.NonNumericPositionReplies = c.nonNumericReplies;
        options.IgnoreMoves = c.ignoreMoves;
        options.ReplyDelay = c.replyDelay;
        PriorAcquire stage(options);
        stage.controller.SetSilent(c.silent);
        const CommandResult result = stage.Acquire(folder.path(), {"--mode", "xyz", "--sections", "3"});
        EXPECT_EQ(result.exitCode, 1) << Text(result);
        EXPECT_TRUE(result.err.contains(c.reason)) << Text(result);
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("z.PMT0.ome.tif"))) << Text(result);
        EXPECT_FALSE(result.out.contains("saved: z.PMT0.ome.tif")) << Text(result);
        if (c.partialSections > 0)
            EXPECT_EQ(TiffPageCount(folder.filePath("z.partial.PMT0.ome.tif")), c.partialSections) << Text(result);
        else
            EXPECT_TRUE(result.err.contains("no whole section was acquired; nothing was saved")) << Text(result);
        EXPECT_FALSE(result.err.contains("could not be parked")) << Text(result);
        EXPECT_FALSE(result.err.contains("PMT control voltages could not")) << Text(result);
    }
}

// The stack is whole and saved, but the controller answers the move back to
// the start without moving: the command succeeds and says why the focus is
// not where the stack began; the stage's own log lines reach standard error.
TEST(AcquireOnAPriorStage, AReturnMoveTheControllerDoesNotConfirmIsSaidWithTheSavedStack)
{
    QTemporaryDir folder;
    WritePriorSettings(folder.path(), 0.1);
    SimulatedStageOptions options;
    options.InitialSteps = 100;
    options.NonNumericPositionReplies = 2;
    options.IgnoreMoves = true;
    options.MovesBeforeIgnoring = 2; // the stack's two steps
    const PriorAcquire stage(options);
    const CommandResult result = stage.Acquire(folder.path(), {"--mode", "xyz", "--sections", "3"});
    EXPECT_EQ(result.exitCode, 0) << Text(result);
    EXPECT_EQ(TiffPageCount(folder.filePath("z.PMT0.ome.tif")), 3) << Text(result);
    EXPECT_EQ(stage.Moves(), (std::vector<std::string>{"U 2", "U 2", "U -4"})) << Text(result);
    EXPECT_TRUE(result.err.contains("Warning: the stack's 3 section(s) are kept, but the focus was not returned to its "
                                    "start at 100.00 um: Z stage on COM3 did not confirm the move to 100.00 um: "
                                    "after \"U -4\" it reports 104.00 um."))
        << Text(result);
    EXPECT_TRUE(result.err.contains("kestrava: warning: acquired and saved, but the focus was not returned"))
        << Text(result);
    EXPECT_TRUE(result.err.contains("is not a step count")) << Text(result); // the stage's log
}
