// The settings file's device groups: the lasers ("LASER": serial port, type,
// each laser's name, lines and full-scale voltage, shutter time) and the Z
// stage ("ZSTAGE": type, enabled, port, baud rate, scale, step time). Their
// rows are in the key table; these bind them to the devices that hold them.
#pragma once

#include <cstdint>
#include <optional>

#include "core/SettingsFile.h"

class TLaser;
class TZStage;

// comPortNone: whether the lasers' serial port is left closed (port "None").
DeviceSettingsGroups DeviceGroupsOf(TLaser& laser, bool& comPortNone, TZStage& stage);

// Applies the lasers' type and serial port (COM1 is port 0); no port
// ("None") leaves the port closed whatever the type. Only what changes is set,
// so an open port is not reopened for nothing.
void ApplyLaserConnection(TLaser& laser, bool& comPortNone, int laserType, std::optional<std::uint32_t> comPort);
