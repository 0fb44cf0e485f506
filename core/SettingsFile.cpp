/*
 * Turns the settings into the XML settings file and back by walking the key table, so a row added
 * to the table is saved and loaded without a change here. Saving lays the devices' values over a
 * copy of the settings, builds the document and writes it. Loading checks the file, parses it and
 * applies it over the caller's settings in a fixed order: device values first, then root rows,
 * then group rows, then the check of ranges, and last the hand-over to the devices. That order
 * lets a missing element keep the device's value, and lets the devices receive only values that
 * are already corrected.
 */
#include "core/SettingsFile.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>
#include <sys/stat.h>

#include "core/SettingKeys.h"
#include "files/SettingsXml.h"

namespace {

QString Name(const std::string& text) { return QString::fromStdString(text); }

// The value must hold the alternative its Type promises: std::get throws std::bad_variant_access
// otherwise.
void WriteKey(QDomElement& parent, const SettingKey& key, const ScanSettings& settings)
{
    const SettingValue value = key.Get(settings);
    const QString name = Name(key.Element);
    switch (key.Type) {
    // Int keys travel as double, so the cast back would cut off a fraction; the table's
    // whole-number rule keeps it exact.
    case SettingType::Int: AddElementInt(parent, name, static_cast<int>(std::get<double>(value))); break;
    case SettingType::Double: AddElementDouble(parent, name, std::get<double>(value)); break;
    case SettingType::Bool: AddElementBool(parent, name, std::get<bool>(value)); break;
    case SettingType::Text: AddElementText(parent, name, Name(std::get<std::string>(value))); break;
    }
}

// A row, followed by any row of its group the file carries a second time after it.
void WriteRow(QDomElement& parent, const SettingKey& key, const ScanSettings& settings)
{
    WriteKey(parent, key, settings);
    for (const SettingKey& again : ScanSettingKeys()) {
        // The repeat goes through WriteKey, not WriteRow, so a repeated row brings no repeats of
        // its own and two rows naming each other cannot recurse.
        if (again.Group == key.Group && again.AlsoWrittenAfter == key.Element) WriteKey(parent, again, settings);
    }
}

void WriteRowsOf(QDomElement& parent, const std::string& group, const ScanSettings& settings)
{
    for (const SettingKey& key : ScanSettingKeys()) {
        if (key.Group == group) WriteRow(parent, key, settings);
    }
}

// Every group of the table, in the order of its first row.
std::vector<std::string> GroupsOfTable()
{
    std::vector<std::string> groups;
    for (const SettingKey& key : ScanSettingKeys()) {
        // Root rows have an empty group and are read separately, so they are left out here. The
        // search keeps a group whose rows are scattered over the table from being listed twice,
        // which would read its elements twice and repeat their notes.
        if (!key.Group.empty() && std::find(groups.begin(), groups.end(), key.Group) == groups.end())
            groups.push_back(key.Group);
    }
    return groups;
}

struct NamedDeviceGroup {
    const char* Name;
    const DeviceSettingsGroup* Group;
};

// The entries point into the caller's `devices`, so the array must not outlive it. Its order is
// also the order in which Take and Give are called.
std::array<NamedDeviceGroup, 2> NamedDeviceGroups(const DeviceSettingsGroups& devices)
{
    return {{{"LASER", &devices.Laser}, {"ZSTAGE", &devices.ZStage}}};
}

void TakeFromDevices(ScanSettings& settings, const DeviceSettingsGroups& devices)
{
    for (const NamedDeviceGroup& device : NamedDeviceGroups(devices)) {
        // A device may come without a Take; calling an empty std::function would throw.
        if (device.Group->Take) device.Group->Take(settings);
    }
}

std::string NumberText(double value) { return SettingNumberText(value); }

std::string LimitsText(const SettingKey& key) { return SettingLimitsText(key); }

// The number a file holds for the key, within its limits. One outside them is
// brought inside them where the controls always did so, and gives the default
// otherwise; a text that is no number (such as "abc", "nan" or "1e400")
// leaves the value as it was. `note` says which.
double ReadNumber(const QString& text, const SettingKey& key, double current, const SettingsNote& note)
{
    std::optional<double> read;
    if (key.Type == SettingType::Int) {
        if (const auto whole = ParseSettingsInt(text)) read = *whole;
    } else {
        read = ParseSettingsDouble(text);
    }
    // Returning the current value makes the caller's Set write back what was there, so nothing
    // changes.
    if (!read) {
        if (note) {
            note("Setting " + key.Element + " = \"" + text.toStdString() + "\" is not a number within its limits " +
                 LimitsText(key) + "; the value in use, " + NumberText(current) + ", is kept");
        }
        return current;
    }
    // Both limits belong to the range: with 1 to 20000, a 20000 is taken as it stands and a 20001
    // is not.
    if (*read >= key.Min && *read <= key.Max) return *read;
    // DefaultWhenOutside wins when a key has both flags. With limits 1 to 20000 and a default of
    // 500, a 25000 becomes 20000 for a key that only clamps, and 500 for one with neither flag or
    // with both.
    const bool clamp = key.ClampWhenRead && !key.DefaultWhenOutside;
    const double used = clamp ? std::get<double>(ClampToLimits(key, *read)) : std::get<double>(key.Default);
    if (note) {
        note("Setting " + key.Element + " = " + NumberText(*read) + " is outside its limits " + LimitsText(key) + "; " +
             (clamp ? "the nearest limit, " : "the default, ") + NumberText(used) + ", is used");
    }
    return used;
}

// A missing element returns early and leaves the setting alone, which is how older or partial
// files load. Only numbers are checked against limits; Bool and Text values go in as parsed.
void ReadKey(const QDomNode& parent, const SettingKey& key, ScanSettings& settings, const SettingsNote& note)
{
    const std::optional<QString> text = FindElementText(parent, Name(key.Element));
    if (!text) return;
    switch (key.Type) {
    case SettingType::Int:
    case SettingType::Double:
        key.Set(settings, ReadNumber(*text, key, std::get<double>(key.Get(settings)), note));
        break;
    case SettingType::Bool: key.Set(settings, ParseSettingsBool(*text)); break;
    case SettingType::Text: key.Set(settings, text->toStdString()); break;
    }
}

// A range of the file whose ends are inverted or equal is not used: both
// ends take their defaults.
void RefuseBrokenRanges(ScanSettings& settings, const SettingsNote& note)
{
    // Works on the merged settings, so an end the file lacks is judged by the value already in
    // use.
    for (const SettingKey& low : ScanSettingKeys()) {
        if (low.Below.empty()) continue;
        // The table must have a row for the Below name in the same group, since the lookup gives
        // null for an unknown one.
        const SettingKey& high = *FindSettingKey(low.Group, low.Below);
        const double from = std::get<double>(low.Get(settings)), to = std::get<double>(high.Get(settings));
        // Strictly below: 5 and 5 is refused just as 7 and 5 is. Both ends are then reset
        // together, because one default beside one value from the file could again make no range.
        if (from < to) continue;
        low.Set(settings, low.Default);
        high.Set(settings, high.Default);
        if (note) {
            note("Settings " + low.Element + " = " + NumberText(from) + " and " + high.Element + " = " +
                 NumberText(to) + " make no range (the first must lie below the second); the defaults, " +
                 NumberText(std::get<double>(low.Default)) + " and " + NumberText(std::get<double>(high.Default)) +
                 ", are used");
        }
    }
}

// Looks up a row once by its element name, so the second place given by AlsoWrittenAfter matters
// for writing only.
void ReadGroupKeys(const QDomNode& parent, std::string_view group, ScanSettings& settings, const SettingsNote& note)
{
    for (const SettingKey& key : ScanSettingKeys()) {
        if (key.Group == group) ReadKey(parent, key, settings, note);
    }
}

// Only a regular file of a settings file's size is read: a pipe would block the
// start for ever, a device such as /dev/zero would read without end.
bool ReadableSettingsFile(const std::string& fileName, std::string& reason)
{
    // stat follows symbolic links, so a link to a regular file is accepted.
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) return true; // the reader says why
    if (!S_ISREG(info.st_mode)) {
        reason = fileName + " is not a regular file";
        return false;
    }
    // A file of exactly MaxSettingsFileBytes (1048576) still passes.
    if (info.st_size > static_cast<off_t>(MaxSettingsFileBytes)) {
        reason = fileName + " is larger than a settings file can be (" + std::to_string(info.st_size) +
                 " bytes; the limit is " + std::to_string(MaxSettingsFileBytes) + ")";
        return false;
    }
    return true;
}

// QFile::copy does not overwrite, so an earlier copy is removed first and only the latest
// unreadable file is kept. A null string tells the caller that no copy was made, and the message
// then mentions none.
QString KeepUnreadableCopy(const QString& fileName)
{
    const QString copy = fileName + ".unreadable";
    QFile::remove(copy);
    return QFile::copy(fileName, copy) ? copy : QString();
}

} // namespace

QDomDocument SettingsDocument(const ScanSettings& settings, const DeviceSettingsGroups& devices)
{
    // The device values go into a copy, so saving leaves the caller's settings untouched.
    ScanSettings written = settings;
    TakeFromDevices(written, devices);
    QDomDocument document;
    QDomElement root = document.createElement("KESTRAVASETTINGS");
    document.appendChild(root);
    // Each group element goes where its first row stands among the root's rows.
    std::vector<std::string> groupsWritten;
    for (const SettingKey& key : ScanSettingKeys()) {
        if (key.Group.empty()) {
            WriteRow(root, key, written);
        } else if (std::find(groupsWritten.begin(), groupsWritten.end(), key.Group) == groupsWritten.end()) {
            // The whole group is written at its first row, and its later rows are skipped by the
            // search above. Rows A (root), LASER x, B (root), LASER y give A, LASER holding x and
            // y, then B.
            groupsWritten.push_back(key.Group);
            QDomElement group = document.createElement(Name(key.Group));
            root.appendChild(group);
            WriteRowsOf(group, key.Group, written);
        }
    }
    return document;
}

void ApplySettingsDocument(const QDomElement& root, ScanSettings& settings, const DeviceSettingsGroups& devices,
                           const SettingsNote& note)
{
    // The root's name is not examined: a renamed root reads the same.
    TakeFromDevices(settings, devices);
    ReadGroupKeys(root, "", settings, note);
    for (const std::string& group : GroupsOfTable()) {
        // Repeated group elements are read one after another over the same settings, so a later
        // one overrides only the elements it holds itself.
        for (const QDomNode& element : ChildNodesNamed(root, Name(group)))
            ReadGroupKeys(element, group, settings, note);
    }
    // Must wait until the reading is done: between two elements a range may be inverted for a
    // moment although the finished pair is valid.
    RefuseBrokenRanges(settings, note);
    // The devices after the scan settings, each once with what the file holds.
    for (const NamedDeviceGroup& device : NamedDeviceGroups(devices)) {
        // Without its group in the file a device is not called, as the settings then carry the
        // values it gave in Take.
        if (device.Group->Give && !ChildNodesNamed(root, device.Name).empty()) device.Group->Give(settings);
    }
}

SettingsLoad LoadSettingsFile(const std::string& fileName, ScanSettings& settings, const DeviceSettingsGroups& devices,
                              std::string& message, const SettingsNote& note)
{
    const QString name = Name(fileName);
    // A missing file is no error, so `message` stays as it was.
    if (!QFile::exists(name)) return SettingsLoad::NoFile;
    // Checked before the parser opens the file. A refusal here makes no copy, unlike a failed
    // parse below.
    if (std::string refusal; !ReadableSettingsFile(fileName, refusal)) {
        message = "Settings not loaded, defaults in use: " + refusal;
        return SettingsLoad::Unreadable;
    }
    QDomDocument document;
    QString reason;
    if (!LoadXmlDocument(name, document, reason)) {
        const QString copy = KeepUnreadableCopy(name);
        message = ("Settings not loaded, defaults in use: " + reason +
                   (copy.isEmpty() ? QString() : " (a copy is kept as " + copy + ")"))
                      .toStdString();
        return SettingsLoad::Unreadable;
    }
    ApplySettingsDocument(document.documentElement(), settings, devices, note);
    return SettingsLoad::Loaded;
}

bool SaveSettingsFile(const std::string& fileName, const ScanSettings& settings, const DeviceSettingsGroups& devices,
                      std::string& reason)
{
    QString why;
    // `reason` is written only on failure.
    if (SaveXmlDocument(SettingsDocument(settings, devices), Name(fileName), why)) return true;
    reason = why.toStdString();
    return false;
}
