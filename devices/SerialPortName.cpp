#include "devices/SerialPortName.h"

#include <cstdlib>

std::string ComPortName(std::uint32_t controlPort)
{
    // Widened so that the largest stored port number cannot wrap round to "COM0".
    return "COM" + std::to_string(std::uint64_t{controlPort} + 1);
}

std::string ComPortDevicePath(std::uint64_t comNumber)
{
    const std::string variable = "KESTRAVA_COM" + std::to_string(comNumber);
    if (const char* mapped = std::getenv(variable.c_str()); mapped != nullptr && *mapped != '\0') return mapped;
    return "/dev/ttyS" + std::to_string(comNumber == 0 ? 0 : comNumber - 1);
}
