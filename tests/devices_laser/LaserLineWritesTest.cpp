// The writes that put the external lasers' lines to their settings, in order.
#include "devices/LaserLineWrites.h"

#include "daq/LabIOUnit.h"

#include <gtest/gtest.h>

namespace {

// Dev1: AO0..AO3 at entries 0..3, PO.0..PO.7 at entries 4..11.
std::vector<TResource> BoardResources()
{
    std::vector<TResource> table;
    for (int c = 0; c < 4; ++c) table.push_back({1, TResourceType::DACOut, c, c, "Dev1:AO" + std::to_string(c)});
    for (int b = 0; b < 8; ++b) table.push_back({1, TResourceType::DigOut, b, b, "Dev1:PO." + std::to_string(b)});
    return table;
}

std::string Describe(const std::vector<LaserLineWrite>& writes)
{
    std::string text;
    for (const LaserLineWrite& w : writes) {
        if (w.Output == LaserLineWrite::AnalogueOutput)
            text += "Dev" + std::to_string(w.Device) + ":AO" + std::to_string(w.Channel) + "=" +
                    std::to_string(w.Volts).substr(0, 4) + " ";
        else
            text += "Dev" + std::to_string(w.Device) + ":PO." + std::to_string(w.Channel) + (w.On ? "=on " : "=off ");
    }
    return text;
}

TEST(LaserLineWrites, EachLaserGetsItsIntensityThenItsLineInLaserOrder)
{
    const std::vector<TResource> table = BoardResources();
    std::vector<LaserLineSettings> lasers(8);
    lasers[0] = {false, 0.5, 5.0, 4, 3};      // off: 0 V and line off, even with an intensity set
    lasers[2] = {true, 0.4, 5.0, 4 + 3, 1};   // on: 2.0 V on AO1, then PO.3 on
    lasers[5] = {true, 1.0, 5.0, 4 + 6, 200}; // a line and no intensity output
    lasers[7] = {true, 0.1, 10.0, 200, 2};    // an intensity output and no line

    struct Case {
        const char* Name;
        std::function<void(std::vector<LaserLineSettings>&)> Change;
        std::string Writes;
    };
    const Case cases[] = {
        {"as set", [](auto&) {}, "Dev1:AO3=0.00 Dev1:PO.0=off Dev1:AO1=2.00 Dev1:PO.3=on Dev1:PO.6=on Dev1:AO2=1.00 "},
        {"laser 2 off", [](auto& l) { l[2].Active = false; },
         "Dev1:AO3=0.00 Dev1:PO.0=off Dev1:AO1=0.00 Dev1:PO.3=off Dev1:PO.6=on Dev1:AO2=1.00 "},
        {"lines that are not outputs of their kind, or not there, are skipped",
         [](auto& l) {
             l[0].IntensityControlPort = 5; // a digital line as intensity output
             l[0].ActiveControlPort = 1;    // an analogue output as on/off line
             l[2].IntensityControlPort = -1;
             l[2].ActiveControlPort = 12; // past the end of the table
         },
         "Dev1:PO.6=on Dev1:AO2=1.00 "},
    };
    for (const Case& c : cases) {
        std::vector<LaserLineSettings> settings = lasers;
        c.Change(settings);
        EXPECT_EQ(Describe(PlanLaserLineWrites(settings, table.data(), static_cast<int>(table.size()))), c.Writes)
            << c.Name;
    }
}

} // namespace
