// Physical channel and terminal names as the library takes them:
// "Dev1/ai0", "Dev1/AI0:3", "Dev1/ao0,Dev1/ao2", "Dev1/port0", "Dev1/port0/line0:7",
// "/Dev1/ao/sampleclock", "onboardclock". Case does not matter.
#pragma once

#include <string>
#include <vector>

namespace simboard {

enum class PhysicalKind { AnalogIn, AnalogOut, DigitalPort };

struct PhysicalChannel {
    std::string device; // as written
    PhysicalKind kind = PhysicalKind::AnalogIn;
    int number = 0;        // ai/ao channel, or port number
    unsigned lineMask = 0; // digital: the lines named (all lines of the port when none)
    bool allLines = true;
    std::string name; // canonical lower-case name, "dev1/ai3"
};

// Expands a comma-separated list; ranges "ai0:3" give one entry per channel, and
// digital lines of one port named together give one entry. False with the
// offending part in `error` when a part cannot be read.
bool ParseChannelList(const std::string& list, std::vector<PhysicalChannel>& out, std::string& error);

struct ClockSource {
    bool onboard = true;                         // the task's own timebase
    std::string device;                          // otherwise: the device whose sample clock it follows
    PhysicalKind kind = PhysicalKind::AnalogOut; // "ao" or "ai" sample clock
};

bool ParseClockSource(const std::string& terminal, ClockSource& out);

std::string ToLower(std::string s);

} // namespace simboard
