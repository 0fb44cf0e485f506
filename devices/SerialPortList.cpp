/*
 * Builds the list of COM port choices by resolving each number to a device path and checking that
 * something is there. The caller passes in the system's device list, so the selection itself never
 * queries the hardware; only environment variables and mapped paths are looked up.
 */
#include "devices/SerialPortList.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "devices/SerialPortName.h"

namespace {

// Must agree with the test in ComPortDevicePath: an empty variable counts as unset in both, so the
// path and its presence check follow the same rule.
bool Mapped(std::uint64_t comNumber)
{
    const std::string variable = "KESTRAVA_COM" + std::to_string(comNumber);
    const char* mapped = std::getenv(variable.c_str());
    return mapped != nullptr && *mapped != '\0';
}

bool Exists(const std::string& path)
{
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

ComPortChoice Choice(std::uint32_t controlPort, const std::vector<std::string>& systemDevices)
{
    const std::uint64_t comNumber = std::uint64_t{controlPort} + 1;
    ComPortChoice choice{controlPort, ComPortDevicePath(comNumber), false};
    // A mapping is the user's own choice of device, which the system's list of
    // serial hardware does not show (a pseudo-terminal, an adapter by its link name).
    if (Mapped(comNumber))
        choice.Present = Exists(choice.DevicePath);
    else
        choice.Present =
            std::find(systemDevices.begin(), systemDevices.end(), choice.DevicePath) != systemDevices.end();
    return choice;
}

} // namespace

std::vector<std::string> SystemSerialDevices()
{
    std::vector<std::string> devices;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        devices.push_back(port.systemLocation().toStdString());
    return devices;
}

std::vector<ComPortChoice> ListComPorts(const std::vector<std::string>& systemDevices, std::uint32_t comCount,
                                        std::optional<std::uint32_t> keptPort)
{
    std::vector<ComPortChoice> choices;
    for (std::uint32_t port = 0; port < comCount; ++port) {
        ComPortChoice choice = Choice(port, systemDevices);
        if (choice.Present || port == keptPort || Mapped(std::uint64_t{port} + 1)) choices.push_back(choice);
    }
    // The loop stops before comCount, so a kept port beyond it is appended here without
    // duplication: with comCount 16, kept port 20 adds COM21 last.
    if (keptPort && *keptPort >= comCount) choices.push_back(Choice(*keptPort, systemDevices));
    return choices;
}

std::string ComPortLabel(const ComPortChoice& choice)
{
    return ComPortName(choice.ControlPort) + " (" + choice.DevicePath + (choice.Present ? ")" : ", not found)");
}
