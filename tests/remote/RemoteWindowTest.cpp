// The window serving the API: a Python client drives the window's own engine
// (its scan shows in the window's controls), and a scan started with the
// window's button is the one the client sees and cannot start over.
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocalServer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "remote/ApiServer.h"

#include "core/ScanModes.h"
#include "gui/MainUnit.h"
#include "gui/LogUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"

namespace {

class RemoteWindowTest : public MainWindowTest {
protected:
    static void RunEventsFor(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Runs the window's event loop until the client prints a line (or ends);
    // the line, or empty when none came.
    QString NextClientLine(QProcess& client, int timeoutMs = 120000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!client.canReadLine() && clock.elapsed() < timeoutMs) {
            if (client.state() == QProcess::NotRunning && !client.canReadLine()) break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return client.canReadLine() ? QString::fromUtf8(client.readLine()).trimmed() : QString();
    }

    // The system's Python running `script` with the program's client on its path.
    static void StartPythonClient(QProcess& client, const char* script)
    {
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PYTHONPATH", QStringLiteral(KESTRAVA_PYTHON_CLIENT));
        client.setProcessEnvironment(environment);
        client.start(KESTRAVA_PYTHON, {"-c", script});
    }

    // A Python client connects to the socket in the settings folder and says
    // the engine's state; empty when it could not.
    QString ClientSeesState()
    {
        QProcess client;
        StartPythonClient(client, "from kestrava import Microscope\n"
                                  "with Microscope.connect(timeout=30) as scope:\n"
                                  "    print(scope.state()['state'], flush=True)\n");
        if (!client.waitForStarted()) return {};
        const QString line = NextClientLine(client, 60000);
        client.waitForFinished(30000);
        return line;
    }

    QString Status() { return Main().meStatus->toPlainText(); }
};

TEST_F(RemoteWindowTest, ClientsDriveTheWindowsEngineAndSeeItsScans)
{
    StartProgram();
    const std::string folder = settingsFolder_.path().toStdString() + "/";
    std::string error;
    ASSERT_TRUE(program_->Serve(DefaultApiEndpoint(folder), error)) << error;
    Main().Timer->start(); // the window's own clock drives the engine while clients talk to it

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.setWorkingDirectory(KESTRAVA_REMOTE_TESTS);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PYTHONPATH", QStringLiteral(KESTRAVA_PYTHON_CLIENT ":" KESTRAVA_REMOTE_TESTS));
    client.setProcessEnvironment(environment);
    client.start(KESTRAVA_PYTHON, {QStringLiteral("window_client.py")});
    ASSERT_TRUE(client.waitForStarted());

    ASSERT_EQ(NextClientLine(client), "stack started");
    // The window shows the remote scan: its mode, resolution and a live Stop button.
    EXPECT_EQ(Main().findChild<QComboBox*>("cbImageMode")->currentIndex(), static_cast<int>(imXYZStack));
    EXPECT_TRUE(Main().findChild<QRadioButton*>("rbHRScan")->isChecked());
    RunEventsFor(300); // the Stop button follows the engine at the window's tick
    EXPECT_TRUE(Main().findChild<QPushButton*>("bStopScan")->isEnabled());

    ASSERT_EQ(NextClientLine(client), "stack checked");
    EXPECT_EQ(Main().findChild<QLabel*>("lbZSection")->text(), "Section 1/5"); // a finished stack shows its first
    Main().findChild<QComboBox*>("cbImageMode")->setCurrentIndex(static_cast<int>(imXY));
    Main().findChild<QCheckBox*>("ckRepeat")->setChecked(true);
    prompts_.QueueAnswer(true); // the window asks before it overwrites the remote stack's raw sections
    Click("bScanImage");
    EXPECT_EQ(NextClientLine(client), "window scan seen: xy");
    EXPECT_EQ(NextClientLine(client), "second scan refused");
    RunEventsFor(300);
    Click("bStopScan");
    client.waitForFinished(30000);
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
}

// The Setup menu item serves the API at once and is kept in the settings
// file: the next start serves from the start and a client connects. When
// another server answers on the socket, the window says so once and runs on.
TEST_F(RemoteWindowTest, TheServeSettingStartsTheApiWithTheWindowOrSaysOnceWhyNot)
{
    StartProgram();
    EXPECT_EQ(program_->Server(), nullptr); // off by default
    Main().findChild<QAction*>("mnServeRemoteApi")->trigger();
    ASSERT_NE(program_->Server(), nullptr);
    EXPECT_TRUE(Status().contains("Remote API served on")) << Status().toStdString();
    program_.reset(); // the settings are saved as the window closes

    StartProgram();
    ASSERT_NE(program_->Server(), nullptr);
    EXPECT_TRUE(Main().findChild<QAction*>("mnServeRemoteApi")->isChecked());
    EXPECT_EQ(ClientSeesState(), "idle");
    EXPECT_TRUE(prompts_.Messages().isEmpty()) << prompts_.Messages().join("|").toStdString();
    program_.reset();

    QLocalServer other;
    const QString socket = settingsFolder_.path() + "/kestrava.sock";
    QLocalServer::removeServer(socket);
    ASSERT_TRUE(other.listen(socket)) << other.errorString().toStdString();
    StartProgram();
    EXPECT_EQ(program_->Server(), nullptr);
    const QString reason = "The remote API was not started: another program serves the API on " + socket;
    ASSERT_EQ(prompts_.Messages(), QStringList{reason});
    EXPECT_EQ(Status().count(reason), 1) << Status().toStdString();
    EXPECT_TRUE(program_->Log().meLog->toPlainText().contains(reason));
    RunEventsFor(300);
    EXPECT_EQ(prompts_.Messages().size(), 1);
}

// What a client sets is what the window keeps: the measured delays per line
// time and the "Auto align" tick are back after the window closed and started.
TEST_F(RemoteWindowTest, SettingsAClientChangesAreKeptAcrossARestart)
{
    StartProgram();
    std::string error;
    ASSERT_TRUE(program_->Serve(DefaultApiEndpoint(settingsFolder_.path().toStdString() + "/"), error)) << error;
    QProcess client;
    StartPythonClient(client, "from kestrava import Microscope\n"
                              "with Microscope.connect(timeout=30) as scope:\n"
                              "    scope.settings.update(AUTOALIGN=True,\n"
                              "                          PHASESHIFTSBYLINETIME='0.001=-4.75e-05')\n"
                              "    print('set', flush=True)\n");
    ASSERT_TRUE(client.waitForStarted());
    ASSERT_EQ(NextClientLine(client, 60000), "set");
    client.waitForFinished(30000);
    program_.reset(); // closing saves

    StartProgram();
    EXPECT_TRUE(Main().ckAutoAlign->isChecked());
    EXPECT_EQ(Main().Settings.PhaseShiftsByLineTime, "0.001=-4.75e-05");
}

} // namespace
