/*
 * Starts the built program as a child process, waits for it to finish and hands back its exit code
 * and both output streams as text. The child gets the test's own environment with the settings
 * folder and the simulator's variables replaced.
 */
#include "tests/app_mainwindow/ProgramProcess.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

CommandResult RunKestrava(const QStringList& arguments, const QString& settingsFolder, const QString& workingFolder,
                          const QString& simulatorClock, const QString& simulatorProfile)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTRAVA_SETTINGS_DIR", settingsFolder);
    environment.insert("KESTRAVA_SIM_CLOCK", simulatorClock);
    // Removed first, so a profile inherited from the test's environment cannot choose the board
    // when none was asked for.
    environment.remove("KESTRAVA_SIM_PROFILE");
    if (!simulatorProfile.isEmpty()) environment.insert("KESTRAVA_SIM_PROFILE", simulatorProfile);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder.isEmpty() ? settingsFolder : workingFolder);
    process.start(KESTRAVA_PROGRAM, arguments);
    process.waitForFinished(120'000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

CommandResult AcquireSimulated(const QString& settingsFolder, const QStringList& arguments)
{
    return RunKestrava(QStringList{"acquire", "--simulate"} + arguments, settingsFolder);
}

// Only the pointer to the name is kept, so the string must outlive this object, as a literal does.
ScopedEnvironment::ScopedEnvironment(const char* name, const QByteArray& value) : name_(name) { qputenv(name, value); }

ScopedEnvironment::~ScopedEnvironment() { qunsetenv(name_); }

QByteArray FileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
