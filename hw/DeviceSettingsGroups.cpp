/*
 * Stores the laser and Z stage settings as XML elements and puts them back into the device
 * objects. DeviceGroupsOf wraps a write and a read function per device in callbacks for the
 * settings file code. Each read passes the device's present value as the fallback for its element.
 * The laser's port and type take a separate path through ApplyLaserConnection, which also keeps
 * the caller's comPortNone flag in step with the port.
 */
#include "hw/DeviceSettingsGroups.h"

#include <QDomElement>

#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "files/SettingsXml.h"

namespace {

QString Text(const std::string& value) { return QString::fromStdString(value); }

// The index is appended without padding, so "NAME" and 0 give "NAME0". Reader and writer both
// build their element names here, which keeps them matching.
QString Numbered(const char* name, int n) { return QString::asprintf("%s%d", name, n); }

// The serial port, then (added later, so older files load without them) the
// type, whether the port is left closed, each laser's name, lines and
// full-scale voltage, and the shutter time.
void WriteLaserGroup(QDomElement& group, const TLaser& laser, bool comPortNone)
{
    AddElementInt(group, "COMPORT", static_cast<int>(laser.ControlPort()));
    AddElementInt(group, "LASERTYPE", laser.LaserType());
    AddElementBool(group, "NOCOMPORT", comPortNone);
    for (int i = 0; i < TLaser::MaxLasers; ++i) AddElementText(group, Numbered("NAME", i), Text(laser.LaserName(i)));
    for (int i = 0; i < TLaser::MaxLasers; ++i)
        AddElementInt(group, Numbered("ACTIVECONTROL", i), laser.ActiveControlPort(i));
    for (int i = 0; i < TLaser::MaxLasers; ++i)
        AddElementInt(group, Numbered("INTENSITYCONTROL", i), laser.IntensityControlPort(i));
    for (int i = 0; i < TLaser::MaxLasers; ++i)
        AddElementDouble(group, Numbered("VMAXINTENSITY", i), laser.VMaxIntensity(i));
    AddElementDouble(group, "SHUTTERCHANGETIME", laser.ShutterChangeTime());
}

// An element missing from the group hands the laser back its own current value, so a shorter file
// changes only what it holds.
void ReadLaserGroup(const QDomNode& group, TLaser& laser, bool& comPortNone)
{
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        laser.SetLaserName(i, GetElementText(group, Numbered("NAME", i), Text(laser.LaserName(i))).toStdString());
        laser.SetVMaxIntensity(i, GetElementDouble(group, Numbered("VMAXINTENSITY", i), laser.VMaxIntensity(i)));
        laser.SetActiveControlPort(i, GetElementInt(group, Numbered("ACTIVECONTROL", i), laser.ActiveControlPort(i)));
        laser.SetIntensityControlPort(
            i, GetElementInt(group, Numbered("INTENSITYCONTROL", i), laser.IntensityControlPort(i)));
    }
    laser.SetShutterChangeTime(GetElementDouble(group, "SHUTTERCHANGETIME", laser.ShutterChangeTime()));
    // The port and the type last, so a serial port opens once, on the right number.
    const auto port =
        static_cast<std::uint32_t>(GetElementInt(group, "COMPORT", static_cast<int>(laser.ControlPort())));
    // Kept in a local rather than written to comPortNone, because ApplyLaserConnection still needs
    // the flag's old state to tell whether the port was closed before.
    const bool noPort = GetElementBool(group, "NOCOMPORT", comPortNone);
    const int type = GetElementInt(group, "LASERTYPE", laser.LaserType());
    ApplyLaserConnection(laser, comPortNone, type, noPort ? std::nullopt : std::optional<std::uint32_t>(port));
}

void WriteZStageGroup(QDomElement& group, const TZStage& stage)
{
    AddElementInt(group, "STAGETYPE", stage.StageType());
    AddElementBool(group, "ENABLED", stage.Enabled());
    AddElementInt(group, "CONTROLPORT", static_cast<int>(stage.ControlPort()));
    AddElementInt(group, "BAUDRATE", static_cast<int>(stage.BaudRate()));
    AddElementDouble(group, "ZSCALEFACTOR", stage.ZScaleFactor);
    AddElementDouble(group, "ZSTEPTIME", stage.ZStepTime);
}

void ReadZStageGroup(const QDomNode& group, TZStage& stage)
{
    // Type and port together: the stored type never opens the port the stage had
    // before (a ProScan III would get its trigger set-up on that device).
    stage.SetStageTypeAndPort(
        GetElementInt(group, "STAGETYPE", stage.StageType()),
        static_cast<std::uint32_t>(GetElementInt(group, "CONTROLPORT", static_cast<int>(stage.ControlPort()))));
    stage.SetEnabled(GetElementBool(group, "ENABLED", stage.Enabled()));
    stage.SetBaudRate(static_cast<std::uint32_t>(GetElementInt(group, "BAUDRATE", static_cast<int>(stage.BaudRate()))));
    stage.ZScaleFactor = GetElementDouble(group, "ZSCALEFACTOR", stage.ZScaleFactor);
    stage.ZStepTime = GetElementDouble(group, "ZSTEPTIME", stage.ZStepTime);
}

} // namespace

// The callbacks capture by reference and copy nothing: laser, comPortNone and stage must outlive
// the returned groups, and a write stores the values they have at the time of the call.
DeviceSettingsGroups DeviceGroupsOf(TLaser& laser, bool& comPortNone, TZStage& stage)
{
    DeviceSettingsGroups groups;
    groups.Laser.Write = [&](QDomElement& group) { WriteLaserGroup(group, laser, comPortNone); };
    groups.Laser.Read = [&](const QDomNode& group) { ReadLaserGroup(group, laser, comPortNone); };
    groups.ZStage.Write = [&](QDomElement& group) { WriteZStageGroup(group, stage); };
    groups.ZStage.Read = [&](const QDomNode& group) { ReadZStageGroup(group, stage); };
    return groups;
}

void ApplyLaserConnection(TLaser& laser, bool& comPortNone, int laserType, std::optional<std::uint32_t> comPort)
{
    // Taken before the next line overwrites the flag; otherwise the change from no port to a port
    // could not be recognised below.
    const bool hadNoPort = comPortNone;
    comPortNone = !comPort.has_value();
    // The number is set ahead of the type, so that a type change opens the new port and not the
    // old one.
    if (comPort && *comPort != laser.ControlPort()) laser.SetControlPort(*comPort); // reopens an open port
    // Only one branch opens the port. Going from "None" to port 2 with the type unchanged sets the
    // number and then calls Open; if the type changes as well, SetLaserType does the opening.
    if (laserType != laser.LaserType())
        laser.SetLaserType(laserType); // closes, then opens for its type
    else if (hadNoPort && comPort)
        laser.Open();
    // Has to come last, since setting a new type above opens the port again even when none is
    // wanted.
    if (!comPort) laser.Close();
}
