/*
 * Puts together the settings folder's path as text only; whether the folder exists is not looked
 * at.
 */
#include "core/SettingsFolder.h"

#include <QDir>
#include <QStandardPaths>

std::string SettingsFolderPath()
{
    const QByteArray overridden = qgetenv("KESTRAVA_SETTINGS_DIR");
    // cleanPath drops a trailing slash, so "/data/k/" does not end up with two.
    if (!overridden.isEmpty()) return (QDir::cleanPath(QString::fromLocal8Bit(overridden)) + "/").toStdString();
    return (QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Kestrava/").toStdString();
}
