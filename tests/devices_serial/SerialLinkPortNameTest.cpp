/*
 * Checks the two steps from a stored control port to a device: the zero-based port becomes a COM
 * name counted from 1, and a COM number becomes the path in its KESTRAVA_COM variable or, failing
 * that, a numbered /dev/ttyS device.
 */
#include "devices/SerialPortName.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

TEST(SerialLinkPortName, ControlPortCountsFromCom1)
{
    // The last case needs 64-bit arithmetic: adding 1 to UINT32_MAX in 32 bits would wrap to COM0.
    const std::vector<std::pair<std::uint32_t, std::string>> cases{
        {0, "COM1"}, {15, "COM16"}, {UINT32_MAX, "COM4294967296"}};
    for (const auto& [port, name] : cases) EXPECT_EQ(ComPortName(port), name);
}

TEST(SerialLinkPortName, ComNumberMapsToItsVariableOrTheNumberedSerialDevice)
{
    struct Case {
        std::uint64_t Com;
        const char* Variable; // value of KESTRAVA_COM<n>, or null for unset
        std::string Path;
    };
    const std::vector<Case> cases{
        {1, nullptr, "/dev/ttyS0"},
        {16, nullptr, "/dev/ttyS15"},
        {3, "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {4, "", "/dev/ttyS3"}, // set but empty: as if unset
    };
    for (const Case& c : cases) {
        const std::string variable = "KESTRAVA_COM" + std::to_string(c.Com);
        if (c.Variable != nullptr)
            ::setenv(variable.c_str(), c.Variable, 1);
        else
            ::unsetenv(variable.c_str());
        EXPECT_EQ(ComPortDevicePath(c.Com), c.Path) << variable;
    }
}

} // namespace
