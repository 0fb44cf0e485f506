// The piezo stage drives one analogue output of the simulated board, found by
// counting the outputs of all devices.
#include "devices/ZStageUnit.h"
#include "tests/daq/DaqTestSupport.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct PiezoStage : LabIOTest {
    void SetUp() override
    {
        OpenBoard("x-series");
        Stage.SetStageType(TZStage::stPiezo);
        Stage.ZScaleFactor = 0.01; // V/um
    }
    TZStage Stage{&labIO};
};

TEST_F(PiezoStage, MoveWritesTheScaledVoltsToThePortsOutputAtOnce)
{
    struct Case {
        std::uint32_t Port; // entry of the analogue output port list
        int Channel;        // Dev1 output that should hold the volts, -1 for none
    };
    const Case cases[] = {{2, 1}, {1, 0}, {4, 3}, {0, -1}, {5, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("port entry " + std::to_string(c.Port));
        for (int channel = 0; channel < 4; ++channel) labIO.WriteDAC(1, 0.0f, channel);
        Stage.SetControlPort(c.Port);
        ASSERT_FALSE(Stage.Enabled()) << "the piezo is driven whether or not the stage is enabled";
        Stage.MoveTo(150.0);
        EXPECT_DOUBLE_EQ(Stage.ZPosition, 150.0);
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(HeldVolts("Dev1", channel), channel == c.Channel ? 1.5 : 0.0, 1e-6) << "AO" << channel;
        EXPECT_FALSE(Stage.Busy());
    }
    EXPECT_TRUE(reports->messages.empty());
}

TEST_F(PiezoStage, PortListIsTheAnalogueOutputListAndNamesTheOutputFound)
{
    // Each entry stands for its port number; a stored port beyond this board is kept.
    const std::vector<std::pair<std::optional<std::uint32_t>, std::vector<std::string>>> cases{
        {std::nullopt, {}},
        {3, {}},
        {12, {"AO channel 11 (not found)"}},
    };
    for (const auto& [kept, extra] : cases) {
        TPortList ports;
        Stage.GetControlPorts(TZStage::stPiezo, kept, ports);
        std::vector<std::string> names{"None",     "Dev1:AO0", "Dev1:AO1", "Dev1:AO2", "Dev1:AO3",
                                       "Dev1:AO4", "Dev1:AO5", "Dev1:AO6", "Dev1:AO7"};
        names.insert(names.end(), extra.begin(), extra.end());
        ASSERT_EQ(ports.size(), names.size());
        for (std::size_t k = 0; k < ports.size(); ++k) {
            EXPECT_EQ(ports[k].Name, names[k]);
            EXPECT_EQ(ports[k].Value, k + 1 < ports.size() || extra.empty() ? static_cast<int>(k) : 12);
        }
    }
    EXPECT_EQ(Stage.DefaultControlPort(TZStage::stPiezo), 0u); // no output until one is chosen
    EXPECT_EQ(Stage.ZScaleFactorUnits(), "V/um");

    int device = 0, channel = 0;
    Stage.SetControlPort(3);
    ASSERT_TRUE(Stage.PiezoOutput(device, channel));
    EXPECT_EQ(device, 1);
    EXPECT_EQ(channel, 2);
    Stage.SetControlPort(0);
    EXPECT_FALSE(Stage.PiezoOutput(device, channel));
}

} // namespace
