// The program's commands run as a user runs them: a separate process with
// the simulated board, its output and exit status checked.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/RawSectionStore.h"
#include "tests/app_mainwindow/ProgramProcess.h"

// Runs the program as a child process and judges it by exit status, output streams and the files
// it leaves. Success exits with 0, a failure while running with 1 and a wrong command line with 2.
// Each test passes its own temporary settings folder, so runs neither see nor change a user's
// settings, and the folder goes when the test ends.
TEST(Commands, ListDevicesNamesTheBoardAndItsResources)
{
    QTemporaryDir settings;
    const CommandResult result = RunKestrava({"--list-devices", "--simulate"}, settings.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.startsWith("device 1: Dev1, KSim X-6390")) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("resource 0: Dev1:AI0, analogue input, device 1, channels 0 to 7"));
    EXPECT_TRUE(result.out.contains("resource 12: Dev1:PO.7, digital output, device 1, channels 7 to 7"));

    // Without --simulate the named library has to load. The reason goes to the error stream and
    // standard output stays empty, so a caller reading the list never takes an error for a device.
    const CommandResult none =
        RunKestrava({"--list-devices", "--daq-library", "/nonexistent/libnidaqmx.so"}, settings.path());
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.out.isEmpty()) << none.out.toStdString();
    EXPECT_TRUE(none.err.contains("/nonexistent/libnidaqmx.so could not be loaded")) << none.err.toStdString();
}

TEST(Commands, UsageErrorsExitWithTwo)
{
    QTemporaryDir settings;
    // In turn: an unknown option, acquire with no --out, a mode that is not accepted, and info
    // with nothing to describe.
    for (const QStringList& arguments :
         {QStringList{"--bogus"}, QStringList{"acquire", "--simulate"},
          QStringList{"acquire", "--out", "a.tif", "--mode", "yz"}, QStringList{"info"}}) {
        EXPECT_EQ(RunKestrava(arguments, settings.path()).exitCode, 2) << arguments.join(' ').toStdString();
    }
}

TEST(Commands, AcquireScansAndKeepsTheFramesWithoutWritingSettings)
{
    QTemporaryDir settings;
    const QString out = settings.path() + "/image.tif";
    const CommandResult result =
        RunKestrava({"acquire", "--simulate", "--out", out, "--averages", "2", "--mode", "xyz", "--sections", "2"},
                    settings.path());
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains("Section 2/2")) << result.out.toStdString();
    // The frames are read back from the raw file in the settings folder, not from the path given
    // to --out.
    RawSection section;
    std::string error;
    EXPECT_TRUE(LoadRawImage((settings.path() + "/kestrava.raw").toStdString(), 1, section, error)) << error;
    EXPECT_FALSE(QFile::exists(settings.path() + "/kestrava settings.xml"));
}

TEST(Commands, AcquireWithoutADeviceFailsWithTheReason)
{
    QTemporaryDir settings;
    // A valid --out keeps this from being a usage error, so the status is 1 for the absent device
    // and not 2.
    const CommandResult result =
        RunKestrava({"acquire", "--daq-library", "/nonexistent/libnidaqmx.so", "--out", settings.path() + "/x.tif"},
                    settings.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("no acquisition device")) << result.err.toStdString();
}
