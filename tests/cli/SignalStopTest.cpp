// SIGTERM, SIGINT and SIGHUP stop the program as the Stop button does (the
// instrument parked, PMT voltages 0, lasers off), keep what may be kept and
// end with a status that says the work was not done.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <tiffio.h>

#include "tests/app_mainwindow/TiffPageCount.h"

namespace {

// Starts the program under test with `folder` as both its settings directory and its working
// directory, so relative output names and the settings file land where the test can look. The rest
// of the environment is inherited. QProcess::start does not wait for the program to come up, so
// callers must wait for output or for the start themselves.
void Start(QProcess& process, const QString& folder, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTRAVA_SETTINGS_DIR", folder);
    environment.insert("KESTRAVA_SIM_CLOCK", "virtual:0.1");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Dropped so that a value set in the shell that runs the tests cannot reach the program.
    environment.remove("KESTRAVA_SIM_PROFILE");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(KESTRAVA_PROGRAM, arguments);
}

// Reads standard output until it holds `text`.
bool WaitForOutput(QProcess& process, QByteArray& out, const QByteArray& text)
{
    while (!out.contains(text) && process.waitForReadyRead(60'000)) out += process.readAllStandardOutput();
    // The loop also ends when the program exits or stays silent for 60 s, so the text itself
    // decides. The limit applies to each wait, not to the whole.
    return out.contains(text);
}

// Listing hidden files also returns the ordinary ones, hence the filter on a leading dot.
QStringList HiddenFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Hidden | QDir::Files | QDir::System).filter(QRegularExpression("^\\."));
}

} // namespace

TEST(SignalStop, AcquireStopsTheScanSavesThePartialStackAndRemovesStaleTemporaries)
{
    QTemporaryDir folder;
    // A temporary export file of a run killed before it finished.
    QFile stale(folder.filePath(".~999999999-1-long.PMT0.ome.tif"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    QProcess process;
    Start(process, folder.path(), {"acquire", "--simulate", "--out", "long.tif", "--mode", "xyz", "--sections", "200"});
    QByteArray out;
    ASSERT_TRUE(WaitForOutput(process, out, "Section 3/200")) << out.toStdString();
    process.terminate(); // SIGTERM
    ASSERT_TRUE(process.waitForFinished(60'000));
    // The wait above took only what was printed up to the signal; the "saved:" line comes after
    // it.
    out += process.readAllStandardOutput();
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());

    // A program killed by the signal's default action would be reported as CrashExit, so a normal
    // exit shows that the signal was handled.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("kestrava: the scan ended early: stopped by SIGTERM")) << err.toStdString();
    EXPECT_TRUE(out.contains("saved: long.partial.PMT0.ome.tif")) << out.toStdString();
    EXPECT_GE(TiffPageCount(folder.filePath("long.partial.PMT0.ome.tif")), 2);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("long.PMT0.ome.tif")));
    // Covers both the stale file made above and the temporaries of this run.
    EXPECT_TRUE(HiddenFiles(folder.path()).isEmpty()) << HiddenFiles(folder.path()).join(' ').toStdString();
}

TEST(SignalStop, TheWindowClosesAsTheUserWouldAndExitsNonZero)
{
    QTemporaryDir folder;
    const QString settings = folder.filePath("kestrava settings.xml");
    QProcess window;
    Start(window, folder.path(), {"--simulate"});
    ASSERT_TRUE(window.waitForStarted(30'000));
    // Expected to time out, so its result is not checked here; the state is asserted below.
    window.waitForFinished(3000);              // the window is up
    ASSERT_FALSE(QFileInfo::exists(settings)); // written only when the window closes
    ASSERT_EQ(window.state(), QProcess::Running);
    // QProcess itself can send only SIGTERM and SIGKILL.
    kill(static_cast<pid_t>(window.processId()), SIGHUP);
    ASSERT_TRUE(window.waitForFinished(60'000));
    const QString err = QString::fromLocal8Bit(window.readAllStandardError());
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(window.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("kestrava: stopped by SIGHUP")) << err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(settings)) << "closed as the user closes it";
}
