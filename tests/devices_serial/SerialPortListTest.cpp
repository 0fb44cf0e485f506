// The COM ports offered to the user: those that reach a device, mapped ones with
// their files, and a stored port kept even when nothing is behind it.
#include "devices/SerialPortList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/devices_serial/PseudoTerminal.h"

namespace {

void ClearComMappings()
{
    for (int n = 1; n <= 32; ++n) ::unsetenv(("KESTRAVA_COM" + std::to_string(n)).c_str());
}

std::vector<std::string> Labels(const std::vector<ComPortChoice>& choices)
{
    std::vector<std::string> labels;
    for (const ComPortChoice& choice : choices) labels.push_back(ComPortLabel(choice));
    return labels;
}

TEST(SerialPortList, OffersThePortsThatReachADeviceAndAKeptPort)
{
    ClearComMappings();
    const PseudoTerminal second, fifth;
    second.MapTo(1);
    fifth.MapTo(4);
    ::setenv("KESTRAVA_COM7", "/dev/kestrava-no-such-port", 1);
    // COM1's and COM3's numbered devices are serial hardware here, COM2's is not
    // but a mapping replaces it; a USB adapter no COM number reaches is not offered.
    const std::vector<std::string> system{"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyUSB0"};

    const std::string two = "COM2 (" + second.SlavePath + ")";
    const std::string three = "COM3 (/dev/ttyS2)";
    const std::string five = "COM5 (" + fifth.SlavePath + ")";
    const std::string seven = "COM7 (/dev/kestrava-no-such-port, not found)";
    struct Case {
        const char* name;
        std::optional<std::uint32_t> kept;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"nothing kept", std::nullopt, {"COM1 (/dev/ttyS0)", two, three, five, seven}},
        {"a present port kept", 1, {"COM1 (/dev/ttyS0)", two, three, five, seven}},
        {"a stored port without a device",
         8,
         {"COM1 (/dev/ttyS0)", two, three, five, seven, "COM9 (/dev/ttyS8, not found)"}},
        {"a stored port beyond the list",
         19,
         {"COM1 (/dev/ttyS0)", two, three, five, seven, "COM20 (/dev/ttyS19, not found)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ComPortChoice> choices = ListComPorts(system, 16, c.kept);
        EXPECT_EQ(Labels(choices), c.labels);
    }
    const std::vector<ComPortChoice> choices = ListComPorts(system, 16, 8);
    EXPECT_EQ(choices[1].ControlPort, 1u);
    EXPECT_TRUE(choices[1].Present);
    EXPECT_FALSE(choices[4].Present);
    EXPECT_EQ(choices[5].ControlPort, 8u);
    ClearComMappings();
}

} // namespace
