#include "core/SettingsFile.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>

#include "core/SettingKeys.h"
#include "files/SettingsXml.h"

namespace {

QString Name(const std::string& text) { return QString::fromStdString(text); }

// The file's order. "GROUP/" stands for the group element holding the keys of
// that group, "GROUP!" for a device's group element; NUMAVERAGES is written
// twice, as files of earlier versions carry it at both places.
constexpr std::array<std::string_view, 32> FileLayout{"FASTFRAMEWIDTH",
                                                      "FASTFRAMEHEIGHT",
                                                      "HRFRAMEWIDTH",
                                                      "LINESCANFRAMEHEIGHT",
                                                      "PALETTE",
                                                      "BIDIRECTIONALSCAN",
                                                      "CORRECTSINEWAVEDISTORTION",
                                                      "REPEATSCANS",
                                                      "INVERTPMTSIGNAL",
                                                      "NUMAVERAGES",
                                                      "MAXSCANRATE",
                                                      "MINPIXELDWELLTIME",
                                                      "NUMAVERAGES",
                                                      "BLACKLEVEL",
                                                      "XVOLTSPERMICRON",
                                                      "YVOLTSPERMICRON",
                                                      "PHASESHIFT",
                                                      "LASERINTENSITY",
                                                      "FULLFIELDWIDTHMICRONS",
                                                      "FIELDEDGE",
                                                      "ZSTACK/",
                                                      "LASER!",
                                                      "NUMPMTS",
                                                      "PMT/",
                                                      "ZSTAGE!",
                                                      "SAVEDIRECTORY",
                                                      "IMAGEJPATH",
                                                      "SAVEASMULTIPAGETIFF",
                                                      "SAVEASIMAGEJHYPERSTACK",
                                                      "AUTOADJUSTCONTRAST",
                                                      "MAINWINDOW/",
                                                      "REMOTE/"};

void WriteKey(QDomElement& parent, const SettingKey& key, const ScanSettings& settings)
{
    const SettingValue value = key.Get(settings);
    const QString name = Name(key.Element);
    switch (key.Type) {
    case SettingType::Int: AddElementInt(parent, name, static_cast<int>(std::get<double>(value))); break;
    case SettingType::Double: AddElementDouble(parent, name, std::get<double>(value)); break;
    case SettingType::Bool: AddElementBool(parent, name, std::get<bool>(value)); break;
    case SettingType::Text: AddElementText(parent, name, Name(std::get<std::string>(value))); break;
    }
}

QDomElement AddGroup(QDomDocument& document, QDomElement& root, std::string_view name)
{
    QDomElement group = document.createElement(Name(std::string(name)));
    root.appendChild(group);
    return group;
}

void WriteLayoutEntry(QDomDocument& document, QDomElement& root, std::string_view entry, const ScanSettings& settings,
                      const DeviceSettingsGroups& devices)
{
    if (entry.ends_with('!')) {
        const std::string_view name = entry.substr(0, entry.size() - 1);
        QDomElement group = AddGroup(document, root, name);
        const DeviceSettingsGroup& device = name == "LASER" ? devices.Laser : devices.ZStage;
        if (device.Write) device.Write(group);
        // The scan settings that belong with the device (the focus travel) follow its own.
        for (const SettingKey& key : ScanSettingKeys()) {
            if (key.Group == name) WriteKey(group, key, settings);
        }
        return;
    }
    if (entry.ends_with('/')) {
        const std::string_view name = entry.substr(0, entry.size() - 1);
        QDomElement group = AddGroup(document, root, name);
        for (const SettingKey& key : ScanSettingKeys()) {
            if (key.Group == name) WriteKey(group, key, settings);
        }
        return;
    }
    if (const SettingKey* key = FindSettingKey("", entry)) WriteKey(root, *key, settings);
}

std::string NumberText(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The number a file holds for the key, within its limits: one outside them
// (or no number at all, such as "nan") is brought inside them where the
// controls always did so, and gives the default otherwise; `note` says which.
double ReadNumber(const QDomNode& parent, const SettingKey& key, double current, const SettingsNote& note)
{
    const QString name = Name(key.Element);
    const double read = key.Type == SettingType::Int ? GetElementInt(parent, name, static_cast<int>(current))
                                                     : GetElementDouble(parent, name, current);
    if (std::isfinite(read) && read >= key.Min && read <= key.Max) return read;
    const bool clamp = key.ClampWhenRead && !key.DefaultWhenOutside && !std::isnan(read);
    const double used = clamp ? std::get<double>(ClampToLimits(key, read)) : std::get<double>(key.Default);
    if (note) {
        note("Setting " + key.Element + " = " + NumberText(read) + " is outside its limits " + NumberText(key.Min) +
             " to " + NumberText(key.Max) + (key.Unit.empty() ? "" : " " + key.Unit) + "; " +
             (clamp ? "the nearest limit, " : "the default, ") + NumberText(used) + ", is used");
    }
    return used;
}

void ReadKey(const QDomNode& parent, const SettingKey& key, ScanSettings& settings, const SettingsNote& note)
{
    const SettingValue current = key.Get(settings);
    const QString name = Name(key.Element);
    switch (key.Type) {
    case SettingType::Int:
    case SettingType::Double: key.Set(settings, ReadNumber(parent, key, std::get<double>(current), note)); break;
    case SettingType::Bool: key.Set(settings, GetElementBool(parent, name, std::get<bool>(current))); break;
    case SettingType::Text:
        key.Set(settings, GetElementText(parent, name, Name(std::get<std::string>(current))).toStdString());
        break;
    }
}

void ReadGroupKeys(const QDomNode& parent, std::string_view group, ScanSettings& settings, const SettingsNote& note)
{
    for (const SettingKey& key : ScanSettingKeys()) {
        if (key.Group == group) ReadKey(parent, key, settings, note);
    }
}

void ReadEachGroup(const QDomElement& root, const char* name, const std::function<void(const QDomNode&)>& read)
{
    if (!read) return;
    for (const QDomNode& group : ChildNodesNamed(root, name)) read(group);
}

// Only a regular file of a settings file's size is read: a pipe would block the
// start for ever, a device such as /dev/zero would read without end.
bool ReadableSettingsFile(const std::string& fileName, std::string& reason)
{
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) return true; // the reader says why
    if (!S_ISREG(info.st_mode)) {
        reason = fileName + " is not a regular file";
        return false;
    }
    if (info.st_size > static_cast<off_t>(MaxSettingsFileBytes)) {
        reason = fileName + " is larger than a settings file can be (" + std::to_string(info.st_size) +
                 " bytes; the limit is " + std::to_string(MaxSettingsFileBytes) + ")";
        return false;
    }
    return true;
}

QString KeepUnreadableCopy(const QString& fileName)
{
    const QString copy = fileName + ".unreadable";
    QFile::remove(copy);
    return QFile::copy(fileName, copy) ? copy : QString();
}

} // namespace

QDomDocument SettingsDocument(const ScanSettings& settings, const DeviceSettingsGroups& devices)
{
    QDomDocument document;
    QDomElement root = document.createElement("KESTRAVASETTINGS");
    document.appendChild(root);
    for (std::string_view entry : FileLayout) {
        WriteLayoutEntry(document, root, entry, settings, devices);
    }
    return document;
}

void ApplySettingsDocument(const QDomElement& root, ScanSettings& settings, const DeviceSettingsGroups& devices,
                           const SettingsNote& note)
{
    // The root's name is not examined: a renamed root reads the same. The
    // lasers' port and type, and the stage, come after the scan settings.
    ReadGroupKeys(root, "", settings, note);
    ReadEachGroup(root, "ZSTACK", [&](const QDomNode& group) { ReadGroupKeys(group, "ZSTACK", settings, note); });
    ReadEachGroup(root, "PMT", [&](const QDomNode& group) { ReadGroupKeys(group, "PMT", settings, note); });
    ReadEachGroup(root, "MAINWINDOW",
                  [&](const QDomNode& group) { ReadGroupKeys(group, "MAINWINDOW", settings, note); });
    ReadEachGroup(root, "REMOTE", [&](const QDomNode& group) { ReadGroupKeys(group, "REMOTE", settings, note); });
    ReadEachGroup(root, "ZSTAGE", [&](const QDomNode& group) { ReadGroupKeys(group, "ZSTAGE", settings, note); });
    // A travel whose lowest position is not below its highest is no travel.
    RestoreBrokenSettingPairs(settings, note);
    ReadEachGroup(root, "LASER", devices.Laser.Read);
    ReadEachGroup(root, "ZSTAGE", devices.ZStage.Read);
}

SettingsLoad LoadSettingsFile(const std::string& fileName, ScanSettings& settings, const DeviceSettingsGroups& devices,
                              std::string& message, const SettingsNote& note)
{
    const QString name = Name(fileName);
    if (!QFile::exists(name)) return SettingsLoad::NoFile;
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
    if (SaveXmlDocument(SettingsDocument(settings, devices), Name(fileName), why)) return true;
    reason = why.toStdString();
    return false;
}
