// How far the focus may be sent: the travel limits the settings give each kind
// of focus drive, for a piezo narrowed to what its output can reach. Every
// command that moves the focus (Go To, remote clients, stacks, XZ images, and
// any sequence of them) asks here before anything moves.
#pragma once

#include <limits>
#include <string>

#include "core/ScanHardware.h"
#include "core/ScanSettings.h"

struct FocusTravel {
    double Lowest = -std::numeric_limits<double>::infinity(); // um
    double Highest = std::numeric_limits<double>::infinity();
    std::string Source; // what sets the limits, as the user finds it

    bool Contains(double z) const { return z >= Lowest && z <= Highest; }
    // "-10000.00 to 10000.00 um (the Prior stage's travel limits ...)"
    std::string Text() const;
};

// The travel of the drive now: none bounds a drive of no kind (it moves nothing).
FocusTravel FocusTravelOf(const ScanSettings& settings, const FocusDrive& focus);

// Empty when the focus may be sent to `target`; otherwise why it is not.
std::string FocusTargetRefusal(const FocusTravel& travel, double target);

// Empty when every position from `first` to `last` lies within the travel;
// otherwise why `what` ("The stack") is not started.
std::string FocusSpanRefusal(const FocusTravel& travel, double first, double last, const std::string& what);
