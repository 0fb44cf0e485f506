#include "core/SettingsFile.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <array>
#include <string_view>

#include "core/SettingKeys.h"
#include "files/SettingsXml.h"

namespace {

QString Name(const std::string& text) { return QString::fromStdString(text); }

// The file's order. "GROUP/" stands for the group element holding the keys of
// that group, "GROUP!" for a device's group element; NUMAVERAGES is written
// twice, as files of earlier versions carry it at both places.
constexpr std::array<std::string_view, 29> FileLayout{"FASTFRAMEWIDTH",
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
                                                      "SAVEASIMAGEJHYPERSTACK"};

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

// The number a file holds for the key, within its limits where they apply;
// nothing when the element is missing or its text is not a number of the type.
std::optional<double> ReadNumber(const QDomNode& parent, const SettingKey& key, double current)
{
    const QString name = Name(key.Element);
    const double read = key.Type == SettingType::Int ? GetElementInt(parent, name, static_cast<int>(current))
                                                     : GetElementDouble(parent, name, current);
    if (read < key.Min || read > key.Max) {
        if (key.DefaultWhenOutside) return std::get<double>(key.Default);
        if (key.ClampWhenRead) return std::get<double>(ClampToLimits(key, read));
    }
    return read;
}

void ReadKey(const QDomNode& parent, const SettingKey& key, ScanSettings& settings)
{
    const SettingValue current = key.Get(settings);
    const QString name = Name(key.Element);
    switch (key.Type) {
    case SettingType::Int:
    case SettingType::Double:
        if (const auto number = ReadNumber(parent, key, std::get<double>(current))) key.Set(settings, *number);
        break;
    case SettingType::Bool: key.Set(settings, GetElementBool(parent, name, std::get<bool>(current))); break;
    case SettingType::Text:
        key.Set(settings, GetElementText(parent, name, Name(std::get<std::string>(current))).toStdString());
        break;
    }
}

void ReadGroupKeys(const QDomNode& parent, std::string_view group, ScanSettings& settings)
{
    for (const SettingKey& key : ScanSettingKeys()) {
        if (key.Group == group) ReadKey(parent, key, settings);
    }
}

void ReadEachGroup(const QDomElement& root, const char* name, const std::function<void(const QDomNode&)>& read)
{
    if (!read) return;
    for (const QDomNode& group : ChildNodesNamed(root, name)) read(group);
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

void ApplySettingsDocument(const QDomElement& root, ScanSettings& settings, const DeviceSettingsGroups& devices)
{
    // The root's name is not examined: a renamed root reads the same. The
    // lasers' port and type, and the stage, come after the scan settings.
    ReadGroupKeys(root, "", settings);
    ReadEachGroup(root, "ZSTACK", [&](const QDomNode& group) { ReadGroupKeys(group, "ZSTACK", settings); });
    ReadEachGroup(root, "PMT", [&](const QDomNode& group) { ReadGroupKeys(group, "PMT", settings); });
    ReadEachGroup(root, "LASER", devices.Laser.Read);
    ReadEachGroup(root, "ZSTAGE", devices.ZStage.Read);
}

SettingsLoad LoadSettingsFile(const std::string& fileName, ScanSettings& settings, const DeviceSettingsGroups& devices,
                              std::string& message)
{
    const QString name = Name(fileName);
    if (!QFile::exists(name)) return SettingsLoad::NoFile;
    QDomDocument document;
    QString reason;
    if (!LoadXmlDocument(name, document, reason)) {
        const QString copy = KeepUnreadableCopy(name);
        message = ("Settings not loaded, defaults in use: " + reason +
                   (copy.isEmpty() ? QString() : " (a copy is kept as " + copy + ")"))
                      .toStdString();
        return SettingsLoad::Unreadable;
    }
    ApplySettingsDocument(document.documentElement(), settings, devices);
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
