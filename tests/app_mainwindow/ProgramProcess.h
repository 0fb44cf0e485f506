// Runs the built program as a user does: a separate process on the simulated
// board with a virtual clock and a private settings folder.
#pragma once

#include <QString>
#include <QStringList>

struct CommandResult {
    int exitCode = -1;
    QString out, err;
};

// `workingFolder` empty: the settings folder. `simulatorClock` is the
// simulated board's KESTRAVA_SIM_CLOCK ("real" for the wall clock);
// `simulatorProfile` its KESTRAVA_SIM_PROFILE (empty: the default board).
CommandResult RunKestrava(const QStringList& arguments, const QString& settingsFolder,
                          const QString& workingFolder = {}, const QString& simulatorClock = "virtual:0.1",
                          const QString& simulatorProfile = {});
// A file's bytes as a run left them; empty when it cannot be read.
QByteArray FileContents(const QString& path);
// `kestrava acquire --simulate` with the further arguments.
CommandResult AcquireSimulated(const QString& settingsFolder, const QStringList& arguments);

// Sets an environment variable for the programs a test starts, and removes it
// when the test's scope ends.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
};
