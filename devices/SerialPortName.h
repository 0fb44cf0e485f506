// How a numbered COM port of the settings reaches a device file on this platform.
#pragma once

#include <cstdint>
#include <string>

// "COM<n>" for a 0-based control port number (0 is COM1), the name the user sees.
std::string ComPortName(std::uint32_t controlPort);

// The device file behind "COM<n>" (n from 1): the path in environment variable
// KESTRAVA_COM<n> when it is set and not empty, else /dev/ttyS<n-1>. The variable
// lets a USB adapter or a pseudo-terminal stand in for a numbered port.
std::string ComPortDevicePath(std::uint64_t comNumber);
