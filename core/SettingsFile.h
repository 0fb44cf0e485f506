// The settings file ("kestrava settings.xml"): the key table written out,
// every row at its place, the device groups (lasers, Z stage) included.
#pragma once

#include <QDomNode>
#include <functional>
#include <string>

#include "core/ScanSettings.h"

class QDomDocument;
class QDomElement;

// A device whose settings are rows of the key table held by the device
// itself (the lasers in "LASER", the Z stage in "ZSTAGE"): Take copies the
// device's values into the settings before a file is written or read (what
// a file lacks stays as the device has it); Give hands them to the device
// after a file holding the group was read, once, whatever the number of such
// group elements.
struct DeviceSettingsGroup {
    std::function<void(ScanSettings&)> Take;
    std::function<void(const ScanSettings&)> Give;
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
// order (the last one stands), anything missing stays. A number outside its
// key's limits is not used as it stands (see the key table), one that is not a
// number at all leaves the setting as it was, and a range whose ends are
// inverted or equal gives both ends their defaults; `note` is told of each,
// in one line.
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
