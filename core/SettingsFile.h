// The settings file ("kestrava settings.xml"): the scan settings through the
// key table, in the file's element order, with the device groups (lasers, Z
// stage) read and written by their owners at their places in the file.
#pragma once

#include <QDomNode>
#include <functional>
#include <string>

#include "core/ScanSettings.h"

class QDomDocument;
class QDomElement;

// A device's group element ("LASER", "ZSTAGE"): what it writes into the
// element, and what it takes from each such element of a file.
struct DeviceSettingsGroup {
    std::function<void(QDomElement&)> Write;
    std::function<void(const QDomNode&)> Read;
};

struct DeviceSettingsGroups {
    DeviceSettingsGroup Laser;
    DeviceSettingsGroup ZStage;
};

QDomDocument SettingsDocument(const ScanSettings& settings, const DeviceSettingsGroups& devices);

// Applies a document's root over `settings` (and its device groups): each
// element found replaces the setting, every group element counts in document
// order (the last one stands), anything missing or unreadable stays.
void ApplySettingsDocument(const QDomElement& root, ScanSettings& settings, const DeviceSettingsGroups& devices);

enum class SettingsLoad { Loaded, NoFile, Unreadable };

// Reads the file over `settings`. An unreadable file changes nothing; a copy of
// it is kept beside it (NAME.unreadable) so closing, which writes the
// settings, does not destroy what the user had. `message` says why.
SettingsLoad LoadSettingsFile(const std::string& fileName, ScanSettings& settings, const DeviceSettingsGroups& devices,
                              std::string& message);

// Writes the file safely (the last good file stays when the write fails).
bool SaveSettingsFile(const std::string& fileName, const ScanSettings& settings, const DeviceSettingsGroups& devices,
                      std::string& reason);
