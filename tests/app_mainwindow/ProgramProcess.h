// Runs the built program as a user does: a separate process on the simulated
// board with a virtual clock and a private settings folder.
#pragma once

#include <QString>
#include <QStringList>

struct CommandResult {
    int exitCode = -1;
    QString out, err;
};

// `workingFolder` empty: the settings folder.
CommandResult RunKestrava(const QStringList& arguments, const QString& settingsFolder,
                          const QString& workingFolder = {});
