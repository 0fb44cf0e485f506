// The batch command on a board that falls silent in the middle of a stack: the
// sections kept before the fault are saved, and the command still says that it
// did not get what it was asked for.
#include <QFile>
#include <QFileInfo>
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

// The fault table of a scan's start and run: each board call whose refusal
// leaves no stream, or one that would give other data than asked, ends the
// command with one reason naming the call, its status and the library's
// text, and nothing under the asked name.
TEST(AcquireOnAFailingBoard, EachCallAScanCannotDoWithoutEndsTheCommandWithItsCause)
{
    const std::string inputs = "The scan did not start: the board refused the PMT inputs";
    const std::string output = "The scan did not start: the board refused the mirror output";
    const std::string running = "Scan stopped: the board reported an error while scanning";
    const struct {
        const char* call;
        const std::string& reason;
    } cases[] = {
        {"DAQmxSetAIRngHigh", inputs},
        {"DAQmxSetAIRngLow", inputs},
        {"DAQmxCfgSampClkTiming", inputs},
        {"DAQmxCfgInputBuffer", inputs},
        {"DAQmxSetReadReadAllAvailSamp", inputs},
        {"DAQmxStartTask", inputs},
        {"DAQmxCfgOutputBuffer", output},
        {"DAQmxSetWriteRegenMode", output},
        {"DAQmxWriteBinaryI16", output},
        {"DAQmxReadBinaryI16", running},
        {"DAQmxGetWriteSpaceAvail", running},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        QTemporaryDir folder;
        qputenv("KESTRAVA_SIM_FAIL", c.call);
        const CommandResult result =
            RunKestrava({"acquire", "--simulate", "--out", folder.filePath("a.tif")}, folder.path());
        qunsetenv("KESTRAVA_SIM_FAIL");
        const std::string err = result.err.toStdString();
        EXPECT_EQ(result.exitCode, 1) << err;
        const std::string cause =
            std::string(" (") + c.call + " returned status -209014: Simulated failure: this call was told to fail";
        EXPECT_NE(err.find("kestrava: the scan ended early: " + c.reason + cause), std::string::npos) << err;
        // Said once, in that line.
        const std::size_t first = err.find(c.reason);
        EXPECT_EQ(err.find(c.reason, first + 1), std::string::npos) << err;
        // Said by the engine alone: the board's own multi-line text is not repeated.
        EXPECT_EQ(err.find("Status Code:"), std::string::npos) << err;
        EXPECT_FALSE(result.out.contains("saved:")) << result.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("a.PMT0.ome.tif")));
    }
}

// A refusal that changes nothing acquired is one line on standard error (the
// command's log) and the image is saved.
TEST(AcquireOnAFailingBoard, ACallWhoseRefusalChangesNothingIsOneLineAndTheImageIsSaved)
{
    for (const char* call : {"DAQmxGetSampClkRate", "DAQmxDisableStartTrig", "DAQmxClearTask"}) {
        SCOPED_TRACE(call);
        QTemporaryDir folder;
        qputenv("KESTRAVA_SIM_FAIL", call);
        const CommandResult result =
            RunKestrava({"acquire", "--simulate", "--out", folder.filePath("a.tif")}, folder.path());
        qunsetenv("KESTRAVA_SIM_FAIL");
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.startsWith(QString(call) + " returned -209014 (")) << result.err.toStdString();
        // The sample rate read back is how the dwell time is checked: the line says it was not.
        if (QString(call) == "DAQmxGetSampClkRate") {
            EXPECT_TRUE(result.err.contains("the dwell time could not be checked")) << result.err.toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(folder.filePath("a.PMT0.ome.tif")));
    }
}

// A laser's on/off line the board will not switch off at the end is an
// instrument not made safe: the image is saved, the command exits 3 and says
// which outputs, with the board's reason in its log.
TEST(AcquireOnAFailingBoard, ALaserLineLeftOnAtTheEndExitsWithThree)
{
    QTemporaryDir folder;
    QFile settings(folder.filePath("kestrava settings.xml"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // Laser 0 switched by Dev1:PO.3 (entry 12 of the simulated board's resources).
    settings.write("<KESTRAVASETTINGS><LASER><LASERTYPE>1</LASERTYPE><NOCOMPORT>TRUE</NOCOMPORT>"
                   "<ACTIVECONTROL0>12</ACTIVECONTROL0></LASER></KESTRAVASETTINGS>");
    settings.close();
    qputenv("KESTRAVA_SIM_FAIL", "DAQmxWriteDigitalScalarU32");
    const CommandResult result = RunKestrava({"acquire", "--simulate", "--out", folder.filePath("a.tif")}, folder.path());
    qunsetenv("KESTRAVA_SIM_FAIL");
    const std::string err = result.err.toStdString();
    EXPECT_EQ(result.exitCode, 3) << err;
    EXPECT_NE(err.find("the laser outputs could not be set to 0"), std::string::npos) << err;
    EXPECT_NE(err.find("DAQmxWriteDigitalScalarU32"), std::string::npos) << err;
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("a.PMT0.ome.tif"))) << err;
}

// A board with no analogue output drives no mirror: nothing is said to have
// been refused in parking them; the scan is refused with the true reason.
TEST(AcquireOnAFailingBoard, ABoardWithNoOutputsIsNotSaidToRefuseParkingTheMirrors)
{
    QTemporaryDir folder;
    QFile profile(folder.filePath("inputs-only.profile"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("device Dev1\nproduct KSim AI-only\nai_bits 16\nai_channels 8\nai_ranges 10 5 1\n"
                  "ai_max_rate 250000 aggregate\nao_channels 0\ndo_lines 8\n"
                  "detector 0 beads 1.0 grid 0.0 rings 0.0\n");
    profile.close();
    const CommandResult result = RunKestrava({"acquire", "--simulate", "--out", folder.filePath("a.tif")},
                                             folder.path(), {}, "virtual:0.1", profile.fileName());
    const std::string err = result.err.toStdString();
    EXPECT_EQ(result.exitCode, 1) << err;
    EXPECT_EQ(err.find("could not be parked"), std::string::npos) << err;
    EXPECT_NE(err.find("The scan cannot start: Dev1 could not be set up"), std::string::npos) << err;
}

} // namespace
