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

// One line for the log about a value of the file that was not used as it stood.
using SettingsNote = std::function<void(const std::string&)>;

// Larger than any settings file the program writes, by far.
inline constexpr long long MaxSettingsFileBytes = 1 << 20;

QDomDocument SettingsDocument(const ScanSettings& settings, const DeviceSettingsGroups& devices);

// Applies a document's root over `settings` (and its device groups): each
// element found replaces the setting, every group element counts in document
// order (the last one stands), anything missing or unreadable stays. A number
// outside its key's limits is not used as it stands (see the key table);
// `note` is told of each.
void ApplySettingsDocument(const QDomElement& root, ScanSettings& settings, const DeviceSettingsGroups& devices,
                           const SettingsNote& note = {});

enum class SettingsLoad { Loaded, NoFile, Unreadable };

// Reads the file over `settings`. An unreadable file changes nothing; a copy of
// it is kept beside it (NAME.unreadable) so closing, which writes the
// settings, does not destroy what the user had. `message` says why. Only a
// regular file of at most MaxSettingsFileBytes is read.
SettingsLoad LoadSettingsFile(const std::string& fileName, ScanSettings& settings, const DeviceSettingsGroups& devices,
                              std::string& message, const SettingsNote& note = {});

// Writes the file safely (the last good file stays when the write fails).
bool SaveSettingsFile(const std::string& fileName, const ScanSettings& settings, const DeviceSettingsGroups& devices,
                      std::string& reason);
