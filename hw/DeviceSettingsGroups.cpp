/*
 * Copies the laser and Z stage settings between the devices and their stored form in ScanSettings.
 * DeviceGroupsOf packs each direction as a closure: Take reads a device into the settings, Give
 * writes the settings to the device. Giving the laser settings ends in ApplyLaserConnection, which
 * can also be called by itself to change only the type and port. The "None" port is kept in the
 * caller's comPortNone flag, since the laser's port number alone cannot express it.
 */
#include "hw/DeviceSettingsGroups.h"

#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"

namespace {

// The loops below index the stored lines up to TLaser::MaxLasers, so the two sizes must agree or
// the build stops here.
static_assert(TLaser::MaxLasers == MaxLaserLines);

void TakeLaserSettings(const TLaser& laser, bool comPortNone, StoredLaserSettings& stored)
{
    // The port number is stored even when the port is "None"; NoComPort is what tells the two
    // cases apart when the settings are given back.
    stored.ComPort = static_cast<int>(laser.ControlPort());
    stored.LaserType = laser.LaserType();
    stored.NoComPort = comPortNone;
    for (int i = 0; i < TLaser::MaxLasers; ++i)
        stored.Line[i] = {laser.LaserName(i), laser.ActiveControlPort(i), laser.IntensityControlPort(i),
                          laser.VMaxIntensity(i)};
    stored.ShutterChangeTime = laser.ShutterChangeTime();
}

void GiveLaserSettings(const StoredLaserSettings& stored, TLaser& laser, bool& comPortNone)
{
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        const StoredLaserLine& line = stored.Line[i];
        laser.SetLaserName(i, line.Name);
        laser.SetVMaxIntensity(i, line.VMaxIntensity);
        laser.SetActiveControlPort(i, line.ActiveControl);
        laser.SetIntensityControlPort(i, line.IntensityControl);
    }
    laser.SetShutterChangeTime(stored.ShutterChangeTime);
    // The port and the type last, so a serial port opens once, on the right number.
    const auto port = static_cast<std::uint32_t>(stored.ComPort);
    // With NoComPort set, the stored number is dropped and an empty optional is passed, which
    // leaves the port closed.
    ApplyLaserConnection(laser, comPortNone, stored.LaserType,
                         stored.NoComPort ? std::nullopt : std::optional<std::uint32_t>(port));
}

void TakeZStageSettings(const TZStage& stage, StoredZStageSettings& stored)
{
    stored.StageType = stage.StageType();
    stored.Enabled = stage.Enabled();
    stored.ControlPort = static_cast<int>(stage.ControlPort());
    stored.BaudRate = static_cast<int>(stage.BaudRate());
    stored.ZScaleFactor = stage.ZScaleFactor;
    stored.ZStepTime = stage.ZStepTime;
}

void GiveZStageSettings(const StoredZStageSettings& stored, TZStage& stage)
{
    // Type and port together: the stored type never opens the port the stage had
    // before (a ProScan III would get its trigger set-up on that device).
    stage.SetStageTypeAndPort(stored.StageType, static_cast<std::uint32_t>(stored.ControlPort));
    stage.SetEnabled(stored.Enabled);
    stage.SetBaudRate(static_cast<std::uint32_t>(stored.BaudRate));
    stage.ZScaleFactor = stored.ZScaleFactor;
    stage.ZStepTime = stored.ZStepTime;
}

} // namespace

DeviceSettingsGroups DeviceGroupsOf(TLaser& laser, bool& comPortNone, TZStage& stage)
{
    DeviceSettingsGroups groups;
    // The closures refer to the caller's laser, flag and stage, not to copies, so all three must
    // outlive the returned groups.
    groups.Laser.Take = [&](ScanSettings& s) { TakeLaserSettings(laser, comPortNone, s.StoredLasers); };
    groups.Laser.Give = [&](const ScanSettings& s) { GiveLaserSettings(s.StoredLasers, laser, comPortNone); };
    groups.ZStage.Take = [&](ScanSettings& s) { TakeZStageSettings(stage, s.StoredZStage); };
    groups.ZStage.Give = [&](const ScanSettings& s) { GiveZStageSettings(s.StoredZStage, stage); };
    return groups;
}

void ApplyLaserConnection(TLaser& laser, bool& comPortNone, int laserType, std::optional<std::uint32_t> comPort)
{
    // The old flag is read before it is overwritten, because the step from "None" to a port needs
    // an Open of its own below.
    const bool hadNoPort = comPortNone;
    comPortNone = !comPort.has_value();
    if (comPort && *comPort != laser.ControlPort()) laser.SetControlPort(*comPort); // reopens an open port
    // Changing the type already opens the port, so Open is called only when the type stays and the
    // port was "None". For example, going from "None" to port 2 with the same type sets the number
    // if it differs, then opens once.
    if (laserType != laser.LaserType())
        laser.SetLaserType(laserType); // closes, then opens for its type
    else if (hadNoPort && comPort)
        laser.Open();
    // This comes last because SetLaserType above may have opened the port for the new type.
    if (!comPort) laser.Close();
}
