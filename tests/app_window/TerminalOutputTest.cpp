// The terminal shows only the program's own status and errors: not the Qt
// platform plugin's notes, not what ImageJ prints when the program starts it.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <unistd.h>

#include "gui/MainUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"

namespace {

// Polls every 20 ms for up to ten seconds. The result comes from a last look at the file, so one
// that appears during the final sleep still counts.
bool WaitForFile(const QString& path)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(path) && clock.elapsed() < 10'000) QThread::msleep(20);
    return QFile::exists(path);
}

// Standard output and error of this process go to a file while it lives, and
// with them those of every program started meanwhile.
class CapturedTerminal {
public:
    explicit CapturedTerminal(const QString& file)
    {
        // Text already buffered belongs to the terminal. Without these flushes it would be written
        // to the capture file later.
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = dup(STDOUT_FILENO);
        savedErr_ = dup(STDERR_FILENO);
        const int capture = open(file.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(capture, STDOUT_FILENO);
        dup2(capture, STDERR_FILENO);
        // Descriptors 1 and 2 now hold the file open, so the extra one can go.
        close(capture);
    }
    ~CapturedTerminal()
    {
        // Flushed while both descriptors still point at the file, so that buffered text ends up in
        // the capture and not on the terminal.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, STDOUT_FILENO);
        dup2(savedErr_, STDERR_FILENO);
        close(savedOut_);
        close(savedErr_);
    }

private:
    int savedOut_ = -1, savedErr_ = -1;
};

} // namespace

TEST(TerminalOutput, TheWindowPrintsNoPlatformPluginNotes)
{
    QTemporaryDir settings;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTRAVA_SETTINGS_DIR", settings.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(KESTRAVA_PROGRAM, {"--simulate"});
    ASSERT_TRUE(program.waitForStarted());
    // This wait is expected to time out, so its result is ignored.
    program.waitForFinished(3000); // the window shows and settles
    program.terminate();           // closes it as the user would
    ASSERT_TRUE(program.waitForFinished(30'000));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_FALSE(err.contains("propagateSizeHints")) << err.toStdString();
    // Standard output must be entirely empty, while standard error is searched only for the
    // plugin's note.
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardOutput()), QString());
}

TEST_F(MainWindowTest, WhatImageJPrintsStaysOffTheProgramsTerminal)
{
    QTemporaryDir folder;
    const QString started = folder.filePath("started");
    const QString script = folder.filePath("imagej-stand-in.sh");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The touch comes last: once the "started" file exists, both marked lines have already been
    // written, so their absence from the capture is no matter of timing.
    file.write(("#!/bin/sh\necho IMAGEJ-OWN-OUTPUT\necho IMAGEJ-OWN-ERROR >&2\ntouch '" + started + "'\n").toUtf8());
    // Closed before it is run, since Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    StartProgram(true);
    TMainFrm& main = Main();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    main.Settings.ImageJPath = script.toStdString();
    prompts_.QueueFileName(folder.filePath("image.tif"));
    const QString terminal = folder.filePath("terminal.txt");
    {
        const CapturedTerminal captured(terminal);
        main.SavetoImageJ1Click();
        // Waits inside the block, so the capture is still in place while the script prints.
        ASSERT_TRUE(WaitForFile(started));
    }
    QFile output(terminal);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    const QByteArray printed = output.readAll();
    EXPECT_FALSE(printed.contains("IMAGEJ-OWN")) << printed.toStdString();
    // Together with the wait for the script, this keeps the test from passing because nothing was
    // exported or started.
    EXPECT_FALSE(main.ExportedFiles.empty());
}
