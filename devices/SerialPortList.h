// The numbered COM ports the user may choose from: those that reach a serial
// device on this machine, each shown with the device file behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ComPortChoice {
    std::uint32_t ControlPort = 0; // 0-based: 0 is COM1
    std::string DevicePath;        // the file that "COM<n>" opens
    bool Present = false;          // false: a port kept although no device is there
};

// The serial devices the system reports (their /dev paths).
std::vector<std::string> SystemSerialDevices();

// COM1 to COM<comCount> that reach a device: a KESTRAVA_COM<n> mapping (always
// listed, present when its file exists), or /dev/ttyS<n-1> when it is one of
// `systemDevices`. `keptPort` is listed too, marked not present when it reaches
// nothing, so a port stored earlier is never silently replaced.
std::vector<ComPortChoice> ListComPorts(const std::vector<std::string>& systemDevices, std::uint32_t comCount,
                                        std::optional<std::uint32_t> keptPort = std::nullopt);

// "COM3 (/dev/ttyS2)", or "COM5 (/dev/ttyS4, not found)".
std::string ComPortLabel(const ComPortChoice& choice);
